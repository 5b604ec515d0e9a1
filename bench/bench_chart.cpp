// Casting and drawing a chart. A cast should stay within a couple of
// microseconds with the minor stars on; a drawing within twenty.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/render.hpp"
#include "sample_births.hpp"

using namespace ziwei::core;

namespace {

void BM_BuildChart(benchmark::State& state) {
    const auto births = sample_births(256);
    std::size_t i = 0;
    for (auto _ : state) {
        Chart c = build_chart(births[i++ & 255]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_BuildChart);

void BM_BuildChartMajorOnly(benchmark::State& state) {
    auto births = sample_births(256);
    for (auto& b : births) b.config.include_minor_stars = false;
    std::size_t i = 0;
    for (auto _ : state) {
        Chart c = build_chart(births[i++ & 255]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_BuildChartMajorOnly);

// The spring-start boundary adds one solar-term search per cast.
void BM_BuildChartLichun(benchmark::State& state) {
    auto births = sample_births(256);
    for (auto& b : births) b.config.year_boundary = YearBoundary::lichun;
    std::size_t i = 0;
    for (auto _ : state) {
        Chart c = build_chart(births[i++ & 255]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_BuildChartLichun);

void BM_RenderText(benchmark::State& state) {
    const auto births = sample_births(16);
    std::vector<Chart> charts;
    for (const auto& b : births) charts.push_back(build_chart(b));
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = render_text(charts[i++ & 15]);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RenderText);

}  // namespace

BENCHMARK_MAIN();
