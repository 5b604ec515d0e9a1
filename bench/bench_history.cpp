// The history at 1,000, 10,000 and 100,000 records: what the list page asks
// for (100 rows in each order, with a category, deep by keyset and by
// offset), the full-text and the keyword search, the whole list, and
// export/import with the peak resident size they add, and a page of the
// records a chart query is true of (each recast). Listing 100 rows should cost the same at every size
// (≤ 5 ms at 100,000), a search ≤ 10 ms.
//
// Each history is made once and kept in the build folder
// (bench/history-cache/history-N.db beside this program): a few hundred
// real casts, copied with other names, categories, notes and times.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/query/query.hpp"
#include "app/store/entry_of_request.hpp"
#include "app/store/store.hpp"
#include "core/chart.hpp"
#include "sample_names.hpp"

namespace fs = std::filesystem;
namespace store = ziwei::app::store;
using ziwei::app::ParamMap;

namespace {

constexpr int CAST = 300;

const char* const CITIES[] = {"北京", "上海", "广州", "成都", "台北", "香港", "杭州", "西安"};

std::string digits(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

fs::path cache_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::temp_directory_path() : exe.parent_path()) / "history-cache";
}

void build_history(const fs::path& file, int records) {
    store::detail::use_database(file);
    std::mt19937 rng(20240305u + static_cast<unsigned>(records));
    for (int k = 0; k < CAST && k < records; ++k) {
        ParamMap p;
        p["date"] = {digits(1940 + k % 80, 4) + "-" + digits(1 + k % 12, 2) + "-" + digits(1 + (k * 7) % 28, 2)};
        p["time"] = {digits(k / 60 % 24, 2) + ":" + digits(k % 60, 2)};
        p["gender"] = {k % 2 ? "female" : "male"};
        p["name"] = {std::string(SURNAMES[k % 20]) + GIVEN[(k / 20) % 30]};
        p["longitude"] = {std::to_string(90 + k % 40)};
        if (k % 3) p["category"] = {CATEGORIES[k % 12]};
        const auto req = ziwei::app::read_chart_params(p);
        const auto chart = ziwei::core::build_chart(req.input);
        store::save_chart(store::entry_of(req), req.signature, chart, ziwei::app::document_text(chart, &req), false);
    }
    {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE, 8000);
        SQLite::Transaction tx(db);
        SQLite::Statement copy(db,
                               "INSERT INTO charts (created_at, updated_at, name, category, gender, calendar, "
                               "birth_date, birth_time, leap, longitude, city, school, signature, solar_text, "
                               "solar_time, lunar_text, hour_zhi, zi_kind, ming_branch, ju, year_gz, month_gz, "
                               "day_gz, hour_gz, chart_json, client_id) "
                               "SELECT ?, ?, ?, ?, gender, calendar, birth_date, birth_time, leap, longitude, ?, "
                               "school, signature || ?, solar_text, solar_time, lunar_text, hour_zhi, zi_kind, "
                               "ming_branch, ju, year_gz, month_gz, day_gz, hour_gz, chart_json, ? "
                               "FROM charts WHERE id = ?");
        SQLite::Statement note(db, "INSERT INTO chart_notes (record_id, note, updated_at) VALUES (?, ?, ?)");
        std::uniform_int_distribution<int> minutes(0, 5 * 365 * 24 * 60);
        const std::time_t base = std::time(nullptr) - 60;
        for (int n = CAST; n < records; ++n) {
            // Whole minutes: many records share a change time, as imports make them.
            const std::time_t t = base - 60 * static_cast<std::time_t>(minutes(rng));
            std::tm tm{};
            localtime_r(&t, &tm);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:00", &tm);
            char key[40];
            std::snprintf(key, sizeof key, "%08x%08x%08x%08x", static_cast<unsigned>(rng()),
                          static_cast<unsigned>(rng()), static_cast<unsigned>(rng()), static_cast<unsigned>(n));
            copy.bind(1, stamp);
            copy.bind(2, stamp);
            copy.bind(3, std::string(SURNAMES[rng() % 20]) + GIVEN[rng() % 30]);
            copy.bind(4, rng() % 5 < 2 ? "" : CATEGORIES[rng() % 12]);
            copy.bind(5, rng() % 2 ? "" : CITIES[rng() % 8]);
            copy.bind(6, "#" + std::to_string(n));
            copy.bind(7, key);
            copy.bind(8, static_cast<std::int64_t>(1 + n % CAST));
            copy.exec();
            copy.reset();
            if (n % 10 == 0) {
                note.bind(1, db.getLastInsertRowid());
                note.bind(2, "第" + std::to_string(n) + "号案例，" + CITIES[n % 8] + "来的朋友");
                note.bind(3, stamp);
                note.exec();
                note.reset();
            }
        }
        tx.commit();
    }
    for (const char* c : CATEGORIES) store::add_category(c);  // a write: indexes the copies too
}

