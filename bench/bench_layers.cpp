// The time layers of a chart for a date or a moment, and the twelve palaces' flights.
// Charts are cast once up front; each iteration reads one of them.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/chart.hpp"
#include "core/feixing.hpp"
#include "core/lunisolar.hpp"
#include "core/yunxian.hpp"

namespace {

using namespace ziwei::core;

// Few enough that the charts stay in cache, as a chart just cast for a request is.
constexpr std::size_t COUNT = 32;

// A spread of births, so no call sees the same chart twice in a row.
const std::vector<Chart>& charts() {
    static const std::vector<Chart> all = [] {
        std::vector<Chart> out;
        for (std::size_t i = 0; i < COUNT; ++i) {
            BirthInput in;
            const int n = static_cast<int>(i);
            in.solar_datetime = make_datetime(1930 + (n * 37) % 90, 1 + (n * 5) % 12, 1 + (n * 11) % 28, (n * 7) % 24,
                                              (n * 13) % 60);
            in.gender = n % 2 ? "male" : "female";
            out.push_back(build_chart(in));
        }
        return out;
    }();
    return all;
}

// Dates at ages 1 + `later` to 100 of each chart (the tenth day of the third
// lunar month), the childhood limit included for later = 0.
std::vector<Date> dates_from(int later) {
    std::vector<Date> out;
    for (std::size_t i = 0; i < COUNT; ++i)
        out.push_back(lunar_to_solar(charts()[i].lunar.year + later + static_cast<int>(i * 29 % (100 - later)), 3, 10));
    return out;
}

const std::vector<Date>& dates() {
    static const std::vector<Date> all = dates_from(0);
    return all;
}

// The layers of one chart after another, each at its own date.
void run_yunxian(benchmark::State& state, const std::vector<Chart>& cs, const std::vector<Date>& ds) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % COUNT;
        auto out = yunxian(cs[k], ds[k]);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Yunxian(benchmark::State& state) { run_yunxian(state, charts(), dates()); }
BENCHMARK(BM_Yunxian);

// All six layers of a moment: decade, minor limit, year, month, day and hour.
void BM_LayersOfAMoment(benchmark::State& state) {
    const auto& cs = charts();
    const auto& ds = dates();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % COUNT;
        auto out = yunxian(cs[k], ds[k], std::chrono::minutes{static_cast<int>(k * 47 % 1440)});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LayersOfAMoment);

// The same layers with the age counted from the lunar birthday and the
// layers' year changing at 立春, to set beside BM_Yunxian.
const std::vector<Chart>& charts_with_later_rules() {
    static const std::vector<Chart> all = [] {
        std::vector<Chart> out;
        for (const Chart& c : charts()) {
            BirthInput in = c.input;
            in.config.age_rule = AgeRule::birthday;
            in.config.layer_year_boundary = LayerYearBoundary::lichun;
            in.config.kuiyue = Kuiyue::ma_hu;
            out.push_back(build_chart(in));
        }
        return out;
    }();
    return all;
}

// Dates a year on, so that none falls before a first lunar birthday: the
// default layers there, and those under the later rules.
const std::vector<Date>& later_dates() {
    static const std::vector<Date> all = dates_from(1);
    return all;
}

void BM_YunxianLater(benchmark::State& state) { run_yunxian(state, charts(), later_dates()); }
BENCHMARK(BM_YunxianLater);

void BM_YunxianWithLaterRules(benchmark::State& state) { run_yunxian(state, charts_with_later_rules(), later_dates()); }
BENCHMARK(BM_YunxianWithLaterRules);

void BM_Feixing(benchmark::State& state) {
    const auto& cs = charts();
    std::size_t i = 0;
    for (auto _ : state) {
        auto out = feixing(cs[i++ % COUNT]);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Feixing);

}  // namespace

BENCHMARK_MAIN();
