// The history's backup with 10,000 records: importing the file into an empty
// history (each record cast again, one transaction) and exporting the whole
// history back to a file should each take under 10 s; an import whose
// records are all present already (the same file twice) costs the casts and
// the look-ups only.
//
// The backup is made once per run: 10,000 different births (two centuries of
// dates, every hour, both genders, names, a third with categories and notes)
// with their real chart documents, written as the export writes them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/store/store.hpp"
#include "core/chart.hpp"

namespace fs = std::filesystem;
namespace store = ziwei::app::store;
using ziwei::app::ParamMap;

namespace {

constexpr int RECORDS = 10000;

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

struct Fixture {
    fs::path dir;
    std::string backup;

    Fixture() {
        char pattern[] = "/tmp/ziwei-bench-backup-XXXXXX";
        dir = ::mkdtemp(pattern);
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (int k = 0; k < RECORDS; ++k) {
            nlohmann::ordered_json params;
            params["date"] = std::to_string(1900 + (k * 37) % 200) + "-" + two(1 + (k * 5) % 12) + "-" +
                             two(1 + (k * 11) % 28);
            params["time"] = two((k * 7) % 24) + ":" + two(k % 60);
            params["gender"] = k % 2 ? "female" : "male";
            params["longitude"] = std::to_string(90 + k % 40);
            ParamMap p;
            for (auto it = params.begin(); it != params.end(); ++it) p[it.key()] = {it.value().get<std::string>()};
            const auto req = ziwei::app::read_chart_params(p);
            const auto chart = ziwei::core::build_chart(req.input);
            nlohmann::ordered_json r;
            r["name"] = "记录" + std::to_string(k);
            r["category"] = k % 3 ? "" : "分类" + std::to_string(k % 12);
            r["note"] = k % 3 ? "" : "备注 " + std::to_string(k);
            r["params"] = params;
            r["created_at"] = "2024-01-01 08:00:00";
            r["updated_at"] = "2024-01-02 09:00:" + two(k % 60);
            r["client_id"] = "";
            r["signature"] = req.signature;
            r["document"] = ziwei::app::document_text(chart, &req);
            records.push_back(std::move(r));
        }
        nlohmann::ordered_json file;
        file["format"] = std::string(store::BACKUP_FORMAT);
        file["version"] = store::BACKUP_VERSION;
        file["count"] = RECORDS;
        file["records"] = std::move(records);
        backup = file.dump(1, '\t');
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void empty_history() {
        store::detail::use_database(dir / "charts.db");
        store::clear_all();
        SQLite::Database db((dir / "charts.db").string(), SQLite::OPEN_READWRITE, 8000);
        db.exec("DELETE FROM chart_notes; DELETE FROM categories; VACUUM");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void check(benchmark::State& state, const store::ImportResult& r, std::int64_t added, std::int64_t present) {
    if (r.error || r.added != added || r.present != present)
        state.SkipWithError("the import did not do what it should");
}

void BM_Import10k(benchmark::State& state) {
    Fixture& f = fixture();
    state.counters["file_MB"] = static_cast<double>(f.backup.size()) / 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        f.empty_history();
        state.ResumeTiming();
        check(state, store::import_backup(f.backup), RECORDS, 0);
    }
}
BENCHMARK(BM_Import10k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportPresent10k(benchmark::State& state) {
    Fixture& f = fixture();
    f.empty_history();
    store::import_backup(f.backup);
    for (auto _ : state) check(state, store::import_backup(f.backup), 0, RECORDS);
}
BENCHMARK(BM_ImportPresent10k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Export10k(benchmark::State& state) {
    Fixture& f = fixture();
    f.empty_history();
    store::import_backup(f.backup);
    for (auto _ : state) {
        const std::string text = store::export_backup();
        benchmark::DoNotOptimize(text.data());
        state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    }
}
BENCHMARK(BM_Export10k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
