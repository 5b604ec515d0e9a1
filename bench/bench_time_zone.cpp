// Reading a clock time in a named zone. A request with a zone pays for one
// look-up in the system's zone database on top of the cast; it should stay
// within a few microseconds once the database is loaded.
#include <benchmark/benchmark.h>

#include <array>

#include "app/doc/document.hpp"
#include "app/doc/time_zone.hpp"

namespace {

using ziwei::app::ParamMap;

constexpr std::array<const char*, 6> ZONES = {"Asia/Shanghai",    "America/Vancouver", "Europe/London",
                                              "Australia/Sydney", "Asia/Taipei",       "America/New_York"};

void BM_ReadZoneClock(benchmark::State& state) {
    const auto clock = ziwei::core::make_datetime(1988, 7, 1, 10, 0);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::read_zone_clock(ZONES[i++ % ZONES.size()], clock));
}
BENCHMARK(BM_ReadZoneClock);

// The whole request, document included, with and without a zone.
void BM_DocumentWithZone(benchmark::State& state) {
    ParamMap p{{"date", {"1988-07-01"}}, {"time", {"10:00"}}, {"longitude", {"116.4"}}};
    if (state.range(0)) p["tz"] = {"Asia/Shanghai"};
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::document_text_from_params(p));
}
BENCHMARK(BM_DocumentWithZone)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
