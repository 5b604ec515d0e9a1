// The history's backup through the real program: "导出全部" and "导入" as the
// page calls them (the import sent in parts), and `ziwei history export|import
// FILE` on the data folder the program uses, with their exit codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http/http_parse.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

// The chart and selection routes are sent URL-encoded forms, while the import routes get the
// file's raw text under TEXT.
const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};
const std::vector<std::string> TEXT = {"Content-Type: text/plain;charset=UTF-8"};

// Builds an URL-encoded body: {"date", "1990-06-04"} and {"gender", "female"} give
// date=1990-06-04&gender=female. An empty body marks the first field, since from then on it holds
// at least one "=".
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + ziwei::app::percent_encode_segment(k) + "=" +
                ziwei::app::percent_encode_segment(v);
    return body;
}

// An empty verb or file is left off the command line rather than passed as an empty argument, so
// history(to, "", "") runs plain `ziwei history`. The usage error checks rely on this.
RunResult history(const fs::path& data, const std::string& verb, const std::string& file) {
    std::vector<std::string> args = {program("ziwei").string(), "history"};
    if (!verb.empty()) args.push_back(verb);
    if (!file.empty()) args.push_back(file);
    ziwei::testing::Child::Options options;
    options.args = std::move(args);
    options.env = {{"ZIWEI_DATA_DIR", data.string()}};
    return run(std::move(options));
}

// Every record the program shows, as the history routes give them, in list order.
std::vector<std::string> records(int port) {
    // The limit is far above the five records that fill() makes, so one request lists the whole
    // history.
    const HttpReply list = http(port, "GET", "/api/charts?limit=1000");
    // EXPECT, as gtest's ASSERT macros return without a value and so don't compile in a function
    // that returns one.
    EXPECT_EQ(list.status, 200);
    std::vector<std::string> out;
    const Json listed = Json::parse(list.body);  // kept: a loop over a temporary's member reads freed memory
    for (const auto& item : listed["items"]) {
        const std::string id = std::to_string(item["id"].get<long long>());
        // Chart and note are joined into one string per record, so comparing two of these lists
        // covers the notes as well.
        out.push_back(http(port, "GET", "/api/charts/" + id).body +
                      http(port, "GET", "/api/charts/" + id + "/note").body);
    }
    return out;
}

// The page's import: begin, the file in parts of `part` bytes, finish.
HttpReply import_in_parts(int port, const std::string& file, std::size_t part) {
    const HttpReply begin = http(port, "POST", "/api/history/import/begin", "", TEXT);
    EXPECT_EQ(begin.status, 200) << begin.body;
    // The key ties the later part and finish requests to this import; a newer begin makes it
    // stale.
    const std::string key = Json::parse(begin.body)["upload"];
    // `part` must be above zero or the loop never advances. A 10,000-byte file in parts of 4096
    // goes out as 4096, 4096 and 1808 bytes, as substr stops at the end of the file; an empty file
    // sends no part at all.
    for (std::size_t at = 0; at < file.size(); at += part) {
        const HttpReply r = http(port, "POST", "/api/history/import/part?upload=" + key, file.substr(at, part), TEXT);
        EXPECT_EQ(r.status, 200) << r.body;
        // The reply gives the running total, not the size of this part: 4096, 8192, then 10,000 in
        // that example.
        EXPECT_EQ(Json::parse(r.body)["received"], std::min(file.size(), at + part));
    }
    // The status is left to the caller, since a refused file shows itself here, after its parts
    // were all accepted.
    return http(port, "POST", "/api/history/import/finish?upload=" + key, "", TEXT);
}

