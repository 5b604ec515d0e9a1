// The user's settings, kept between runs of the program in the history's
// database (store_settings), so that the page finds its choices again
// whatever the window keeps:
//
// GET /api/settings   every setting saved, as one object of texts ({} when
//                     none is): {"year_boundary": "lichun", "sihua": "中州…"}
// PUT /api/settings   a JSON object of the settings to change: a text sets a
//                     setting, null removes it (back to its default). Every
//                     member is checked before anything is written; the
//                     first that is not taken is a 400 {"error"} naming it,
//                     and nothing is saved. Answers every setting saved.
//
// GET /api/sihua/check?sihua=…   a 四化 table checked as the chart routes
//                     read it: {"sihua": its canonical form, "table": its ten
//                     rows of 禄 权 科 忌, "error": null, "rows"} when taken,
//                     else {"sihua": null, "table": null, "error": the
//                     message, "stem", "mark", "repeated": where it lies (null
//                     when it names none), "rows"}. For a table of one's own,
//                     `rows` has each group read alone: {"stem", "error",
//                     "mark", "repeated", "choices"}, `choices` holding for
//                     each mark the stars that would have the row refused,
//                     each with that refusal; [] for a preset.
//
// The settings taken: the ten casting rules with exactly the values the
// chart routes take (year_boundary, midnight_rule, leap_rule, solar_date,
// sihua read as the chart routes read it and kept in its canonical form,
// star_rules, pan, age_rule, layer_year_boundary, kuiyue), and the brightness display `bright` (hengyao, full, five).
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_settings_routes(Router& router);

}  // namespace ziwei::app
