// Placement of Zi Wei (紫微) from the bureau and the lunar day, and of its
// mirror Tian Fu (天府). Positions are branch indices.
#pragma once

#include <array>

namespace ziwei::core {

// Start branches "酉", "午", "亥", "辰", "丑", "寅"; bureau k uses the last k.
inline constexpr std::array<int, 6> ZIWEI_START = {9, 6, 11, 4, 1, 2};

// Branch index of Zi Wei for bureau 2-6 and lunar day 1-30; LookupError for
// a bureau outside 2-6.
int ziwei_index(int ju, int lunar_day);
// Branch index of Tian Fu: (4 - Zi Wei) mod 12.
int tianfu_index(int ziwei_idx);

}  // namespace ziwei::core
