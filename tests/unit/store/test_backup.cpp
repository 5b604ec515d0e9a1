// The history's backup on a real SQLite file: exported, wiped and imported
// it is the same history; imported twice it adds nothing; a refused file
// changes nothing; a record is cast again and never taken on the file's word.
#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

// Everything the history holds of its records, in list order, ids left out
// (a wiped table gives new ones): every column and the note.
struct Snapshot {
    std::vector<store::StoredRecord> records;
    std::vector<std::string> notes;
    std::vector<store::CategoryCount> categories;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s;
    for (const auto& summary : store::list_charts(-1)) {
        store::StoredRecord r = *store::get_chart(summary.id);
        r.id = 0;
        s.records.push_back(std::move(r));
        s.notes.push_back(store::get_note(summary.id).value_or("<none>"));
    }
    s.categories = store::list_categories();
    return s;
}

class BackupTest : public StoreTest {
protected:
    // A varied history: both calendars and a leap month, a double hour, a
    // zone, casting rules, a brightness school, a place, notes, categories,
    // twins and an unnamed record.
    void fill() {
        const auto birth = [](std::initializer_list<std::pair<const char*, const char*>> extra) {
            ParamMap p = params({{"date", "1990-06-04"}, {"time", "04:55"}, {"gender", "female"}});
            for (const auto& [k, v] : extra) {
                if (*v) p[k] = {v};
                else p.erase(k);
            }
            return p;
        };
        const auto a = save_request(birth({{"name", "张三"}, {"category", "朋友"}})).id;
        ASSERT_TRUE(std::holds_alternative<bool>(store::set_note(a, "第一行\n第二行")));
        save_request(birth({{"date", "2020-4-15"}, {"calendar", "lunar"}, {"leap", "1"}, {"name", "李四"}}));
        save_request(birth({{"time", ""}, {"shichen", "晚子"}, {"name", "王五"}, {"category", "客户"}}));
        save_request(params({{"date", "2001-12-07"},
                             {"time", "18:20"},
                             {"tz", "America/Vancouver"},
                             {"longitude", "-123.1"},
                             {"city", "温哥华"},
                             {"name", "Ann"}}));
        save_request(
            birth({{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}, {"bright", "full"}, {"name", "赵六"}}));
        save_request(birth({{"sihua", "庚:太阳,武曲,天同,太阴"}, {"longitude", "116.4"}}));
        // Twins: the same birth kept twice.
        const auto t = save_request(birth({{"date", "1988-08-08"}, {"name", "大双"}})).id;
        save_request(birth({{"date", "1988-08-08"}, {"name", "小双"}}), false);
        ASSERT_TRUE(std::holds_alternative<bool>(store::set_note(t, "双胞胎之一")));
        // Times of their own, as a history of several years has.
        sql("UPDATE charts SET created_at = '2019-0' || (id % 9 + 1) || '-01 10:00:00', "
            "updated_at = '2021-0' || (id % 9 + 1) || '-02 11:00:00'");
    }
    void wipe() { sql("DELETE FROM chart_notes; DELETE FROM charts; DELETE FROM categories"); }
};

nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace

TEST_F(BackupTest, ExportWipeImportGivesTheSameHistory) {
    fill();
    const Snapshot before = snapshot();
    ASSERT_EQ(before.records.size(), 8u);
    const std::string file = store::export_backup();
    auto json = parsed(file);
    EXPECT_EQ(json["format"], "ziwei-history");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["count"], 8);

    wipe();
    ASSERT_EQ(store::count_charts(), 0);
    const store::ImportResult result = store::import_backup(file);
    EXPECT_EQ(result, (store::ImportResult{std::nullopt, 8, 0, 0, 0, {}}));
    EXPECT_EQ(snapshot(), before);
    // And what it exports again is the same file (but for its own time).
    auto again = parsed(store::export_backup());
    json.erase("exported_at");
    again.erase("exported_at");
    EXPECT_EQ(again, json);
    EXPECT_EQ(store::import_summary(result), "导入完成：新增 8 条，已有 0 条未改动，拒收 0 条。");
}

