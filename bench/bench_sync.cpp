// The sync service on a PostgreSQL of its own, driven by the desktop
// program's cloud client as a user's program drives it: uploads a second
// (one chart a request, from one and from four clients at once, each chart
// a real chart document), and listing an account of 10,000 charts (its
// first page of 200, and every page).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/cloud/cloud.hpp"
#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"
#include "support/cloud_dev.hpp"
#include "support/sync_rig.hpp"

namespace cloud = ziwei::app::cloud;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

// Keep this a multiple of both 500, the upload batch, and 200, the page size: the fixture then
// sends 20 full batches and BM_ListAll10k reads 50 full pages.
constexpr int LISTED = 10000;

// Members are destroyed in reverse order, so the service goes before the database and the data
// folder declared ahead of it.
struct Rig {
    TempDir data{"ziwei-sync-bench"};
    TempPostgres pg;
    std::unique_ptr<SyncProcess> service;
    std::string chart_json;
    std::string uploader, lister;  // the two accounts' tokens

    // Returns the email because the constructor needs it to find this account's activation code in
    // the log.
    static std::string account(const std::string& name) {
        const std::string email = name + "@example.cn";
        Json c = cloud::get_captcha()["data"];
        cloud::register_account(name, "Bench-pa55", email, read_captcha(c["img"]), c["uuid"].get<std::string>());
        return email;
    }
    static std::string login(const std::string& name) {
        Json c = cloud::get_captcha()["data"];
        return cloud::login(name, "Bench-pa55", read_captcha(c["img"]), c["uuid"].get<std::string>())["data"]["token"];
    }

    // The order matters: the service needs the database's URL, the cloud settings need the
    // service's address, and both accounts are activated before they log in.
    Rig() {
        ::setenv("ZIWEI_DATA_DIR", data.path().c_str(), 1);
        if (!pg.started()) throw std::runtime_error(pg.problem());
        service = std::make_unique<SyncProcess>(
            pg.url(), "[accounts]\nquota = 10000000\n[limits]\ncodes_per_client = 1000\nlogins_per_client = 1000\n");
        if (!service->started()) throw std::runtime_error(service->log());
        write_cloud_ini(data.path(), service->base(), 30);
        ziwei::app::ParamMap params = {{"date", {"1990-06-04"}}, {"time", {"04:55"}}, {"gender", {"female"}}};
        const auto req = ziwei::app::read_chart_params(params);
        Json record = Json::object();
        record["name"] = "基准";
        record["chart"] = Json::parse(ziwei::app::document_text(ziwei::core::build_chart(req.input), &req));
        chart_json = ziwei::app::to_json_text(record);
        for (const char* name : {"uploader", "lister"}) {
            const std::string email = account(name);
            // The codes are in the service's log: no mail server is configured.
            const std::string log = service->log();
            // The last match is taken, as the log keeps growing. The 11 skipped characters are
            // "code for " (9) and ": " (2), which leaves the offset on the first of the code's six
            // characters.
            const std::size_t at = log.rfind("code for " + email + ": ");
            cloud::activate_by_code(email, log.substr(at + email.size() + 11, 6));
        }
        uploader = login("uploader");
        lister = login("lister");
        // Fills the account with ids l-0 to l-9999, every item carrying the same chart text.
        for (int n = 0; n < LISTED; n += 500) {
            Json items = Json::array();
            for (int k = n; k < n + 500; ++k)
                items.push_back(
                    {{"clientChartId", "l-" + std::to_string(k)}, {"title", "t"}, {"chartJson", chart_json}});
            cloud::sync_charts(lister, items);
        }
    }
};

// Built on the first call, before that benchmark's timed loop. When several threads arrive
// together, one builds it and the others wait.
Rig& rig() {
    static Rig r;
    return r;
}

// Shared by all threads and never reset between runs, so each upload carries an id not used
// before.
std::atomic<int> next_chart{0};

void BM_UploadOne(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) cloud::sync_chart(r.uploader, "u-" + std::to_string(next_chart++), "t", r.chart_json);
    state.SetItemsProcessed(state.iterations());
    // Counters are summed over threads by default; averaging keeps the four-thread run from
    // showing four times the chart's size.
    state.counters["chart_bytes"] = benchmark::Counter(static_cast<double>(r.chart_json.size()),
                                                       benchmark::Counter::kAvgThreads);
}
// Wall time is measured because the work is done mostly in another process, which this one's CPU
// time would miss.
BENCHMARK(BM_UploadOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// Reads the lister account, which BM_UploadOne never writes to, so its size stays fixed whatever
// order the benchmarks run in.
void BM_ListFirstPageOf10k(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) benchmark::DoNotOptimize(cloud::list_cloud_charts(r.lister, 1, 200));
}
BENCHMARK(BM_ListFirstPageOf10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListAll10k(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state)
        for (int page = 1; page <= LISTED / 200; ++page)
            benchmark::DoNotOptimize(cloud::list_cloud_charts(r.lister, page, 200));
}
BENCHMARK(BM_ListAll10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
