// A large history through `ziwei history export|import FILE`, both read and
// written a record at a time: 20,000 records exported and imported into an
// empty history come back column for column, and a SIGKILL in the middle
// of an import or an export leaves the history as it was, whole.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/store/store.hpp"
#include "core/chart.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int RECORDS = 20000;

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// A backup of `records` different births with their real documents, some
// with categories and notes, written as the export lays a file out.
void write_backup(const fs::path& file, int records) {
    std::ofstream out(file, std::ios::binary);
    out << "{\n\t\"format\": \"" << ziwei::app::store::BACKUP_FORMAT
        << "\",\n\t\"version\": " << ziwei::app::store::BACKUP_VERSION
        << ",\n\t\"exported_at\": \"2024-01-03 10:00:00\",\n\t\"count\": " << records << ",\n\t\"records\": [";
    for (int k = 0; k < records; ++k) {
        Json params;
        params["date"] = std::to_string(1850 + (k * 37) % 250) + "-" + two(1 + (k * 5) % 12) + "-" +
                         two(1 + (k * 11) % 28);
        params["time"] = two((k * 7) % 24) + ":" + two(k % 60);
        params["gender"] = k % 2 ? "female" : "male";
        params["longitude"] = std::to_string(90 + k % 40);
        if (k % 7 == 0) params["city"] = "成都";
        const std::string name = "记录" + std::to_string(k);
        const std::string category = k % 3 ? "" : "分类" + std::to_string(k % 12);
        ziwei::app::ParamMap p;
        for (auto it = params.begin(); it != params.end(); ++it) p[it.key()] = {it.value().get<std::string>()};
        p["name"] = {name};
        if (!category.empty()) p["category"] = {category};
        const auto req = ziwei::app::read_chart_params(p);
        const auto chart = ziwei::core::build_chart(req.input);
        Json r;
        r["name"] = name;
        r["category"] = category;
        r["note"] = k % 10 ? "" : "备注 " + std::to_string(k) + "\n第二行";
        r["params"] = params;
        r["created_at"] = "2024-01-01 08:00:00";
        // Newest change first, as an export lists them, in runs of equal times.
        const int second = 86399 - k / 10;
        r["updated_at"] = "2024-01-02 " + two(second / 3600) + ":" + two(second / 60 % 60) + ":" + two(second % 60);
        r["client_id"] = "";
        r["signature"] = req.signature;
        r["document"] = ziwei::app::document_text(chart, &req);
        out << (k ? ",\n" : "\n") << r.dump(1, '\t');
    }
    out << "\n\t]\n}\n";
    ASSERT_TRUE(out.good());
}

// Opened for writing, as the program opens it: a transaction a kill cut
// short is rolled back then.
SQLite::Database open(const fs::path& data) {
    return SQLite::Database((data / "charts.db").string(), SQLite::OPEN_READWRITE);
}

// The whole history as text, table by table and column by column, in id order.
std::string dump(const fs::path& data) {
    SQLite::Database db = open(data);
    std::string out;
    for (const char* sql : {"SELECT * FROM charts ORDER BY id", "SELECT * FROM chart_notes ORDER BY record_id",
                            "SELECT name FROM categories ORDER BY name"}) {
        SQLite::Statement q(db, sql);
        while (q.executeStep()) {
            for (int i = 0; i < q.getColumnCount(); ++i) {
                const SQLite::Column c = q.getColumn(i);
                out += c.getName();
                out += '=';
                out += c.isNull() ? "NULL" : c.getString();
                out += " | ";
            }
            out += '\n';
        }
        out += "--\n";
    }
    return out;
}

std::string integrity(const fs::path& data) {
    SQLite::Database db = open(data);
    return db.execAndGet("PRAGMA integrity_check").getString();
}

std::int64_t count(const fs::path& data) {
    SQLite::Database db = open(data);
    return db.execAndGet("SELECT COUNT(*) FROM charts").getInt64();
}

Child::Options history(const fs::path& data, const std::string& verb, const fs::path& file) {
    Child::Options options;
    options.args = {program("ziwei").string(), "history", verb, file.string()};
    options.env = {{"ZIWEI_DATA_DIR", data.string()}};
    return options;
}

// Where two dumps first part, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at < 200 ? 0 : at - 200;
    return "\n" + a.substr(from, 400) + "\n  against\n" + b.substr(from, 400);
}

// Runs the command to its end and gives how long it took.
Clock::duration timed(Child::Options options, std::string& out) {
    const auto start = Clock::now();
    const RunResult r = run(std::move(options), std::chrono::minutes(5));
    EXPECT_EQ(r.status, 0) << r.err;
    out = r.out;
    return Clock::now() - start;
}