TEST_F(BackupTest, TheSameFileTwiceAddsNothing) {
    fill();
    const std::string file = store::export_backup();
    const Snapshot before = snapshot();
    const auto ids = store::list_charts(-1);
    EXPECT_EQ(store::import_backup(file), (store::ImportResult{std::nullopt, 0, 8, 0, 0, {}}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(store::list_charts(-1), ids);
    // One record gone: only that one comes back, the twin among them.
    sql("DELETE FROM charts WHERE name = '小双'");
    EXPECT_EQ(store::import_backup(file), (store::ImportResult{std::nullopt, 1, 7, 0, 0, {}}));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BackupTest, RefusedFilesChangeNothing) {
    fill();
    const std::string good = store::export_backup();
    const auto json = parsed(good);
    // A history the files would add to: one record of the file missing.
    sql("DELETE FROM charts WHERE name = '张三'");
    const Snapshot before = snapshot();

    const auto edited = [&](auto change) {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(good);
        change(j);
        return j.dump();
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "文件是空的"},
        {"名字,日期\n张三,1990-06-04\n", "不是完整的备份"},
        {good.substr(0, good.size() / 2), "不是完整的备份"},
        {good.substr(0, good.size() - 3), "不是完整的备份"},
        {"[1, 2, 3]", "不是本程序导出的历史记录备份文件"},
        {edited([](auto& j) { j["format"] = "other-app"; }), "不是本程序导出的历史记录备份文件"},
        {edited([](auto& j) { j["version"] = 2; }), "格式版本是 2，比本程序能读的版本 1 新"},
        {edited([](auto& j) { j["version"] = "1"; }), "没有有效的格式版本"},
        {edited([](auto& j) { j["records"].erase(j["records"].size() - 1); }), "应有 8 条记录，实际读到 7 条"},
        {edited([](auto& j) { j.erase("records"); }), "没有记录列表"},
        {edited([](auto& j) { j["records"][7]["name"] = 5; }), "第 8 条记录的“name”缺失或不是文字"},
        {edited([](auto& j) { j["records"][6].erase("document"); }), "第 7 条记录的“document”缺失或不是文字"},
        {edited([](auto& j) { j["records"][2]["params"]["date"] = 19900604; }), "第 3 条记录的“params”缺失或不对"},
        {edited([](auto& j) { j["records"][0]["created_at"] = "yesterday"; }), "第 1 条记录的时间或云端标识不对"},
        {edited([](auto& j) { j["records"][0]["client_id"] = "ABC"; }), "第 1 条记录的时间或云端标识不对"},
    };
    ASSERT_GE(json["records"].size(), 8u);
    for (const auto& [text, why] : cases) {
        const store::ImportResult result = store::import_backup(text);
        ASSERT_TRUE(result.error.has_value()) << why;
        EXPECT_NE(result.error->find(why), std::string::npos) << *result.error;
        EXPECT_EQ(result.added + result.present + result.refused, 0);
        EXPECT_EQ(store::import_summary(result), "没有导入：" + *result.error + "。历史记录没有任何改动。");
        EXPECT_EQ(snapshot(), before) << why;
    }
}

// Read from a stream as it comes, a file gives what its text gives, where
// the members stand in any order and faults come together: a file cut
// short is said so before a damaged record in it, a head member after the
// records still counts, a value holding "records" deeper is no list.
TEST_F(BackupTest, AFileReadAsItComesGivesWhatItsTextGives) {
    fill();
    const std::string good = store::export_backup();
    sql("DELETE FROM charts WHERE name = '张三'");
    const Snapshot before = snapshot();
    const auto edited = [&](auto change) {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(good);
        change(j);
        return j.dump();
    };
    // The head's members after the records.
    const auto last = [&](auto change) {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(good), out;
        out["records"] = j["records"];
        for (const char* key : {"count", "exported_at", "version", "format"}) out[key] = j[key];
        change(out);
        return out.dump();
    };
    const std::string damaged = edited([](auto& j) { j["records"][0]["name"] = 5; });
    const std::vector<std::pair<std::string, std::string>> refused = {
        {std::string(10000, ' ') + "\n", "文件是空的"},
        {damaged.substr(0, damaged.size() - 2), "不是完整的备份"},
        {edited([](auto& j) {
             j["records"][0]["name"] = 5;
             j["format"] = "other-app";
         }),
         "不是本程序导出的历史记录备份文件"},
        {last([](auto& j) { j["version"] = 2; }), "格式版本是 2，比本程序能读的版本 1 新"},
        {last([](auto& j) { j["format"] = "other-app"; }), "不是本程序导出的历史记录备份文件"},
        {edited([](auto& j) {
             j["records"] = nlohmann::ordered_json{{"0", j["records"][0]}};
         }),
         "没有记录列表"},
        {edited([](auto& j) {
             j["more"] = nlohmann::ordered_json{{"records", j["records"]}};
             j.erase("records");
         }),
         "没有记录列表"},
        {edited([](auto& j) { j["count"] = 9; }), "应有 9 条记录，实际读到 8 条"},
    };
    for (const auto& [text, why] : refused) {
        std::istringstream in(text);
        const store::ImportResult streamed = store::import_backup_file(in);
        ASSERT_TRUE(streamed.error.has_value()) << why;
        EXPECT_NE(streamed.error->find(why), std::string::npos) << *streamed.error;
        EXPECT_EQ(streamed, store::import_backup(text)) << why;
        EXPECT_EQ(snapshot(), before) << why;
    }
    // Taken whole: the head last, and another member that holds records of its own.
    const std::string late = last([](auto&) {});
    std::istringstream late_in(late);
    EXPECT_EQ(store::import_backup_file(late_in), (store::ImportResult{std::nullopt, 1, 7, 0, 0, {}}));
    sql("DELETE FROM charts WHERE name = '张三'");
    std::istringstream nested_in(edited([](auto& j) { j["more"] = nlohmann::ordered_json{{"records", {1, 2}}}; }));
    EXPECT_EQ(store::import_backup_file(nested_in), (store::ImportResult{std::nullopt, 1, 7, 0, 0, {}}));
}

TEST_F(BackupTest, AFileThatWouldOverfillTheHistoryIsRefused) {
    fill();
    const std::string file = store::export_backup();
    wipe();
    // The history one record short of full after the file's first seven.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(store::MAX_RECORDS - 7) +
        ") INSERT INTO charts (created_at, updated_at, signature, chart_json) "
        "SELECT '2020-01-01 00:00:00', '2020-01-01 00:00:00', 'filler' || i, '{}' FROM n");
    const store::ImportResult result = store::import_backup(file);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error, "导入后历史记录将有 " + std::to_string(store::MAX_RECORDS + 1) +
                                 " 条，超过本机最多保存的 " + std::to_string(store::MAX_RECORDS) + " 条");
    EXPECT_EQ(store::count_charts(), store::MAX_RECORDS - 7);
    // One record fewer fits.
    sql("DELETE FROM charts WHERE signature = 'filler1'");
    EXPECT_EQ(store::import_backup(file).added, 8);
    EXPECT_EQ(store::count_charts(), store::MAX_RECORDS);
}

