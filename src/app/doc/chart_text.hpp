// The text chart of what a board shows, for "/api/text" and the caster's
// --layer: the drawing of the natal chart (with its notes), then, when a
// time layer is chosen, that layer (its 命宫 stem and branch, 四化, moving
// stars and the palace names it gives each branch), then the palaces' four
// rings and the centre facts, the year's rings too for the year layer. One
// function for both, so the page and the command line give the same bytes.
#pragma once

#include <string>

#include "app/query/patterns.hpp"
#include "app/util/params.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// The layers the text can show besides the natal chart.
enum class TextLayer { none, decade, year };

// `layer`: absent or "" for none, "decade" or "year"; throws ziwei::Error
// "时间层次（layer）不正确：{layer}（应为 decade 或 year）" for another value.
TextLayer read_text_layer(const ParamMap& params);

// One layer in the style of the caster's layer lines, no line feed after
// the last:
//   运限 2024-06-01  农历2024年 甲辰  虚岁35
//   大限 33-42岁 己丑  化禄 武曲  化权 贪狼  化科 天梁  化忌 文曲
//       运魁 子  运钺 申  …
//       子 命宫  丑 父母  …
// ("大限 无" past the last decade, "童限 3岁 …" in the childhood limit).
std::string render_layer_text(const core::Yunxian& layers, TextLayer layer);

// The whole text from the chart route's parameters, `layer`, and for a
// layer `at` (or `year`) as "/api/luck" reads them; ends with a line feed.
// Throws ziwei::Error with the message for the user, as those routes do.
// The 格局 section (`patterns=1`) finds the forms of `table`.
std::string chart_text_from_params(const ParamMap& params,
                                   const query::PatternTable& table = query::builtin_patterns());

}  // namespace ziwei::app
