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

// Under the later rules that change the cast, each alone (1 the 中州 star
// set, 2 the 地盘, 3 the 人盘, 4 庚's 魁钺 with 辛) or all at once (0), to
// set beside BM_BuildChart.
void BM_BuildChartLaterRules(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    auto births = sample_births(256);
    for (auto& b : births) {
        if (which == 0 || which == 1) b.config.star_rules = StarRules::zhongzhou;
        if (which == 0 || which == 2) b.config.pan = Pan::di;
        if (which == 3) b.config.pan = Pan::ren;
        if (which == 0 || which == 4) b.config.kuiyue = Kuiyue::ma_hu;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        Chart c = build_chart(births[i++ & 255]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_BuildChartLaterRules)->DenseRange(0, 4);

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