// The file's document is never stored: each record is cast from its
// parameters, and one whose document differs is counted as recast. Records
// that cannot be taken are refused one by one, the first ten named.
TEST_F(BackupTest, RecordsAreCastAgainAndBadOnesRefusedOneByOne) {
    fill();
    auto json = nlohmann::ordered_json::parse(store::export_backup());
    const Snapshot before = snapshot();
    wipe();
    json["records"][0]["document"] = R"({"forged": true})";
    std::string doc = json["records"][1]["document"];
    doc.replace(doc.find("\"palaces\""), 9, "\"Palaces\"");
    json["records"][1]["document"] = doc;
    auto bad = json["records"][2];
    for (int i = 0; i < 12; ++i) {
        bad["params"]["date"] = "1990-13-" + std::to_string(10 + i);
        bad["name"] = "坏" + std::to_string(i);
        json["records"].push_back(bad);
    }
    auto reserved = json["records"][2];
    reserved["category"] = "__none__";
    json["records"].push_back(reserved);
    auto long_note = json["records"][2];
    long_note["note"] = std::string(2001, 'y');
    json["records"].push_back(long_note);
    json["count"] = json["records"].size();

    const store::ImportResult result = store::import_backup(json.dump());
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.added, 8);
    EXPECT_EQ(result.recast, 2);
    EXPECT_EQ(result.refused, 14);
    ASSERT_EQ(result.reasons.size(), 10u);
    EXPECT_EQ(result.reasons[0], "第 9 条（坏0）：日期时间格式不正确：1990-13-10 04:55");
    EXPECT_EQ(result.reasons[9], "第 18 条（坏9）：日期时间格式不正确：1990-13-19 04:55");
    // The stored documents are the casts, the same as before the wipe.
    EXPECT_EQ(snapshot(), before);
    const std::string summary = store::import_summary(result);
    EXPECT_NE(summary.find("导入完成：新增 8 条，已有 0 条未改动，拒收 14 条；新增的记录中有 2 条按出生资料重新起盘"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\n拒收 第 9 条（坏0）"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\n另有 4 条拒收未列出。"), std::string::npos) << summary;

    // The last two, alone: why each was refused.
    nlohmann::ordered_json tail = json;
    tail["records"] = nlohmann::ordered_json::array({reserved, long_note});
    tail["count"] = 2;
    const auto refused = store::import_backup(tail.dump());
    EXPECT_EQ(refused.refused, 2);
    ASSERT_EQ(refused.reasons.size(), 2u);
    EXPECT_EQ(refused.reasons[0], "第 1 条（未命名）：“__none__”是保留名称，不能用作分类名");
    EXPECT_EQ(refused.reasons[1], "第 2 条（未命名）：备注最多 2000 个字，这段有 2001 个字");
}