// gtest makes a new fixture for each test, so the tests share no data folder. dir_ also outlives
// the Application objects, which are locals of the test bodies.
class Backup : public ::testing::Test {
protected:
    // Needs an empty history, because the note is put on record 1, which has to be the first birth
    // below. A failed ASSERT leaves this method but not the test that called it.
    void fill(int port) {
        // The births differ in how they are given: clock time or shichen, solar or lunar leap
        // month, zone with longitude, summer time. The fourth has no name, so the backup must
        // carry that too.
        const std::vector<std::vector<std::pair<std::string, std::string>>> births = {
            {{"date", "1990-06-04"}, {"time", "04:55"}, {"gender", "female"}, {"name", "张三"}, {"category", "朋友"}},
            {{"date", "2020-4-15"}, {"calendar", "lunar"}, {"leap", "1"}, {"name", "李四"}},
            {{"date", "1984-02-04"}, {"shichen", "晚子"}, {"year_boundary", "lichun"}, {"name", "王五"}},
            {{"date", "2001-12-07"}, {"time", "18:20"}, {"tz", "America/Vancouver"}, {"longitude", "-123.1"}},
            {{"date", "1988-07-01"}, {"time", "08:10"}, {"dst", "summer"}, {"name", "赵六"}},
        };
        for (const auto& b : births) {
            const HttpReply r = http(port, "POST", "/api/charts", form(b), FORM);
            ASSERT_EQ(r.status, 200) << r.body;
        }
        const HttpReply note = http(port, "PUT", "/api/charts/1/note", R"({"note": "见过两次"})",
                                    {"Content-Type: application/json"});
        ASSERT_EQ(note.status, 200) << note.body;
    }
    TempDir dir_{"ziwei-backup"};
};

}  // namespace

TEST_F(Backup, ThePagesExportAndImportCarryTheHistory) {
    Application from(dir_ / "from");
    ASSERT_TRUE(from.started()) << from.child().err();
    fill(from.port());
    const HttpReply exported = http(from.port(), "GET", "/api/history/export");
    ASSERT_EQ(exported.status, 200);
    EXPECT_NE(exported.header("content-disposition").find("attachment; filename=\"ziwei-history-"), std::string::npos);
    EXPECT_EQ(Json::parse(exported.body)["count"], 5);

    Application to(dir_ / "to");
    ASSERT_TRUE(to.started()) << to.child().err();
    // Small parts here and 1 MiB parts in the second import: the result must not depend on where
    // the file is cut.
    const HttpReply done = import_in_parts(to.port(), exported.body, 4096);
    ASSERT_EQ(done.status, 200) << done.body;
    const Json result = Json::parse(done.body);
    EXPECT_EQ(result["added"], 5);
    EXPECT_EQ(result["message"], "导入完成：新增 5 条，已有 0 条未改动，拒收 0 条。");
    EXPECT_EQ(records(to.port()), records(from.port()));

    // Again: nothing added.
    const HttpReply again = import_in_parts(to.port(), exported.body, 1 << 20);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(Json::parse(again.body)["message"], "导入完成：新增 0 条，已有 5 条未改动，拒收 0 条。");

    // A refused file: 400 with the reason, nothing changed.
    http(from.port(), "DELETE", "/api/charts", "", FORM);
    // Taken after the DELETE on purpose. Were the records still present, a partly applied import
    // would count them as known and leave the list as it was, and the comparison below could not
    // tell.
    const std::vector<std::string> before = records(from.port());
    // Without its last 40 bytes the JSON is never closed. Each part is still accepted, and the
    // refusal comes at finish.
    const HttpReply cut = import_in_parts(from.port(), exported.body.substr(0, exported.body.size() - 40), 1000);
    EXPECT_EQ(cut.status, 400);
    EXPECT_NE(Json::parse(cut.body)["error"].get<std::string>().find("没有导入：文件不是完整的备份"), std::string::npos)
        << cut.body;
    EXPECT_EQ(records(from.port()), before);

    // A part or finish for an import that was not begun, or was overtaken.
    const HttpReply first = http(to.port(), "POST", "/api/history/import/begin", "", TEXT);
    const std::string key = Json::parse(first.body)["upload"];
    // The second begin replaces the first, so `key` now names an overtaken import and both
    // requests below get 409.
    http(to.port(), "POST", "/api/history/import/begin", "", TEXT);
    EXPECT_EQ(http(to.port(), "POST", "/api/history/import/part?upload=" + key, "{", TEXT).status, 409);
    EXPECT_EQ(http(to.port(), "POST", "/api/history/import/finish?upload=" + key, "", TEXT).status, 409);
}

