// Text drawings of a chart's time layers and of its palaces' flights, for
// the command line: a few lines each, printed under the chart drawing.
#pragma once

#include <array>
#include <string>

#include "core/feixing.hpp"
#include "core/yunxian.hpp"

namespace ziwei::core {

// A heading line with the date, lunar year and nominal age, then one line
// per layer (decade or childhood limit, minor limit, year) with its 命宫
// stem and branch and four transformations, the decade and the year each
// followed by a line of their moving stars; then the 斗君 and the month, day
// and (with a clock time) hour layers, each with its lunar month, day or
// double hour, pillar, 命宫 branch and four transformations, and a line of
// its moving stars. No line feed after the last.
std::string render_yunxian_text(const Yunxian& layers);

// One line per palace, in palace order: name, stem and branch, the four
// flights with the landing branch and palace, the self-transformations and
// the branch its 忌 strikes. No line feed after the last.
std::string render_feixing_text(const std::array<PalaceFlights, 12>& flights);

}  // namespace ziwei::core