// Starts the command and kills it with SIGKILL after `after`; true when it
// was still running then (the kill landed in the middle).
bool killed_after(Child::Options options, Clock::duration after) {
    Child child(std::move(options));
    std::this_thread::sleep_for(after);
    const bool running = child.running();
    child.signal(SIGKILL);
    child.wait();
    return running;
}

class BackupStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir("ziwei-backup-stream");
        write_backup(*dir / "made.json", RECORDS);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
};

TempDir* BackupStream::dir = nullptr;

TEST_F(BackupStream, AnExportOfTwentyThousandRecordsImportsBackColumnForColumn) {
    const fs::path first = *dir / "first", second = *dir / "second";
    std::string said;
    timed(history(first, "import", *dir / "made.json"), said);
    EXPECT_EQ(said, "导入完成：新增 20000 条，已有 0 条未改动，拒收 0 条。\n");
    timed(history(first, "export", *dir / "export.json"), said);
    timed(history(second, "import", *dir / "export.json"), said);
    EXPECT_EQ(said, "导入完成：新增 20000 条，已有 0 条未改动，拒收 0 条。\n");
    ASSERT_EQ(count(second), RECORDS);
    const std::string a = dump(first), b = dump(second);
    EXPECT_TRUE(a == b) << "the histories differ:" << first_difference(a, b);
    EXPECT_EQ(integrity(second), "ok");
    // The second history exports the same file again, but for its time.
    std::string again;
    timed(history(second, "export", *dir / "again.json"), again);
    const auto masked = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const std::size_t at = s.find("\"exported_at\": \"");
        if (at != std::string::npos) s.replace(at, 16 + 19, "");
        return s;
    };
    EXPECT_TRUE(masked(*dir / "export.json") == masked(*dir / "again.json"));
}

// A kill at several points of each command: before, during and after the
// one write transaction of the import, during the export's writing.
TEST_F(BackupStream, ASigkillInTheMiddleOfAnImportOrAnExportChangesNothing) {
    const fs::path data = *dir / "kept";
    const fs::path small = *dir / "small.json";
    write_backup(small, 40);
    std::string said;
    timed(history(data, "import", small), said);
    const std::string before = dump(data);
    ASSERT_EQ(count(data), 40);

    // How long each takes whole, measured on a copy of the history.
    const fs::path probe = *dir / "probe";
    fs::create_directories(probe);
    fs::copy_file(data / "charts.db", probe / "charts.db");
    const Clock::duration import_time = timed(history(probe, "import", *dir / "made.json"), said);
    const Clock::duration export_time = timed(history(probe, "export", *dir / "probe.json"), said);

    // A run that a loaded machine lets finish before its kill is not a kill in
    // the middle: the history goes back to its copy and the run does not count.
    const fs::path kept_copy = *dir / "kept.db";
    fs::copy_file(data / "charts.db", kept_copy);
    int landed = 0;
    for (double at : {0.25, 0.5, 0.75}) {
        if (!killed_after(history(data, "import", *dir / "made.json"),
                          std::chrono::duration_cast<Clock::duration>(import_time * at))) {
            fs::copy_file(kept_copy, data / "charts.db", fs::copy_options::overwrite_existing);
            continue;
        }
        ++landed;
        EXPECT_EQ(integrity(data), "ok") << "import killed at " << at;
        EXPECT_TRUE(dump(data) == before) << "import killed at " << at;
    }
    // The export of the large history, onto a file that was there before.
    const std::string large = dump(probe);
    const fs::path target = *dir / "target.json";
    { std::ofstream(target) << "an earlier file"; }
    for (double at : {0.3, 0.7}) {
        if (!killed_after(history(probe, "export", target),
                          std::chrono::duration_cast<Clock::duration>(export_time * at))) {
            std::ofstream(target) << "an earlier file";
            continue;
        }
        ++landed;
        EXPECT_EQ(integrity(probe), "ok") << "export killed at " << at;
        EXPECT_TRUE(dump(probe) == large) << "export killed at " << at;
        std::ifstream in(target);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "an earlier file") << "export killed at " << at;
    }
    // Most kills land while the command still runs.
    EXPECT_GE(landed, 3);
    // And the history still takes the whole import afterwards.
    timed(history(data, "import", *dir / "made.json"), said);
    // The 40 are the file's first 40 births, present already.
    EXPECT_EQ(said, "导入完成：新增 19960 条，已有 40 条未改动，拒收 0 条。\n");
    EXPECT_EQ(count(data), RECORDS);
    EXPECT_EQ(integrity(data), "ok");
}

}  // namespace
