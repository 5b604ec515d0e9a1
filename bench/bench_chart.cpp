// Casting and drawing a chart. A cast should stay within a couple of
// microseconds with the minor stars on; a drawing within twenty.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/render.hpp"

using namespace ziwei::core;

namespace {

// Births spread over two centuries, every hour, both genders, so the
// benchmark does not replay one lucky path through the tables.
std::vector<BirthInput> sample_births(int n) {
    std::vector<BirthInput> out;
    out.reserve(n);
    for (int k = 0; k < n; ++k) {
        BirthInput inp;
        inp.solar_datetime = make_datetime(1900 + (k * 37) % 200, 1 + (k * 5) % 12, 1 + (k * 11) % 28,
                                           (k * 7) % 24, (k * 13) % 60);
        inp.gender = k % 2 == 0 ? "male" : "female";
        inp.longitude = 90.0 + (k * 17) % 40;
        out.push_back(inp);
    }
    return out;
}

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
    for (auto& b : births) b.config.year_boundary = "lichun";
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
