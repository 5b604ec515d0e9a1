// The text chart in Traditional characters: what the conversion adds to the
// text route's work (the same chart text with and without it), and the
// page's texts converted once they have been seen.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/doc/chart_text.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/params.hpp"

namespace {

using ziwei::app::ParamMap;

// Births over the years and hours, with the rings and a year layer.
std::vector<ParamMap> text_params(int n) {
    std::vector<ParamMap> out;
    for (int i = 0; i < n; ++i) {
        char date[16], time[8], at[16];
        std::snprintf(date, sizeof date, "%d-%02d-%02d", 1940 + i % 70, 1 + i % 12, 1 + (i * 7) % 28);
        std::snprintf(time, sizeof time, "%02d:%02d", (i * 5) % 24, (i * 13) % 60);
        std::snprintf(at, sizeof at, "%d-06-01", 2020 + i % 10);
        out.push_back(ParamMap{{"date", {date}},
                               {"time", {time}},
                               {"gender", {i % 2 ? "female" : "male"}},
                               {"name", {"张三"}},
                               {"layer", {"year"}},
                               {"at", {at}}});
    }
    return out;
}

void BM_ChartText(benchmark::State& state) {
    const auto params = text_params(256);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::chart_text_from_params(params[i++ % params.size()]));
}
BENCHMARK(BM_ChartText);

void BM_ChartTextTraditional(benchmark::State& state) {
    const auto params = text_params(256);
    // The words are converted once by OpenCC and looked up after that, as in
    // a running program.
    for (const auto& p : params)
        ziwei::app::for_script(ziwei::app::chart_text_from_params(p), ziwei::app::Script::traditional, {"张三"});
    std::size_t i = 0;
    for (auto _ : state) {
        const ParamMap& p = params[i++ % params.size()];
        benchmark::DoNotOptimize(
            ziwei::app::for_script(ziwei::app::chart_text_from_params(p), ziwei::app::Script::traditional, {"张三"}));
    }
}
BENCHMARK(BM_ChartTextTraditional);

// The conversion alone, of one text chart.
void BM_TraditionalOfText(benchmark::State& state) {
    const std::string text = ziwei::app::chart_text_from_params(text_params(1).front());
    ziwei::app::to_traditional(text);
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::to_traditional(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TraditionalOfText);

// A run of text seen for the first time: OpenCC itself.
void BM_OpenccRun(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::opencc_traditional("命宫天机化禄" + std::to_string(i++)));
}
BENCHMARK(BM_OpenccRun);

}  // namespace
BENCHMARK_MAIN();
