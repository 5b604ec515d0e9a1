#include "core/feixing.hpp"

#include <cstdint>
#include <cstring>

#include "core/constants.hpp"
#include "core/sihua.hpp"

namespace ziwei::core {

namespace {

// Every star the transformation table names has a two-character name: six
// bytes of UTF-8, compared as one integer while the chart's stars are
// searched (some 66 of them, against the table's 18 distinct names).
constexpr std::size_t NAME_BYTES = 6;

std::uint64_t name_key(std::string_view s) {
    std::uint64_t k = 0;
    std::memcpy(&k, s.data(), NAME_BYTES);
    return k;
}

// The distinct stars of the table, and for each stem the slots of its four.
struct Slots {
    std::array<std::uint64_t, 40> keys{};
    int count = 0;
    std::array<std::array<int, 4>, 10> row{};
};

const Slots SLOTS = [] {
    Slots s;
    for (int g = 0; g < 10; ++g)
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t key = name_key(SIHUA_TABLE[g][k]);
            int slot = 0;
            while (slot < s.count && s.keys[slot] != key) ++slot;
            if (slot == s.count) s.keys[s.count++] = key;
            s.row[g][k] = slot;
        }
    return s;
}();

}  // namespace

std::array<PalaceFlights, 12> feixing(const Chart& chart) {
    // Branch of every star the table names, -1 until found.
    std::array<int, 40> where;
    where.fill(-1);
    for (const Palace& p : chart.palaces) {
        const int b = mod(chart.ming_index - p.index, 12);
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const Star& star : *list) {
                if (star.name.size() != NAME_BYTES) continue;
                const std::uint64_t key = name_key(star.name);
                for (int s = 0; s < SLOTS.count; ++s)
                    if (SLOTS.keys[s] == key) {
                        where[s] = b;
                        break;
                    }
            }
    }

    std::array<PalaceFlights, 12> out;
    for (int i = 0; i < 12 && i < static_cast<int>(chart.palaces.size()); ++i) {
        PalaceFlights& f = out[i];
        f.palace = i;
        f.branch = mod(chart.ming_index - i, 12);
        f.stem = gan_index(chart.palaces[i].stem);
        if (f.stem < 0) continue;
        for (int k = 0; k < 4; ++k) {
            const int landing = where[SLOTS.row[f.stem][k]];
            f.flies[k] = {SIHUA_TABLE[f.stem][k], landing, landing < 0 ? -1 : mod(chart.ming_index - landing, 12)};
            f.self[k] = landing == f.branch;
        }
        const int ji = f.flies[3].branch;
        f.chong = ji < 0 ? -1 : mod(ji + 6, 12);
    }
    return out;
}

}  // namespace ziwei::core
