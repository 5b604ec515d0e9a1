// One pairing (合盘) of two cast charts: overlay, flights across both ways,
// the birth years' meetings and ten years side by side (target: <= 20 µs);
// and the pair route's whole reply from its parameters, casts included.
// Charts are cast once up front; each iteration pairs two of them.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/doc/pair_document.hpp"
#include "core/chart.hpp"
#include "core/pair.hpp"
#include "sample_births.hpp"

namespace {

using namespace ziwei::core;

constexpr std::size_t COUNT = 32;

const std::vector<Chart>& charts() {
    static const std::vector<Chart> all = [] {
        std::vector<Chart> out;
        for (const BirthInput& in : sample_births(static_cast<int>(COUNT))) out.push_back(build_chart(in));
        return out;
    }();
    return all;
}

void BM_Pairing(benchmark::State& state) {
    const auto& cs = charts();
    Pairing out;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++;
        pair_charts(cs[k % COUNT], cs[(k * 7 + 3) % COUNT], 2026, 2035, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pairing);

void BM_PairReply(benchmark::State& state) {
    const ziwei::app::ParamMap params = {
        {"a.date", {"1990-06-04"}}, {"a.time", {"04:55"}}, {"a.gender", {"female"}}, {"b.date", {"1988-11-20"}},
        {"b.time", {"14:10"}},      {"from", {"2026"}},    {"to", {"2035"}}};
    for (auto _ : state) {
        auto reply = ziwei::app::pair_from_params(params);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PairReply);

}  // namespace

BENCHMARK_MAIN();
