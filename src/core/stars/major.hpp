// The fourteen major stars: the Zi Wei group counted from Zi Wei, the Tian Fu
// group counted from Tian Fu, each star at a fixed branch offset. The order
// of MAJOR_STARS is the order of stars inside a palace.
#pragma once

#include <array>
#include <string_view>

#include "base/plain_text.hpp"

namespace ziwei::core::stars {

struct MajorOffset {
    std::string_view name;
    int offset;  // branch steps from the group's leading star
};

// Offsets from Zi Wei (negative: toward lower branch indices).
inline constexpr std::array<MajorOffset, 6> ZIWEI_GROUP = {
    {{"紫微", 0}, {"天机", -1}, {"太阳", -3}, {"武曲", -4}, {"天同", -5}, {"廉贞", -8}}};
// Offsets from Tian Fu (positive: toward higher branch indices).
inline constexpr std::array<MajorOffset, 8> TIANFU_GROUP = {
    {{"天府", 0}, {"太阴", 1}, {"贪狼", 2}, {"巨门", 3}, {"天相", 4}, {"天梁", 5}, {"七杀", 6}, {"破军", 10}}};
// Placement order: the Zi Wei group, then the Tian Fu group.
inline constexpr std::array<base::PlainText, 14> MAJOR_STARS = {"紫微", "天机", "太阳", "武曲", "天同", "廉贞", "天府",
                                                                "太阴", "贪狼", "巨门", "天相", "天梁", "七杀", "破军"};

// Branch index of each star, by its position in MAJOR_STARS.
std::array<int, 14> major_star_branches(int ziwei_idx, int tianfu_idx);

}  // namespace ziwei::core::stars
