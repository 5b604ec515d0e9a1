// The 四化 chains of the flying school, as the chains route, the
// command-line caster and the MCP tool give them: a birth read as the chart
// route reads it and, with `at` (as the time-layer route reads it), its
// decade and year. For each layer (本命, then 大限 and 流年) the twelve
// palaces' flights (the flying route's landings), and the chains read from
// them, each with its steps and its line worded as a practitioner writes it:
//   化忌冲    "夫妻（庚）化忌 天同 入 疾厄，冲 父母"
//   自化      "财帛（乙）自化禄 天机"
//   禄随忌走  a palace's 化禄 lands in Y and Y's 化忌 flies on
//   忌叠      (with `at`) the 化忌 of two or three of the birth year, the
//             decade and the year land in one palace
//   忌冲禄    (with `at`) the decade's 化忌 strikes the palace of the natal 化禄
// Palaces are named by the layer's own names (大限夫妻 …) and their branch.
#pragma once

#include <string>

#include "app/util/params.hpp"
#include "core/models.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// Throws ziwei::Error with the message for the user.
std::string chains_reply_from_params(const ParamMap& params);
// The reply for a cast chart and, when given, its layers.
std::string chains_reply(const core::Chart& chart, const core::Yunxian* layers);

}  // namespace ziwei::app
