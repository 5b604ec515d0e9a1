// Flying transformations (飞星四化): every palace's stem transforms four
// stars through the transformation table, wherever they stand, so each
// palace "flies" 禄, 权, 科 and 忌 into the palaces of those stars. A
// transformation that lands in its own palace is a self-transformation
// (自化); the palace opposite the one a flying 忌 lands in is the one it
// strikes (冲).
#pragma once

#include <array>
#include <string_view>

#include "core/models.hpp"

namespace ziwei::core {

struct Flight {
    std::string_view star;
    int branch = -1;  // where the star stands; -1 when the chart lacks it (minor stars switched off)
    int palace = -1;  // palace index there, or -1

    bool operator==(const Flight&) const = default;
};

struct PalaceFlights {
    int palace = 0;  // palace index (0 = 命宫)
    int branch = 0;
    int stem = 0;                  // stem index of the palace
    std::array<Flight, 4> flies;   // 禄 权 科 忌
    std::array<bool, 4> self{};    // which of the four land in this palace itself
    int chong = -1;                // branch opposite the landing of 忌, or -1

    bool operator==(const PalaceFlights&) const = default;
};

// The flights of the twelve palaces of a cast chart, in palace order.
std::array<PalaceFlights, 12> feixing(const Chart& chart);

}  // namespace ziwei::core
