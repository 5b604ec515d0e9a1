// Answering a chart query on a chart already cast: one query on one chart
// should cost at most a microsecond beyond the cast, so that a history or
// two centuries of birth hours can be searched by recasting. Queries of the
// language's kinds are timed apart: a palace's stars, the 三方四正 with a
// transformation, a flight (which reads the palaces' flights), a layer word
// (the layers themselves are cast once outside the loop, as a search does),
// and a pattern-sized conjunction; and the birth-moment search over two
// centuries.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/doc/birth_find.hpp"
#include "app/query/query.hpp"
#include "core/chart.hpp"
#include "core/yunxian.hpp"
#include "sample_births.hpp"

namespace {

namespace q = ziwei::app::query;
using namespace ziwei::core;

constexpr const char* QUERIES[] = {
    "命宫 有 紫微,天府",
    "命宫 四正 化忌 或 命宫 四正 有一 擎羊,陀罗,火星,铃星,地空,地劫",
    "夫妻 飞忌 入 命宫",
    "大限命宫 有 紫微 且 命宫 四正 流年化禄",
    "命宫 在 寅,申 且 命宫 有 紫微,天府 且 命宫 四正 有 天魁,天钺 且 命宫 四正 有 文昌,文曲 且 命宫 四正 有 左辅,右弼",
};

void BM_Query(benchmark::State& state) {
    const q::Query query = q::parse_query(QUERIES[state.range(0)]);
    const auto births = sample_births(256);
    std::vector<Chart> charts;
    std::vector<Yunxian> layers;
    for (const auto& b : births) {
        charts.push_back(build_chart(b));
        // Thirty years on: within the decades of every birth.
        const Date born = date_of(charts.back().input.solar_datetime);
        layers.push_back(yunxian(
            charts.back(), Date{born.year() + std::chrono::years{30}, std::chrono::month{6}, std::chrono::day{1}}));
    }
    std::size_t i = 0;
    std::size_t matches = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 255;
        matches += q::evaluate(query, charts[k], &layers[k], {}) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
    state.SetLabel(QUERIES[state.range(0)]);
}
BENCHMARK(BM_Query)->DenseRange(0, 4);

// The figure that counts: a cast into one kept chart, then the query on it
// (as the history search and the birth-time search do), against the cast alone.
void BM_CastOnly(benchmark::State& state) {
    const auto births = sample_births(256);
    Chart chart;
    std::size_t i = 0;
    for (auto _ : state) {
        build_chart(births[i++ & 255], chart);
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_CastOnly);

void BM_CastThenQuery(benchmark::State& state) {
    const q::Query query = q::parse_query(QUERIES[state.range(0)]);
    const auto births = sample_births(256);
    Chart chart;
    std::size_t i = 0;
    std::size_t matches = 0;
    for (auto _ : state) {
        build_chart(births[i++ & 255], chart);
        matches += q::evaluate(query, chart, nullptr, {}) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
    state.SetLabel(QUERIES[state.range(0)]);
}
BENCHMARK(BM_CastThenQuery)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

// With the evidence the query route sends.
void BM_QueryEvidence(benchmark::State& state) {
    const q::Query query = q::parse_query(QUERIES[1]);
    const auto births = sample_births(256);
    std::vector<Chart> charts;
    for (const auto& b : births) charts.push_back(build_chart(b));
    std::size_t i = 0;
    std::vector<q::Evidence> ev;
    for (auto _ : state) {
        ev.clear();
        benchmark::DoNotOptimize(q::evaluate(query, charts[i++ & 255], nullptr, {}, &ev));
    }
}
BENCHMARK(BM_QueryEvidence);

// The birth-moment search over 1900-2100, every double hour (早子 and 晚子
// apart), both genders: 1.9 million charts, on the number of threads given
// (≤ 10 s on two).
void BM_FindTwoCenturies(benchmark::State& state) {
    const ziwei::app::FindSpec spec = ziwei::app::read_find_params(
        {{"from", {"1900-01-01"}},
         {"to", {"2100-12-31"}},
         {"q", {"命宫 有 紫微,天府 且 命宫 四正 有 左辅,右弼,文昌,文曲,天魁,天钺 且 夫妻 化忌"}}});
    ziwei::app::FindSummary summary;
    for (auto _ : state)
        summary = ziwei::app::find_births(
            spec, static_cast<unsigned>(state.range(0)), [](std::string_view) { return true; },
            [](const ziwei::app::FindProgress&) { return true; });
    state.counters["charts"] = static_cast<double>(summary.progress.charts);
    state.counters["found"] = static_cast<double>(summary.progress.found);
}
BENCHMARK(BM_FindTwoCenturies)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ParseQuery(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(q::parse_query(QUERIES[4]));
}
BENCHMARK(BM_ParseQuery);

}  // namespace

BENCHMARK_MAIN();
