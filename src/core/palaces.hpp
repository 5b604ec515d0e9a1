// The twelve palaces of a chart and its five-element bureau.
//
// From the casting lunar month and the hour branch the life palace (命宫)
// and the body palace (身宫) are placed on branches; palace index i then sits
// on branch (life branch - i) mod 12, so palace indices run against the
// branch order. Palace stems follow the five tigers from the year stem, and
// the bureau is the nayin element of the life palace's own stem-branch pair.
// Everything here is a pure function over stem, branch and palace indices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ziwei::core {

// Branch indices, "子" = 0 ... "亥" = 11.
inline constexpr int ZI = 0;
inline constexpr int CHOU = 1;
inline constexpr int YIN = 2;
inline constexpr int MAO = 3;
inline constexpr int CHEN = 4;
inline constexpr int SI = 5;
inline constexpr int WU = 6;
inline constexpr int WEI = 7;
inline constexpr int SHEN = 8;
inline constexpr int YOU = 9;
inline constexpr int XU = 10;
inline constexpr int HAI = 11;

// The ways of counting the life and body palaces: the rhyme (口诀, what a
// cast uses), and the two alternatives kept for comparison.
enum class MingGongMethod : std::uint8_t { koushu, quicktable };
enum class ShenGongMethod : std::uint8_t { koushu, reverse };

// Branch index of the life palace for lunar month 1-12 and hour branch 0-11.
int ming_gong(int lunar_month, int hour_zhi_index, MingGongMethod method = MingGongMethod::koushu);
// Branch index of the body palace.
int shen_gong(int lunar_month, int hour_zhi_index, ShenGongMethod method = ShenGongMethod::koushu);

// Branch index of every palace, in palace order.
std::array<int, 12> palace_branches(int ming_gong_index);
// (branch index, palace name) of every palace, in palace order.
std::array<std::pair<int, std::string>, 12> palace_names(int ming_gong_index);
// Branch index -> palace index standing on it (the inverse of palace_branches).
std::array<int, 12> branch_palace_map(int ming_gong_index);

// "水二局" ... "火六局"; LookupError for a number outside 2-6.
std::string_view ju_name(int ju);

// Stem index of the palace on branch b for year stem index g (five tigers);
// LookupError for a stem index outside 0-9.
int palace_stem_index(int year_gan_index, int branch_index);
// Bureau number 2-6 of the life palace's stem index and branch index: the
// nayin element of that pair. LookupError for indices out of range or of
// different parity (no such pair).
int five_element_ju_index(int gan_index, int zhi_index);

}  // namespace ziwei::core
