// Star brightness (庙旺) by star and branch, and the display schools that
// fold the seven grades into the steps a school shows.
#pragma once

#include <string>
#include <string_view>

namespace ziwei::core::stars {

// The display schools are "hengyao" (the default), "full" and "five".
inline constexpr std::string_view DEFAULT_SCHOOL = "hengyao";

// Row index of a star in the brightness table (22 rows: the 14 major stars,
// then 文昌 文曲 火星 铃星 擎羊 陀罗 地空 地劫), -1 when it has no row; and
// the raw grade of a row at a branch index: one of 庙 旺 得地 利益 平和 闲 陷,
// or "" where the star has no grade (and for a row or branch out of range).
int brightness_row(std::string_view name);
std::string_view brightness_cell(int row, int branch_index);

// Shown form of a raw grade; "" stays "", unknown school or unmapped grade unchanged.
std::string display_of(std::string_view level, std::string_view school = DEFAULT_SCHOOL);
// Label of a school key, or the key itself when it has none.
std::string school_label(std::string_view school);
bool is_known_school(std::string_view school);

}  // namespace ziwei::core::stars
