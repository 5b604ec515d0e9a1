// The board's extras read off a cast chart (the four rings, the centre
// facts, the borrowed stars and the 八字 by the solar terms): within half a
// microsecond a call. And the whole "/api/extras" reply from parameters.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/doc/extras_document.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/extras.hpp"
#include "sample_births.hpp"

using namespace ziwei::core;

namespace {

// The sample births, cast.
std::vector<Chart> sample_charts(int n) {
    std::vector<Chart> out;
    out.reserve(n);
    for (const BirthInput& inp : sample_births(n)) out.push_back(build_chart(inp));
    return out;
}

void BM_ChartExtras(benchmark::State& state) {
    const auto charts = sample_charts(256);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(chart_extras(charts[i++ % charts.size()]));
}
BENCHMARK(BM_ChartExtras);

void BM_ChartExtrasWithYear(benchmark::State& state) {
    const auto charts = sample_charts(256);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart_extras(charts[i % charts.size()], static_cast<int>(i % 12)));
        ++i;
    }
}
BENCHMARK(BM_ChartExtrasWithYear);

void BM_ExtrasFromParams(benchmark::State& state) {
    const ziwei::app::ParamMap params = {
        {"date", {"1990-06-04"}}, {"time", {"04:55"}}, {"gender", {"female"}}, {"at", {"2025-06-01"}}};
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::extras_from_params(params));
}
BENCHMARK(BM_ExtrasFromParams);

}  // namespace

BENCHMARK_MAIN();
