#include "core/feixing.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"
#include "core/sihua.hpp"

namespace ziwei::core {

namespace {

// A chart's some 66 stars are looked up by name key (sihua_name_key) among
// the 18 stars a transformation table may name through a small
// collision-free hash, one multiply and one compare a star.
constexpr int HASH_BITS = 6;

// The stars a table may name in hash buckets.
struct Slots {
    std::uint64_t multiplier = 0;
    std::array<std::uint64_t, 1 << HASH_BITS> keys{};  // 0: empty bucket

    int bucket(std::uint64_t key) const { return static_cast<int>((key * multiplier) >> (64 - HASH_BITS)); }
};

const Slots SLOTS = [] {
    // Odd multipliers in a fixed sequence until the 18 names fall in distinct buckets.
    for (std::uint64_t m = 0x9E3779B97F4A7C15ULL;; m += 0x632BE59BD9B4E019ULL * 2) {
        Slots s;
        s.multiplier = m | 1;
        bool distinct = true;
        for (std::size_t i = 0; i < SIHUA_STARS.size() && distinct; ++i) {
            const std::uint64_t key = sihua_name_key(SIHUA_STARS[i]);
            const int b = s.bucket(key);
            if (s.keys[b] != 0) distinct = false;
            s.keys[b] = key;
        }
        if (distinct) return s;
    }
}();

// The bucket of a star a table names; the spare entry past the buckets for
// a name no table may hold (a hand-made table).
int bucket_of(std::string_view name) {
    if (name.size() != SIHUA_NAME_BYTES) return 1 << HASH_BITS;
    const std::uint64_t key = sihua_name_key(name);
    const int b = SLOTS.bucket(key);
    return SLOTS.keys[b] == key ? b : 1 << HASH_BITS;
}

}  // namespace

std::array<PalaceFlights, 12> feixing(const Chart& chart, std::optional<StemOverride> layer) {
    return feixing_across(chart, chart, layer);
}

std::array<PalaceFlights, 12> feixing_across(const Chart& from, const Chart& into, std::optional<StemOverride> layer) {
    if (layer && (layer->branch < 0 || layer->branch > 11 || layer->stem < 0 || layer->stem > 9))
        throw LookupError("stem override " + std::to_string(layer->stem) + " on branch " +
                          std::to_string(layer->branch));
    const std::array<int, 12> branches = palace_branches(from.ming_index);   // by palace index
    const std::array<int, 12> palaces = branch_palace_map(into.ming_index);  // by branch index, in `into`
    // The palace stems follow the year stem around the ring (five tigers), as
    // chart assembly laid them out; the index form spares twelve text lookups.
    const std::string_view year = from.four_pillars.year;
    const int year_gan = gan_index(year.substr(0, std::min<std::size_t>(3, year.size())));

    // Branch of every star a table may name, by bucket; -1 until found. A
    // star outside them writes to the spare last entry instead, without
    // a branch: which stars match follows no pattern the processor could guess.
    std::array<int, (1 << HASH_BITS) + 1> where;
    where.fill(-1);
    constexpr int SPARE = 1 << HASH_BITS;
    const std::array<int, 12> into_branches = palace_branches(into.ming_index);
    for (const Palace& p : into.palaces) {
        const int b = into_branches[p.index];
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const Star& star : *list) {
                if (star.name.size() != SIHUA_NAME_BYTES) continue;
                const std::uint64_t key = sihua_name_key(star.name);
                const int bucket = SLOTS.bucket(key);
                where[SLOTS.keys[bucket] == key ? bucket : SPARE] = b;
            }
    }

    std::array<PalaceFlights, 12> out;
    if (year_gan < 0) return out;
    // The buckets of each stem's four stars in the chart's table; the spare
    // entry of `where` never holds a branch a table star could be read from.
    const SihuaTable& table = from.input.config.sihua_table;
    std::array<std::array<int, 4>, 10> row;
    for (int g = 0; g < 10; ++g)
        for (int k = 0; k < 4; ++k) row[g][k] = bucket_of(table[g][k]);
    for (int i = 0; i < 12; ++i) {
        PalaceFlights& f = out[i];
        f.palace = i;
        f.branch = branches[i];
        f.stem = layer && layer->branch == f.branch ? layer->stem : palace_stem_index(year_gan, f.branch);
        for (int k = 0; k < 4; ++k) {
            const int landing = row[f.stem][k] == SPARE ? -1 : where[row[f.stem][k]];
            f.flies[k] = {table[f.stem][k], landing, landing < 0 ? -1 : palaces[landing]};
            f.self[k] = landing == f.branch;
        }
        const int ji = f.flies[3].branch;
        f.chong = ji < 0 ? -1 : (ji + 6) % 12;
    }
    return out;
}

}  // namespace ziwei::core