// A record keeps its cross-device key, unless the history already gives it
// to another record; a record without one gets one on export.
TEST_F(BackupTest, CrossDeviceKeys) {
    fill();
    sql("UPDATE charts SET client_id = '' WHERE name = '李四'");
    const auto json = parsed(store::export_backup());
    std::vector<std::string> keys;
    for (const auto& r : json["records"]) {
        keys.push_back(r["client_id"]);
        EXPECT_EQ(keys.back().size(), 32u) << r["name"];
    }
    // 李四's key, made by the export, is the one the history keeps.
    for (const auto& r : snapshot().records) {
        if (r.name == "李四") {
            EXPECT_NE(std::find(keys.begin(), keys.end(), r.client_id), keys.end());
        }
    }
    wipe();
    // Someone else holds the first record's key.
    save("别人", "1970-01-01");
    sql("UPDATE charts SET client_id = '" + keys[0] + "'");
    EXPECT_EQ(store::import_backup(json.dump()).added, 8);
    const Snapshot after = snapshot();
    int kept = 0;
    for (const auto& r : after.records) {
        if (r.name == "别人") continue;
        kept += std::find(keys.begin(), keys.end(), r.client_id) != keys.end();
        EXPECT_EQ(r.client_id.size(), 32u);
    }
    EXPECT_EQ(kept, 7);
}

namespace {

// A backup file of the given records, each {name, params} and the rest as an
// export writes them.
std::string backup_of(const std::vector<std::pair<std::string, nlohmann::ordered_json>>& records) {
    nlohmann::ordered_json file = {{"format", "ziwei-history"}, {"version", 1}, {"exported_at", "2024-05-01 08:30:00"}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [name, params] : records)
        list.push_back({{"name", name},
                        {"category", ""},
                        {"note", ""},
                        {"params", params},
                        {"created_at", "2024-05-01 08:30:00"},
                        {"updated_at", "2024-05-01 08:30:00"},
                        {"client_id", ""},
                        {"signature", ""},
                        {"document", "{}"}});
    file["count"] = list.size();
    file["records"] = std::move(list);
    return file.dump();
}

}  // namespace

