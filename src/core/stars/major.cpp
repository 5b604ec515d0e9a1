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
    for (const auto& s : ZIWEI_GROUP) out[k++] = mod(ziwei_idx + s.offset, 12);
    for (const auto& s : TIANFU_GROUP) out[k++] = mod(tianfu_idx + s.offset, 12);
    return out;
}

std::vector<std::pair<std::string, int>> major_star_positions(int ziwei_idx, int tianfu_idx) {
    const auto branches = major_star_branches(ziwei_idx, tianfu_idx);
    std::vector<std::pair<std::string, int>> out;
    out.reserve(MAJOR_STARS.size());
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i)
        out.emplace_back(std::string(MAJOR_STARS[i]), branches[i]);
    return out;
}

std::array<std::vector<std::string>, 12> stars_by_palace(int ziwei_idx, int tianfu_idx) {
    const auto branches = major_star_branches(ziwei_idx, tianfu_idx);
    std::array<std::vector<std::string>, 12> out;
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i)
        out[branches[i]].emplace_back(MAJOR_STARS[i]);
    return out;
}

}  // namespace ziwei::core::stars