TEST_F(Backup, CommandLine) {
    const fs::path from = dir_ / "from", to = dir_ / "to";
    {
        // The inner scope destroys the Application before the command line works on the same
        // folder.
        Application app(from);
        ASSERT_TRUE(app.started()) << app.child().err();
        fill(app.port());
    }
    const std::string file = (dir_ / "备份.json").string();
    const RunResult exported = history(from, "export", file);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "已把 5 条历史记录导出到 " + file + "\n");
    EXPECT_EQ(Json::parse(read_file(file))["count"], 5);

    // Nothing has used `to` before, so the import also has to set up a history from scratch.
    const RunResult imported = history(to, "import", file);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "导入完成：新增 5 条，已有 0 条未改动，拒收 0 条。\n");
    const RunResult again = history(to, "import", file);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "导入完成：新增 0 条，已有 5 条未改动，拒收 0 条。\n");

    // The same history on both sides.
    {
        Application a(from), b(to);
        ASSERT_TRUE(a.started() && b.started());
        EXPECT_EQ(records(b.port()), records(a.port()));
    }

    // Refused: exit 1, the reason on standard error, the history untouched.
    const std::string other = (dir_ / "other.json").string();
    // Count and records agree, which leaves the version as the reason for the refusal.
    write_file(other, R"({"format": "ziwei-history", "version": 9, "count": 0, "records": []})");
    const RunResult newer = history(to, "import", other);
    EXPECT_EQ(newer.status, 1);
    EXPECT_EQ(
        newer.err,
        "没有导入：这份备份的格式版本是 9，比本程序能读的版本 1 新，请先更新程序再导入。历史记录没有任何改动。\n");
    const RunResult missing = history(to, "import", (dir_ / "nowhere.json").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("无法读取备份文件"), std::string::npos) << missing.err;
    // The parent folders don't exist, and the export is expected to fail rather than create them.
    const RunResult unwritable = history(to, "export", (dir_ / "no" / "such" / "x.json").string());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("无法写入备份文件"), std::string::npos) << unwritable.err;
    // Usage errors: 2.
    EXPECT_EQ(history(to, "", "").status, 2);
    EXPECT_EQ(history(to, "import", "").status, 2);
    EXPECT_EQ(history(to, "export", "").status, 2);
    // Importing the good file once more shows that the failed runs left the five records in place:
    // a lost one would be counted as added.
    const RunResult still = history(to, "import", file);
    EXPECT_EQ(still.out, "导入完成：新增 0 条，已有 5 条未改动，拒收 0 条。\n");
}

// The picked records leave as the whole history does, written out as they
// are read (in chunks, with no length known up front): the same records as
// the whole file holds, in its order.
TEST_F(Backup, ASelectionIsStreamedAsTheWholeHistoryIs) {
    Application app(dir_ / "from");
    ASSERT_TRUE(app.started()) << app.child().err();
    fill(app.port());
    const Json whole = Json::parse(http(app.port(), "GET", "/api/history/export").body);
    ASSERT_EQ(whole["records"].size(), 5u);

    // The ids are out of order and 999 doesn't exist. Records 1 and 3 are 张三 and 王五, so the file
    // holds two records and the unknown id is passed over without an error.
    const HttpReply picked = http(app.port(), "POST", "/api/history/export/selection", form({{"ids", "3,1,999"}}),
                                  FORM);
    ASSERT_EQ(picked.status, 200) << picked.body;
    EXPECT_EQ(picked.header("transfer-encoding"), "chunked");
    EXPECT_EQ(picked.header("content-length"), "");
    EXPECT_NE(picked.header("content-disposition").find("attachment; filename=\"ziwei-history-selection-"),
              std::string::npos);
    EXPECT_EQ(picked.header("cache-control"), "no-store");
    const Json file = Json::parse(picked.body);
    ASSERT_EQ(file["count"], 2);
    ASSERT_EQ(file["records"].size(), 2u);
    // The expected order is read from the whole export, not from the order of the ids in the
    // request.
    std::vector<std::string> names;
    for (const auto& record : whole["records"])
        if (record["name"] == "张三" || record["name"] == "王五") names.push_back(record["name"]);
    EXPECT_EQ(file["records"][0]["name"], names[0]);
    EXPECT_EQ(file["records"][1]["name"], names[1]);
    // Records are paired by name, which is unique among the two picked. The name checks above make
    // sure that each finds its partner, so the comparison can't be skipped unnoticed.
    for (const auto& record : file["records"])
        for (const auto& full : whole["records"])
            if (full["name"] == record["name"]) {
                EXPECT_EQ(record, full);
            }

    // An empty selection is an error, not a backup with no records.
    const HttpReply none = http(app.port(), "POST", "/api/history/export/selection", form({{"ids", ""}}), FORM);
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(Json::parse(none.body)["error"], "参数 ids 的值无效：应为以逗号分隔的记录编号");
}