// The history of `records` records, made when the cache lacks it, and
// chosen as the store's file.
void use_history(int records) {
    static std::map<int, fs::path> ready;
    auto it = ready.find(records);
    if (it == ready.end()) {
        const fs::path dir = cache_dir();
        fs::create_directories(dir);
        const fs::path file = dir / ("history-" + std::to_string(records) + ".db");
        bool good = false;
        if (fs::exists(file)) {
            store::detail::use_database(file);
            good = store::count_charts() == records;
        }
        if (!good) {
            const fs::path part = dir / ("history-" + std::to_string(records) + ".part.db");
            fs::remove(part);
            std::fprintf(stderr, "bench_history: making a history of %d records in %s\n", records, dir.c_str());
            build_history(part, records);
            fs::rename(part, file);
        }
        it = ready.emplace(records, file).first;
    }
    store::detail::use_database(it->second);
    if (store::count_charts() != records) {
        std::fprintf(stderr, "bench_history: %s does not hold %d records\n", it->second.c_str(), records);
        std::abort();
    }
}

store::ListQuery page_of(store::ListSort sort) {
    store::ListQuery q;
    q.sort = sort;
    return q;
}

// A cursor `depth` rows into the list of `q` (keyset pages of 1000).
std::optional<store::ListCursor> cursor_at(store::ListQuery q, std::int64_t depth) {
    q.limit = depth;
    return store::list_page(q).next;
}

void run_page(benchmark::State& state, const store::ListQuery& q) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto page = store::list_page(q);
        rows = page.rows.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListDefault(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(100));
}

void BM_PageBySort(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    run_page(state, page_of(static_cast<store::ListSort>(state.range(1))));
}

void BM_PageInCategory(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    store::ListQuery q = page_of(static_cast<store::ListSort>(state.range(1)));
    q.category = "客户";
    run_page(state, q);
}

void BM_PageDeepByKeyset(benchmark::State& state) {
    const auto n = state.range(0);
    use_history(static_cast<int>(n));
    store::ListQuery q = page_of(static_cast<store::ListSort>(state.range(1)));
    q.after = cursor_at(q, n - 150);
    run_page(state, q);
}

void BM_PageDeepByOffset(benchmark::State& state) {
    const auto n = state.range(0);
    use_history(static_cast<int>(n));
    store::ListQuery q = page_of(store::ListSort::newest);
    q.offset = n - 150;
    run_page(state, q);
}

// Arg 1: 0 a common surname (about one record in twenty), 1 a full name,
// 2 a word of the notes, 3 a surname typed in Traditional.
void BM_Search(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    const char* const finds[] = {"王", "张秀英", "朋友 广州", "陳"};
    store::ListQuery q;
    q.find = finds[state.range(1)];
    run_page(state, q);
}

void BM_SearchByName(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    store::ListQuery q;
    q.find = "张秀英";
    q.sort = store::ListSort::name;
    q.category = "家人";
    run_page(state, q);
}

void BM_KeywordSearch(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(100, "张秀英"));
}

// A page of the records a chart query is true of: every record cast again
// from its saved parameters and asked (≤ 1 s at 100,000 on one core).
void BM_ChartQueryPage(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    store::ListQuery q;
    auto filter = std::make_shared<store::ChartFilter>();
    filter->query = ziwei::app::query::parse_query("命宫 有 紫微 或 (夫妻 化忌 且 命宫 四正 有一 左辅,右弼)");
    q.chart = filter;
    std::int64_t matched = 0;
    for (auto _ : state) matched = store::list_page(q).matched;
    state.counters["matched"] = static_cast<double>(matched);
}

void BM_ListEverything(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store::list_charts(-1));
}

void BM_CountsAndCategories(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::count_charts());
        benchmark::DoNotOptimize(store::list_categories());
    }
}

void BM_GetChart(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    std::int64_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::get_chart(id));
        id = id % state.range(0) + 1;
    }
}