// An import keeps only what a save would: a value a cast would quietly
// replace is refused, naming its parameter.
TEST_F(BackupTest, AnImportRefusesWhatASaveRefuses) {
    using J = nlohmann::ordered_json;
    const store::ImportResult result = store::import_backup(backup_of({
        {"甲", J{{"date", "1990-06-04"}, {"gender", "<img src=x onerror=alert(1)>"}}},
        {"乙", J{{"date", "1990-06-04"}, {"calendar", "lunr"}}},
        {"丙", J{{"date", "1990-06-04"}, {"leap", "7"}}},
        {"丁", J{{"date", "1990-06-04"}, {"longitude", "12O"}}},
        {"戊", J{{"time", "04:55"}}},
        {std::string(101 * 3, 'n'), J{{"date", "1990-06-04"}}},
        {"己", J{{"date", "1990-06-04"}, {"gender", "female"}, {"longitude", "116.4"}}},
    }));
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.refused, 6);
    EXPECT_EQ(result.reasons,
              (std::vector<std::string>{
                  "第 1 条（甲）：性别（gender）不正确：<img src=x onerror=alert(1)>（应为 male 或 female）",
                  "第 2 条（乙）：历法（calendar）不正确：lunr（应为 solar 或 lunar）",
                  "第 3 条（丙）：闰月（leap）不正确：7（应为 0 或 1）",
                  "第 4 条（丁）：经度（longitude）应为数字：12O",
                  "第 5 条（戊）：出生日期不能为空",
                  "第 6 条（" + std::string(303, 'n') + "）：姓名（name）最多 100 个字，这段有 303 个字",
              }));
    EXPECT_EQ(store::count_charts(), 1);
}

// An empty value in a backup is no value, as in a form: the record is the
// birth without it, in its columns, its cast and its signature alike.
TEST_F(BackupTest, AnEmptyValueIsNoValue) {
    using J = nlohmann::ordered_json;
    const store::ImportResult result = store::import_backup(
        backup_of({{"甲", J{{"date", "1990-06-04"}, {"gender", ""}, {"calendar", ""}}}}));
    ASSERT_EQ(result.added, 1) << store::import_summary(result);
    const auto record = store::get_chart(store::list_charts(-1).front().id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->gender, "male");
    EXPECT_EQ(record->calendar, "solar");
    EXPECT_EQ(record->signature, "|1990-06-04||||");
    EXPECT_EQ(parsed(record->chart_json)["meta"]["gender"], "male");
}

// A record an older program saved with a value the save refuses now stays
// as it is, and its export, imported again, is found present.
TEST_F(BackupTest, ARecordSavedBeforeTheStricterReadingIsStillPresent) {
    save_request(named(params({{"date", "1990-06-04"}, {"gender", "Female"}, {"longitude", "abc"}}), "甲"));
    const std::string file = store::export_backup();
    const store::ImportResult again = store::import_backup(file);
    EXPECT_EQ(again.present, 1) << store::import_summary(again);
    EXPECT_EQ(again.refused, 0);
    wipe();
    const store::ImportResult fresh = store::import_backup(file);
    EXPECT_EQ(fresh.added, 0);
    ASSERT_EQ(fresh.reasons.size(), 1u);
    EXPECT_EQ(fresh.reasons[0], "第 1 条（甲）：性别（gender）不正确：Female（应为 male 或 female）");
}

// Values that hold the signature's separator could sign another birth
// alike; such a record is refused, never taken for the one the history holds.
TEST_F(BackupTest, ABirthThatWouldShareAnotherOnesSignatureIsRefused) {
    save_request(named(params({{"date", "1990-06-04"}, {"longitude", "120"}, {"tz", "Asia/Shanghai"}}), "甲"));
    save_request(named(params({{"date", "1990-06-05"}, {"gender", "male|x"}, {"longitude", "120"}}), "乙"));
    using J = nlohmann::ordered_json;
    const store::ImportResult result = store::import_backup(backup_of({
        {"甲", J{{"date", "1990-06-04"}, {"longitude", "120|Asia/Shanghai"}}},
        {"乙", J{{"date", "1990-06-05"}, {"gender", "male"}, {"longitude", "x|120"}}},
    }));
    EXPECT_EQ(store::list_charts(-1).size(), 2u);
    EXPECT_EQ(result.present, 0);
    EXPECT_EQ(result.refused, 2);
    EXPECT_EQ(result.reasons, (std::vector<std::string>{"第 1 条（甲）：经度（longitude）应为数字：120|Asia/Shanghai",
                                                        "第 2 条（乙）：经度（longitude）应为数字：x|120"}));
}

