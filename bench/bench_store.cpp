// The chart store with 100,000 saved charts: the history page's list and the
// category list should stay within 20 ms, a keyword search within 60 ms, and
// a save costs one commit.
//
// The fixture is made once per run in a temp folder: a few hundred real casts
// are saved through the store, then copied in one transaction (new names,
// categories, signatures, timestamps) up to 100,000 rows, so every row holds
// a real chart document of real size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/api/history_json.hpp"
#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/store/entry_of_request.hpp"
#include "app/store/store.hpp"
#include "core/chart.hpp"
#include "sample_names.hpp"

namespace fs = std::filesystem;
namespace store = ziwei::app::store;
using ziwei::app::ParamMap;

namespace {

// The birth as entered, as the save route hands it to the store.
// A save as the route makes it: read, cast, write the document, store.
std::int64_t save(const ParamMap& p) {
    const auto req = ziwei::app::read_chart_params(p);
    const auto chart = ziwei::core::build_chart(req.input);
    return store::save_chart(store::entry_of(req), req.signature, chart, ziwei::app::document_text(chart, &req));
}

constexpr int RECORDS = 100000;
constexpr int CAST = 300;  // real casts saved through the store

std::string param_text(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

struct Fixture {
    fs::path dir;

    Fixture() {
        char pattern[] = "/tmp/ziwei-bench-store-XXXXXX";
        dir = ::mkdtemp(pattern);
        store::detail::use_database(dir / "charts.db");

        std::mt19937 rng(20240305);
        for (int k = 0; k < CAST; ++k) {
            ParamMap p;
            p["date"] = {param_text(1940 + k % 80, 4) + "-" + param_text(1 + k % 12, 2) + "-" +
                         param_text(1 + (k * 7) % 28, 2)};
            p["time"] = {param_text(k / 60 % 24, 2) + ":" + param_text(k % 60, 2)};  // unique per cast
            p["gender"] = {k % 2 ? "female" : "male"};
            p["name"] = {std::string(SURNAMES[k % 20]) + GIVEN[(k / 20) % 30]};
            p["longitude"] = {std::to_string(90 + k % 40)};
            if (k % 3) p["category"] = {CATEGORIES[k % 12]};
            save(p);
        }

        // Copy the saved rows up to RECORDS in one transaction.
        SQLite::Database db((dir / "charts.db").string(), SQLite::OPEN_READWRITE, 8000);
        std::vector<std::string> columns;
        {
            SQLite::Statement q(db, "PRAGMA table_info(charts)");
            while (q.executeStep()) columns.push_back(q.getColumn("name").getString());
        }
        std::string list, marks;
        for (std::size_t i = 1; i < columns.size(); ++i) {  // all but id
            list += (i > 1 ? ", " : "") + columns[i];
            marks += i > 1 ? ", ?" : "?";
        }
        std::vector<std::vector<std::string>> rows;
        std::vector<std::vector<int>> types;
        {
            SQLite::Statement q(db, "SELECT " + list + " FROM charts");
            while (q.executeStep()) {
                rows.emplace_back();
                types.emplace_back();
                for (int c = 0; c < q.getColumnCount(); ++c) {
                    rows.back().push_back(q.getColumn(c).getString());
                    types.back().push_back(q.getColumn(c).getType());
                }
            }
        }
        auto index_of = [&](const char* name) {
            for (std::size_t i = 1; i < columns.size(); ++i)
                if (columns[i] == name) return static_cast<int>(i - 1);
            return -1;
        };
        const int c_name = index_of("name"), c_cat = index_of("category"), c_sig = index_of("signature"),
                  c_created = index_of("created_at"), c_updated = index_of("updated_at"),
                  c_client = index_of("client_id");

        SQLite::Transaction tx(db);
        SQLite::Statement ins(db, "INSERT INTO charts (" + list + ") VALUES (" + marks + ")");
        std::uniform_int_distribution<int> minutes(0, 5 * 365 * 24 * 60);
        const std::time_t base = std::time(nullptr) - 60;
        for (int n = CAST; n < RECORDS; ++n) {
            auto row = rows[n % rows.size()];
            const auto& type = types[n % rows.size()];
            row[c_name] = std::string(SURNAMES[rng() % 20]) + GIVEN[rng() % 30];
            row[c_cat] = rng() % 5 < 2 ? "" : CATEGORIES[rng() % 12];
            row[c_sig] += "#" + std::to_string(n);
            std::time_t t = base - 60 * static_cast<std::time_t>(minutes(rng));
            std::tm tm{};
            localtime_r(&t, &tm);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
            row[c_created] = row[c_updated] = stamp;
            char key[40];
            std::snprintf(key, sizeof key, "%08x%08x%08x%08x", static_cast<unsigned>(rng()),
                          static_cast<unsigned>(rng()), static_cast<unsigned>(rng()), static_cast<unsigned>(n));
            row[c_client] = key;
            for (std::size_t c = 0; c < row.size(); ++c) {
                const int at = static_cast<int>(c) + 1;
                if (type[c] == SQLite::INTEGER) ins.bind(at, static_cast<std::int64_t>(std::stoll(row[c])));
                else if (type[c] == SQLite::FLOAT) ins.bind(at, std::stod(row[c]));
                else if (type[c] == SQLite::Null) ins.bind(at);
                else ins.bind(at, row[c]);
            }
            ins.exec();
            ins.reset();
        }
        tx.commit();
        for (const char* c : CATEGORIES) store::add_category(c);
        if (const auto n = store::count_charts(); n != RECORDS) {
            std::fprintf(stderr, "bench_store: the fixture holds %lld records, not %d\n", static_cast<long long>(n),
                         RECORDS);
            std::abort();
        }
    }

    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ListCharts100(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(100));
}
BENCHMARK(BM_ListCharts100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListCategories(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(store::list_categories());
}
BENCHMARK(BM_ListCategories)->Unit(benchmark::kMillisecond)->UseRealTime();

// The history reply: the page, the total and the categories together, in
// the JSON form the route sends.
void BM_HistoryReply(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ziwei::app::summaries_json(store::list_charts(100)));
        benchmark::DoNotOptimize(store::count_charts());
        benchmark::DoNotOptimize(ziwei::app::categories_json(store::list_categories()));
    }
}
BENCHMARK(BM_HistoryReply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CategoryFilter(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(100, "", std::string("家人")));
}
BENCHMARK(BM_CategoryFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// A name that a few percent of the rows carry, and one that no row matches
// (the whole table is read).
void BM_KeywordSearch(benchmark::State& state) {
    fixture();
    const char* keyword = state.range(0) == 0 ? "王小明" : "不存在的名字";
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(100, keyword));
}
BENCHMARK(BM_KeywordSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One record as the route sends it, its chart document parsed.
void BM_GetChart(benchmark::State& state) {
    fixture();
    std::int64_t id = 1;
    for (auto _ : state) {
        if (auto record = store::get_chart(id)) benchmark::DoNotOptimize(ziwei::app::record_json(*record));
        id = id % RECORDS + 7919;
    }
}
BENCHMARK(BM_GetChart)->Unit(benchmark::kMillisecond)->UseRealTime();

// One commit each: a new record, then the same input saved again (update).
void BM_SaveChartNew(benchmark::State& state) {
    fixture();
    ParamMap p;
    p["date"] = {"1988-08-08"};
    p["name"] = {"基准"};
    int n = 0;
    for (auto _ : state) {
        p["time"] = {param_text(n / 60 % 24, 2) + ":" + param_text(n % 60, 2)};
        p["longitude"] = {std::to_string(100 + n / 1440)};
        ++n;
        benchmark::DoNotOptimize(save(p));
    }
}
BENCHMARK(BM_SaveChartNew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_SaveChartDedup(benchmark::State& state) {
    fixture();
    ParamMap p;
    p["date"] = {"1977-07-07"};
    p["category"] = {"案例"};
    const auto req = ziwei::app::read_chart_params(p);
    const auto chart = ziwei::core::build_chart(req.input);
    const auto doc = ziwei::app::document_text(chart, &req);
    const store::BirthEntry entry = store::entry_of(req);
    for (auto _ : state) benchmark::DoNotOptimize(store::save_chart(entry, req.signature, chart, doc));
}
BENCHMARK(BM_SaveChartDedup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
