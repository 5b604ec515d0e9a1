// Minor-star placement and the per-star lookups chart assembly makes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/models.hpp"
#include "core/sihua.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core;
using namespace ziwei::core::stars;

// The stem, branch and sixty-pair fields are zero-based, since they index TIAN_GAN, DI_ZHI and
// JIA_ZI directly, while month and day count from 1. The hour, ming and shen run from 0 to 11.
struct Birth {
    int gan, zhi, gz, month, day, hour, ming, shen;
};

// A spread of births, so no call sees the same arguments twice in a row.
const std::vector<Birth>& births() {
    static const std::vector<Birth> all = [] {
        std::vector<Birth> out;
        for (int i = 0; i < 1024; ++i) {
            // At i = 11 this gives n = 17, m = 8, d = 2 and h = 11, so m + 1 - h is -2 and has to
            // be wrapped into the twelve places. The combinations repeat after 60 entries, but
            // neighbours always differ.
            const int n = (i * 7) % 60, m = 1 + (i * 5) % 12, d = 1 + (i * 11) % 30, h = (i * 13) % 12;
            out.push_back({n % 10, n % 12, n, m, d, h, mod(m + 1 - h, 12), mod(m + 1 + h, 12)});
        }
        return out;
    }();
    return all;
}

void BM_MinorStarBranches(benchmark::State& state) {
    const auto& all = births();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask stands in for a remainder only while the table holds 1024 births, a power of
        // two; change both together.
        const Birth& b = all[i++ & 1023];
        auto out = minor_star_branches(b.gan, b.zhi, b.gz, b.month, b.day, b.hour, b.ming, b.shen);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MinorStarBranches);

void BM_MinorStarPositions(benchmark::State& state) {
    const auto& all = births();
    std::size_t i = 0;
    for (auto _ : state) {
        const Birth& b = all[i++ & 1023];
        // Takes the same births as BM_MinorStarBranches, but passes table entries instead of
        // indexes.
        auto out = minor_star_positions(TIAN_GAN[b.gan], DI_ZHI[b.zhi], JIA_ZI[b.gz], b.month, b.day, b.hour, b.ming,
                                        b.shen);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MinorStarPositions);

// Group and brightness of all 52 placed stars, as chart assembly files them.
void BM_GroupAndBrightnessOf52(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < MINOR_STAR_COUNT; ++i) {
            auto group = group_of(RULES[i].name);
            auto cell = brightness_cell(brightness_row(RULES[i].name), i % 12);
            benchmark::DoNotOptimize(group);
            benchmark::DoNotOptimize(cell);
        }
    }
}
BENCHMARK(BM_GroupAndBrightnessOf52);

void BM_ApplySihuaTwelvePalaces(benchmark::State& state) {
    std::vector<Star> stars;
    for (auto n : groups::MAJOR_STARS) {
        Star s;
        s.name = n;
        stars.push_back(s);
    }
    int g = 0;
    for (auto _ : state) {
        // One iteration is twelve calls under one stem, all on the same vector, which is not
        // rebuilt in between. Ten iterations go through every stem.
        for (int p = 0; p < 12; ++p) apply_sihua(stars, TIAN_GAN[g]);
        g = (g + 1) % 10;
        benchmark::DoNotOptimize(stars.data());
    }
}
BENCHMARK(BM_ApplySihuaTwelvePalaces);

}  // namespace

BENCHMARK_MAIN();