TEST_F(BackupTest, ASelectionExportsItsRecordsAloneAndImportsBackAsTheyWere) {
    fill();
    const Snapshot before = snapshot();
    std::vector<std::int64_t> ids;
    Snapshot kept;
    for (const auto& summary : store::list_charts(-1)) {
        if (summary.name != "张三" && summary.name != "小双") continue;
        ids.push_back(summary.id);
    }
    ASSERT_EQ(ids.size(), 2u);
    for (std::size_t i = 0; i < before.records.size(); ++i)
        if (before.records[i].name == "张三" || before.records[i].name == "小双") {
            kept.records.push_back(before.records[i]);
            kept.notes.push_back(before.notes[i]);
        }
    // Asked in another order, with an id of no record among them.
    const auto file = parsed(store::export_backup({ids[1], 999999, ids[0]}));
    ASSERT_EQ(file["count"], 2);
    EXPECT_EQ(file["records"][0]["name"], kept.records[0].name);
    EXPECT_EQ(file["records"][1]["name"], kept.records[1].name);
    EXPECT_EQ(parsed(store::export_backup(std::vector<std::int64_t>{}))["count"], 0);

    wipe();
    const auto result = store::import_backup(file.dump());
    EXPECT_EQ(result.added, 2);
    Snapshot after = snapshot();
    after.categories.clear();
    EXPECT_EQ(after, kept);
}

namespace {

// What the counts and the search index of a history hold, ids left out, and
// what searches of each kind find in it.
struct Indexed {
    std::vector<std::vector<std::string>> counts, search, found;
    std::int64_t pending = 0;
    bool operator==(const Indexed&) const = default;
};

std::vector<std::vector<std::string>> rows(SQLite::Database& db, const std::string& query) {
    std::vector<std::vector<std::string>> out;
    SQLite::Statement q(db, query);
    while (q.executeStep()) {
        std::vector<std::string> row;
        for (int c = 0; c < q.getColumnCount(); ++c) row.push_back(q.getColumn(c).getString());
        out.push_back(std::move(row));
    }
    return out;
}

Indexed indexed(const fs::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    Indexed s;
    s.counts = rows(db, "SELECT category, n FROM chart_counts WHERE n <> 0 ORDER BY category");
    s.search = rows(db,
                    "SELECT c.name, c.signature, s.name, s.city, s.note, s.category, s.birth "
                    "FROM chart_search s LEFT JOIN charts c ON c.id = s.rowid ORDER BY 1, 2");
    s.pending = db.execAndGet("SELECT COUNT(*) FROM search_pending").getInt64();
    // A name in either script, a place, a word of a note, a category, a date,
    // a double hour, and two words at once.
    for (const char* find : {"张", "張三", "温哥华", "第二行", "双胞胎", "朋友", "客户", "1988", "晚子", "大 双"}) {
        store::ListQuery query;
        query.find = find;
        query.limit = -1;
        const store::ListPage page = store::list_page(query);
        std::vector<std::string> names = {find, std::to_string(page.matched)};
        for (const auto& row : page.rows) names.push_back(row.name);
        s.found.push_back(std::move(names));
    }
    return s;
}

}  // namespace

// A history imported from its backup into an empty file is the history it
// came from in all that the list reads besides the rows: the counts, the
// search index row for row and what each search finds.
TEST_F(BackupTest, AnImportedHistoryCountsAndSearchesAsTheOneItCameFrom) {
    fill();
    const Snapshot before = snapshot();
    const Indexed saved = indexed(db_file());
    ASSERT_EQ(saved.search.size(), 8u);
    ASSERT_EQ(saved.found[0], (std::vector<std::string>{"张", "1", "张三"}));
    ASSERT_EQ(saved.found[1], (std::vector<std::string>{"張三", "1", "张三"}));
    const std::string file = store::export_backup();

    const fs::path other = dir_ / "imported.db";
    store::detail::use_database(other);
    std::istringstream in(file);
    EXPECT_EQ(store::import_backup_file(in), (store::ImportResult{std::nullopt, 8, 0, 0, 0, {}}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(indexed(other), saved);
}
