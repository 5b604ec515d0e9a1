// Star brightness (庙旺) by star and branch, and how each display
// (BrightnessDisplay) folds the seven grades into the steps it shows.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <string_view>

#include "base/plain_text.hpp"
#include "core/rules.hpp"

namespace ziwei::core::stars {

// The seven raw grades, brightest first.
inline constexpr std::array<base::PlainText, 7> GRADES = {"庙", "旺", "得地", "利益", "平和", "闲", "陷"};

// Row index of a star in the brightness table (22 rows: the 14 major stars,
// then 文昌 文曲 火星 铃星 擎羊 陀罗 地空 地劫), -1 when it has no row; and
// the raw grade of a row at a branch index: one of 庙 旺 得地 利益 平和 闲 陷,
// or "" where the star has no grade (and for a row or branch out of range).
int brightness_row(std::string_view name);
base::PlainText brightness_cell(int row, int branch_index);

// Shown form of a raw grade under a display; "" stays "", a grade the
// display does not fold is shown as it is: a view of the tables or of `level`.
std::string_view display_of(std::string_view level, BrightnessDisplay display = BrightnessDisplay::hengyao);
// The same for a plain grade (a star's), and the shown form is plain too.
template <std::same_as<base::PlainText> Text>
Text display_of(Text level, BrightnessDisplay display = BrightnessDisplay::hengyao);

}  // namespace ziwei::core::stars
