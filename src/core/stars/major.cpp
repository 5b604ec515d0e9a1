/*
 * Places the fourteen major stars by adding fixed offsets to two leading branches, and checks at
 * compile time that results line up with MAJOR_STARS.
 */
#include "core/stars/major.hpp"

#include "core/constants.hpp"

namespace ziwei::core::stars {

// Placement order must be the two groups one after the other.
static_assert([] {
    std::size_t k = 0;
    for (const auto& s : ZIWEI_GROUP)
        if (MAJOR_STARS[k++] != s.name) return false;
    for (const auto& s : TIANFU_GROUP)
        if (MAJOR_STARS[k++] != s.name) return false;
    return k == MAJOR_STARS.size();
}());

std::array<int, 14> major_star_branches(int ziwei_idx, int tianfu_idx) {
    std::array<int, 14> out{};
    std::size_t k = 0;
    // With ziwei_idx 2, 廉贞 gets mod(2 - 8, 12) = 6, so mod must wrap negatives upward.
    for (const auto& s : ZIWEI_GROUP) out[k++] = mod(ziwei_idx + s.offset, 12);
    for (const auto& s : TIANFU_GROUP) out[k++] = mod(tianfu_idx + s.offset, 12);
    return out;
}

}  // namespace ziwei::core::stars
