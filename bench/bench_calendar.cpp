// Calendar hot paths: the two lunisolar conversions and true solar time run
// once per cast; a solar-term search runs on every spring-start test.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "core/calendar.hpp"
#include "core/lunisolar.hpp"

using namespace ziwei::core;

namespace {

// Dates spread over the table so that neither the year lookup nor the
// month walk is always the same.
std::array<Date, 64> sample_dates() {
    std::array<Date, 64> out{};
    const std::chrono::sys_days first{Date{std::chrono::year{1600}, std::chrono::month{3}, std::chrono::day{1}}};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = Date{first + std::chrono::days{static_cast<long long>(i) * 3433 + 17 * (i % 7)}};
    }
    return out;
}

void BM_SolarToLunar(benchmark::State& state) {
    const auto dates = sample_dates();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solar_to_lunar(dates[i++ & 63]));
    }
}
BENCHMARK(BM_SolarToLunar);

void BM_LunarToSolar(benchmark::State& state) {
    std::array<LunarInfo, 64> lunar{};
    const auto dates = sample_dates();
    for (std::size_t i = 0; i < lunar.size(); ++i) lunar[i] = solar_to_lunar(dates[i]);
    std::size_t i = 0;
    for (auto _ : state) {
        const LunarInfo& l = lunar[i++ & 63];
        benchmark::DoNotOptimize(lunar_to_solar(l.year, l.month, l.day, l.is_leap_month));
    }
}
BENCHMARK(BM_LunarToSolar);

void BM_TrueSolarTime(benchmark::State& state) {
    std::array<LocalDateTime, 64> clocks{};
    for (int i = 0; i < 64; ++i) clocks[i] = make_datetime(1950 + i, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    std::size_t i = 0;
    double longitude = 116.4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(true_solar_time(clocks[i++ & 63], longitude));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrueSolarTime);

void BM_SolarTermLichun(benchmark::State& state) {
    int year = 1900;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solar_term_datetime(year, "立春"));
        year = year == 2100 ? 1900 : year + 1;
    }
}
BENCHMARK(BM_SolarTermLichun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