// The process's peak resident size in MB (VmHWM), after resetting it to the
// present size when `reset` (memory freed before handed back first, so that
// what an earlier run left in the allocator does not hide a new peak).
double peak_mb(bool reset) {
    if (reset) {
        ::malloc_trim(0);
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    double kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb / 1024.0;
}

std::string two(int v) { return digits(v, 2); }

// A backup of `records` different births with their real documents (as
// the export lays them out), made once in the cache: the import's input.
// The cached history's copies are not that (their signatures are marked
// apart, so an import refuses them).
fs::path backup_file(int records) {
    const fs::path file = cache_dir() / ("backup-" + std::to_string(records) + ".json");
    if (fs::exists(file)) return file;
    fs::create_directories(cache_dir());
    std::fprintf(stderr, "bench_history: making a backup of %d records in %s\n", records, file.c_str());
    const fs::path part = cache_dir() / ("backup-" + std::to_string(records) + ".part.json");
    std::FILE* out = std::fopen(part.c_str(), "w");
    if (!out) std::abort();
    std::fprintf(out,
                 "{\n\t\"format\": \"%s\",\n\t\"version\": %d,\n\t\"exported_at\": \"2024-01-03 10:00:00\",\n"
                 "\t\"count\": %d,\n\t\"records\": [",
                 std::string(store::BACKUP_FORMAT).c_str(), store::BACKUP_VERSION, records);
    for (int k = 0; k < records; ++k) {
        nlohmann::ordered_json params;
        params["date"] = std::to_string(1850 + (k * 37) % 250) + "-" + two(1 + (k * 5) % 12) + "-" +
                         two(1 + (k * 11) % 28);
        params["time"] = two((k * 7) % 24) + ":" + two(k % 60);
        params["gender"] = k % 2 ? "female" : "male";
        params["longitude"] = std::to_string(90 + k % 40);
        ParamMap p;
        for (auto it = params.begin(); it != params.end(); ++it) p[it.key()] = {it.value().get<std::string>()};
        const std::string name = std::string(SURNAMES[k % 20]) + GIVEN[(k / 20) % 30];
        const std::string category = k % 3 ? "" : CATEGORIES[k % 12];
        p["name"] = {name};
        if (!category.empty()) p["category"] = {category};
        const auto req = ziwei::app::read_chart_params(p);
        const auto chart = ziwei::core::build_chart(req.input);
        nlohmann::ordered_json r;
        r["name"] = name;
        r["category"] = category;
        r["note"] = k % 10 ? "" : "第" + std::to_string(k) + "号案例";
        r["params"] = params;
        r["created_at"] = "2024-01-01 08:00:00";
        // Newest first, as an export lists them.
        const int second = static_cast<int>(86399 - static_cast<long long>(k) * 86399 / records);
        r["updated_at"] = "2024-01-02 " + two(second / 3600) + ":" + two(second / 60 % 60) + ":" + two(second % 60);
        r["client_id"] = "";
        r["signature"] = req.signature;
        r["document"] = ziwei::app::document_text(chart, &req);
        const std::string text = r.dump(1, '\t');
        std::fprintf(out, "%s\n%s", k ? "," : "", text.c_str());
    }
    std::fputs("\n\t]\n}\n", out);
    if (std::fclose(out) != 0) std::abort();
    fs::rename(part, file);
    return file;
}

// The whole history streamed into a file of the cache, from one read.
void BM_ExportAll(benchmark::State& state) {
    use_history(static_cast<int>(state.range(0)));
    const fs::path file = cache_dir() / "export.json";
    double above = 0, bytes = 0;
    for (auto _ : state) {
        const double before = peak_mb(true);
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (!out) std::abort();
        bytes = 0;
        store::BackupExport reading;
        reading.write([out, &bytes](std::string_view piece) {
            bytes += static_cast<double>(piece.size());
            return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        });
        std::fclose(out);
        above = std::max(above, peak_mb(false) - before);
    }
    state.counters["peak_MB_above_start"] = above;
    state.counters["file_MB"] = bytes / 1e6;
    fs::remove(file);
}

// A backup file of as many different births read as it comes into an
// empty history, each cast again.
void BM_ImportAll(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const fs::path backup = backup_file(records);
    const fs::path file = cache_dir() / "import.db";
    double above = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        store::detail::use_database(file);
        store::count_charts();  // the schema laid before the clock runs
        const double before = peak_mb(true);
        state.ResumeTiming();
        std::ifstream in(backup, std::ios::binary);
        const store::ImportResult r = store::import_backup_file(in);
        if (r.error || r.added != records) state.SkipWithError("the import did not add every record");
        above = std::max(above, peak_mb(false) - before);
    }
    state.counters["peak_MB_above_start"] = above;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(backup)) / 1e6;
    fs::remove(file);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000}) b->Arg(n);
}

void sizes_and_sorts(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000})
        for (int s = 0; s < 4; ++s) b->Args({n, s});
}

void sizes_and_finds(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000})
        for (int f = 0; f < 4; ++f) b->Args({n, f});
}

}  // namespace

BENCHMARK(BM_ListDefault)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageBySort)->Apply(sizes_and_sorts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageInCategory)->Apply(sizes_and_sorts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageDeepByKeyset)->Apply(sizes_and_sorts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageDeepByOffset)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search)->Apply(sizes_and_finds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchByName)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeywordSearch)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartQueryPage)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListEverything)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CountsAndCategories)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetChart)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
// The whole backup at the two smaller sizes (at 100,000 it takes many seconds
// and gigabytes while it is held whole).
BENCHMARK(BM_ExportAll)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImportAll)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
