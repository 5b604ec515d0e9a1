// Flying transformations (飞星四化): every palace's stem transforms four
// stars through the transformation table, wherever they stand, so each
// palace "flies" 禄, 权, 科 and 忌 into the palaces of those stars. A
// transformation that lands in its own palace is a self-transformation
// (自化); the palace opposite the one a flying 忌 lands in is the one it
// strikes (冲).
//
// A time layer reads the natal palaces with one change: the palace on the
// layer's 命宫 flies from the layer's own stem. For the decade that stem is
// the natal one of its palace, so the decade flies as the natal chart does;
// the year's stem is the year's, so the year's 命宫 flies the year's four
// stars.
#pragma once

#include <array>
#include <optional>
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
    int stem = 0;                 // stem index of the palace
    std::array<Flight, 4> flies;  // 禄 权 科 忌
    std::array<bool, 4> self{};   // which of the four land in this palace itself
    int chong = -1;               // branch opposite the landing of 忌, or -1

    bool operator==(const PalaceFlights&) const = default;
};

// The palace on `branch` flies from `stem` (indices 0-11 and 0-9) instead
// of its natal stem: a time layer's 命宫 and the layer's stem.
struct StemOverride {
    int branch = 0;
    int stem = 0;

    bool operator==(const StemOverride&) const = default;
};

// The flights of the twelve palaces of a cast chart, in palace order; with
// an override, as that layer reads them. Throws LookupError for an override
// outside those ranges.
std::array<PalaceFlights, 12> feixing(const Chart& chart, std::optional<StemOverride> layer = std::nullopt);

// The flights of `from`'s palaces (its stems, its table, as feixing reads
// them) landing among the stars of another chart, `into`: each star's branch
// there and the palace of `into` on it. `self` still compares the landing
// with the flying palace's own branch. feixing(c, layer) is
// feixing_across(c, c, layer).
std::array<PalaceFlights, 12> feixing_across(const Chart& from, const Chart& into,
                                             std::optional<StemOverride> layer = std::nullopt);

}  // namespace ziwei::core
