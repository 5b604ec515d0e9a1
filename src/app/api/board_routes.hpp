// GET "/api/board": what the page needs to draw any chart, the same for
// every chart: {"sanfang": {branch: [the branch, its two trine partners, the
// opposite branch], …}} for the twelve branches in order from 子, and
// "schools", the casting rules in words: {"rules": [{"param", "label",
// "choices": [{"value", "label"}, …]}, …] (the five rules in their fixed
// order, the default choice first), "sihua_custom_label" (自定义), "stems"
// (甲 … 癸), "marks" (禄 权 科 忌), "stars" (the stars a transformation
// table may name), "tables" {"quanshu", "zhongzhou"} (by stem, the stars of
// 禄 权 科 忌), "solar_date_note" {"before", "after", "hint"}: the text chart's
// sentences for a true solar time on the day before or after the clock's
// date, "{time}" standing for its time, and the setting that changes it
// (the page now shows /api/extras' own note; this one stays for any other
// reader)}, and "branches" (子 … 亥, the order in which the layer replies
// list palaces by branch).
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_board_routes(Router& router);

}  // namespace ziwei::app
