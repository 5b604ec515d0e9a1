// 格局 and 四化 chains on a chart already cast, with its layers cast once
// outside the loop: every pattern of the table on the natal chart, the
// decade and the year should cost at most 20 µs; the chains of the three
// layers, written as the route's reply, at most 5 µs.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/doc/chain_document.hpp"
#include "app/query/patterns.hpp"
#include "core/chart.hpp"
#include "core/yunxian.hpp"
#include "sample_births.hpp"

namespace {

namespace q = ziwei::app::query;
using namespace ziwei::core;

struct Sample {
    std::vector<Chart> charts;
    std::vector<Yunxian> layers;
};

const Sample& sample() {
    static const Sample s = [] {
        Sample out;
        for (const auto& b : sample_births(256)) {
            out.charts.push_back(build_chart(b));
            // Thirty years on: within the decades of every birth.
            const Date born = date_of(out.charts.back().input.solar_datetime);
            out.layers.push_back(yunxian(out.charts.back(), Date{born.year() + std::chrono::years{30},
                                                                 std::chrono::month{6}, std::chrono::day{1}}));
        }
        return out;
    }();
    return s;
}

// range(0): 0 the natal chart alone, 1 with the decade and the year.
void BM_AllPatterns(benchmark::State& state) {
    const Sample& s = sample();
    const auto& forms = q::builtin_patterns();
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 255;
        found += q::find_patterns(forms, s.charts[k], state.range(0) ? &s.layers[k] : nullptr).size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_AllPatterns)->Arg(0)->Arg(1);

void BM_Chains(benchmark::State& state) {
    const Sample& s = sample();
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 255;
        bytes += ziwei::app::chains_reply(s.charts[k], state.range(0) ? &s.layers[k] : nullptr).size();
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_Chains)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
