// Chart records on a real SQLite file: schema and migration, saving with
// deduplication, listing and searching, records, cross-device keys, cloud
// payloads, deleting, concurrency and the data-directory choice.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/history_json.hpp"
#include "app/platform/data_dir.hpp"
#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::UnorderedElementsAreArray;
using ziwei::app::chart_json_text;
using ziwei::app::payload_json;
using ziwei::app::record_json;
using ziwei::app::summary_json;

namespace {

// Order matters: this is compared as a list with the table's columns and with a record's columns.
// A new column must be added at the place where a fresh table has it.
const std::vector<std::string> NEW_COLUMNS = {
    "id",         "created_at", "updated_at", "name",      "category",   "gender",      "calendar",
    "birth_date", "birth_time", "leap",       "longitude", "city",       "school",      "signature",
    "solar_text", "solar_time", "lunar_text", "hour_zhi",  "zi_kind",    "ming_branch", "ju",
    "year_gz",    "month_gz",   "day_gz",     "hour_gz",   "chart_json", "client_id"};

// The columns without signature, chart_json and client_id, followed by the two derived members
// name_n and lunar_words. Order is compared as well.
const std::vector<std::string> SUMMARY_KEYS = {
    "id",         "created_at", "updated_at", "name",      "category",    "gender", "calendar",
    "birth_date", "birth_time", "leap",       "longitude", "city",        "school", "solar_text",
    "solar_time", "lunar_text", "hour_zhi",   "zi_kind",   "ming_branch", "ju",     "year_gz",
    "month_gz",   "day_gz",     "hour_gz",    "name_n",    "lunar_words"};

// Gives the members in the order the object holds them. Comparing with lists that are not
// alphabetical depends on Json keeping insertion order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::vector<std::string> columns_of(SQLite::Database& db, const char* table = "charts") {
    std::vector<std::string> names;
    SQLite::Statement q(db, std::string("PRAGMA table_info(") + table + ")");
    while (q.executeStep()) names.push_back(q.getColumn("name").getString());
    return names;
}

// Reads every index on charts, so one left over from an older schema shows up as well as a missing
// one. The integer primary key adds none of its own.
std::set<std::string> chart_indexes(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'charts'");
    while (q.executeStep()) names.insert(q.getColumn(0).getString());
    return names;
}

// The record's columns by name, in the order it holds them.
std::vector<std::string> column_names(const store::StoredRecord& record) {
    // Works on the record's own column list, so a migrated file gives its physical order and not
    // that of NEW_COLUMNS.
    std::vector<std::string> names;
    for (store::Column c : record.columns) names.emplace_back(store::column_name(c));
    return names;
}

// Keeps order and repeated names, so a caller can check the sequence with ElementsAre or ignore it
// with an unordered matcher.
std::vector<std::string> names_of(const std::vector<store::ChartSummary>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    return names;
}

// Plain pairs compare and print without operators on the store's type, and they keep the order in
// which the store lists the categories.
std::vector<std::pair<std::string, std::int64_t>> categories_of(const std::vector<store::CategoryCount>& list) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& item : list) out.emplace_back(item.category, item.n);
    return out;
}

// A version 4 UUID without dashes: 12 + 1 + 3 + 1 + 15 = 32 lowercase hex digits, with 4 in place
// 13 and one of 8, 9, a or b in place 17. The whole string must match.
bool is_client_key(const std::string& key) {
    static const std::regex v4("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    return std::regex_match(key, v4);
}

// The look-ups (signature, name, cross-device key) and the list's orders,
// each on its own and within a category.
const std::set<std::string> CHART_INDEXES = {"idx_charts_sig",     "idx_charts_name",        "idx_charts_client",
                                             "idx_charts_changed", "idx_charts_cat_changed", "idx_charts_cat_name",
                                             "idx_charts_born",    "idx_charts_cat_born"};

}  // namespace

// ---------------------------------------------------------------- schema

TEST_F(StoreTest, NewDatabaseHasTheCurrentSchemaAndOnlyItsIndexes) {
    EXPECT_FALSE(fs::exists(db_file()));  // nothing before the first operation
    // Even a plain count is an operation that creates the file and lays the schema, which the next
    // lines then read through a connection of their own.
    EXPECT_EQ(store::count_charts(), 0);
    ASSERT_TRUE(fs::exists(db_file()));
    auto db = raw();
    EXPECT_EQ(columns_of(db), NEW_COLUMNS);
    EXPECT_EQ(chart_indexes(db), CHART_INDEXES);
    // The list is given in full, so a column added to categories needs a change here too.
    EXPECT_EQ(columns_of(db, "categories"), (std::vector<std::string>{"id", "name", "created_at", "updated_at"}));
}

TEST_F(StoreTest, InitialisingACurrentDatabaseAgainChangesNothing) {
    const auto id = save("甲", "1990-05-12", "家人");
    // Takes schema and rows as one text, so a rebuilt index with other SQL, an altered column or a
    // touched timestamp all show as a difference. The connection closes at the end of each call.
    auto dump = [&] {
        auto db = raw();
        std::string out;
        // coalesce is needed because the sql column is NULL for indexes SQLite makes itself, and
        // joining NULL would turn the whole line into NULL.
        SQLite::Statement s(db, "SELECT type || name || coalesce(sql, '') FROM sqlite_master ORDER BY name");
        while (s.executeStep()) out += s.getColumn(0).getString() + "\n";
        SQLite::Statement r(db, "SELECT * FROM charts");
        while (r.executeStep())
            for (int i = 0; i < r.getColumnCount(); ++i) out += r.getColumn(i).getString() + "|";
        SQLite::Statement c(db, "SELECT * FROM categories");
        while (c.executeStep())
            for (int i = 0; i < c.getColumnCount(); ++i) out += c.getColumn(i).getString() + "|";
        return out;
    };
    const std::string before = dump();
    store::detail::use_database(db_file());  // forget the check: the next call initialises again
    // Called outright, so that the comparison covers initialisation alone and not some other
    // operation that came with it.
    store::detail::init_db();
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(store::get_chart(id).has_value());
}

// Databases written by older versions: the missing columns are added at the
// end in migration order, rows stay intact, used categories get registered.
struct OldSchemaCase {
    const char* label;
    // Decides whether the old table has the column, whether the inserted rows name it, and which
    // categories are expected afterwards.
    bool has_category;
    // In the order in which the migration adds them, because the test appends this list to the old
    // columns and compares the sequence.
    std::vector<std::string> added;  // columns expected after the old ones
};

// Joins the temporary store of StoreTest with the parameter, so each schema version starts from a
// database file of its own.
class StoreMigration : public StoreTest, public ::testing::WithParamInterface<OldSchemaCase> {};

TEST_P(StoreMigration, OldDatabaseIsMigratedInPlaceWithRowsIntact) {
    const auto& c = GetParam();
    {
        // The block ends this connection before the store opens the file, so the store meets a
        // finished old database.
        auto db = raw();
        std::string table =
            "CREATE TABLE charts (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL, "
            "updated_at TEXT NOT NULL, name TEXT NOT NULL DEFAULT ''";
        // The column belongs right after name, as in the current schema. Without it the migration
        // has to add category at the end, so the two versions end with different column orders.
        if (c.has_category) table += ", category TEXT NOT NULL DEFAULT ''";
        table +=
            ", gender TEXT NOT NULL DEFAULT 'male', calendar TEXT NOT NULL DEFAULT 'solar', "
            "birth_date TEXT NOT NULL DEFAULT '', birth_time TEXT NOT NULL DEFAULT '', "
            "leap INTEGER NOT NULL DEFAULT 0, longitude REAL NOT NULL DEFAULT 120, "
            "school TEXT NOT NULL DEFAULT 'hengyao', signature TEXT NOT NULL DEFAULT '', "
            "solar_text TEXT NOT NULL DEFAULT '', solar_time TEXT NOT NULL DEFAULT '', "
            "lunar_text TEXT NOT NULL DEFAULT '', hour_zhi TEXT NOT NULL DEFAULT '', "
            "zi_kind TEXT NOT NULL DEFAULT '', ming_branch TEXT NOT NULL DEFAULT '', ju INTEGER, "
            "year_gz TEXT NOT NULL DEFAULT '', month_gz TEXT NOT NULL DEFAULT '', "
            "day_gz TEXT NOT NULL DEFAULT '', hour_gz TEXT NOT NULL DEFAULT '', "
            "chart_json TEXT NOT NULL)";
        db.exec(table);
        // This index is not in CHART_INDEXES, so the later equality check passes only when the
        // migration has removed it.
        db.exec("CREATE INDEX idx_charts_updated ON charts(updated_at DESC)");
        // A full row with values that differ from the defaults: leap 1, longitude 113.5 and ju 3.
        // A migration that rebuilt the row from defaults would be noticed.
        db.exec(std::string("INSERT INTO charts (created_at, updated_at, name, ") +
                (c.has_category ? "category, " : "") +
                "birth_date, leap, longitude, signature, ju, chart_json) VALUES "
                "('2020-01-02 03:04:05', '2020-01-02 03:04:05', '旧甲', " +
                (c.has_category ? "'家人', " : "") +
                "'1980-1-2', 1, 113.5, 'solar|1980-1-2|10:00|1|male|113.5', 3, '{\"meta\": {}}')");
        // A sparse row: ju stays NULL and chart_json is no JSON, so the migration and the reading
        // must cope with both.
        db.exec(std::string("INSERT INTO charts (created_at, updated_at, name, ") +
                (c.has_category ? "category, " : "") +
                "chart_json) VALUES ('2020-01-03 00:00:00', '2020-01-03 00:00:00', '旧乙', " +
                (c.has_category ? "'', " : "") + "'not json')");
    }
    std::vector<std::string> old_columns;
    {
        auto db = raw();
        // Read from the file, not repeated by hand, so the expectation follows the table text
        // above.
        old_columns = columns_of(db);
    }

    auto listed = store::list_charts(-1);  // first operation: initialises
    ASSERT_EQ(listed.size(), 2u);

    auto db = raw();
    // Added columns follow the old ones, so a migrated table does not have the order of
    // NEW_COLUMNS and code must not read columns by a fixed position.
    auto expected = old_columns;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(columns_of(db), expected);
    EXPECT_EQ(chart_indexes(db), CHART_INDEXES);

    auto first = store::get_chart(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "旧甲");
    EXPECT_EQ(first->created_at, "2020-01-02 03:04:05");
    EXPECT_EQ(first->birth_date, "1980-1-2");
    EXPECT_EQ(first->leap, 1);
    EXPECT_EQ(first->longitude, 113.5);
    EXPECT_EQ(first->ju, 3);
    EXPECT_EQ(first->client_id, "");
    EXPECT_EQ(first->city, "");
    // An added category column starts empty for the old rows; one that was already there keeps its
    // value.
    EXPECT_EQ(first->category, c.has_category ? "家人" : "");
    EXPECT_EQ(first->chart_json, R"({"meta": {}})");
    EXPECT_EQ(record_json(*first)["chart"], Json::parse(R"({"meta": {}})"));
    // The record reads back in the file's own column order, and is shown in
    // it with the chart last.
    EXPECT_EQ(column_names(*first), expected);
    auto physical = expected;
    // The JSON form leaves out the raw text column and shows the document as "chart" at the end,
    // whatever the column's place in the table. chart_json must be present here, as erasing the
    // end iterator is undefined.
    physical.erase(std::find(physical.begin(), physical.end(), "chart_json"));
    physical.push_back("chart");
    EXPECT_EQ(keys_of(record_json(*first)), physical);

    auto second = store::get_chart(2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ju.has_value());  // the old row has none
    // The text comes back byte for byte even though it does not parse; only the JSON view turns it
    // into null.
    EXPECT_EQ(second->chart_json, "not json");
    EXPECT_TRUE(record_json(*second)["chart"].is_null());

    auto categories = categories_of(store::list_categories());
    // With the column, the used name 家人 gets registered and the row without one counts under the
    // empty name, listed last. Without the column both rows count there.
    if (c.has_category)
        EXPECT_THAT(categories, ElementsAre(std::pair<std::string, std::int64_t>{"家人", 1},
                                            std::pair<std::string, std::int64_t>{"", 1}));
    else EXPECT_THAT(categories, ElementsAre(std::pair<std::string, std::int64_t>{"", 2}));

    // The migrated store keeps working: the old signature still deduplicates.
    auto p = params({{"calendar", "solar"},
                     {"date", "1980-1-2"},
                     {"time", "10:00"},
                     {"leap", "1"},
                     {"gender", "male"},
                     {"longitude", "113.5"}});
    // The request's signature is solar|1980-1-2|10:00|1|male|113.5, the text stored in the first
    // old row, so the save refreshes record 1 and the count stays at two.
    EXPECT_EQ(save_request(named(p, "新名")).id, 1);
    EXPECT_EQ(store::count_charts(), 2);
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ between the cases.
INSTANTIATE_TEST_SUITE_P(Versions, StoreMigration,
                         ::testing::Values(OldSchemaCase{"without_category", false, {"category", "client_id", "city"}},
                                           OldSchemaCase{"with_category", true, {"client_id", "city"}}),
                         [](const auto& tested) { return std::string(tested.param.label); });

// ---------------------------------------------------------------- saving

TEST_F(StoreTest, RecordHoldsEveryColumnInOrderAndTheParsedDocument) {
    // All inputs are given outright, so every expected value below can be traced to a line here or
    // to the chart's own document.
    auto p = params({{"calendar", "solar"},
                     {"date", "1990-05-12"},
                     {"time", "08:30"},
                     {"leap", "0"},
                     {"gender", "male"},
                     {"longitude", "120"},
                     {"category", "家人"},
                     {"name", "王小明"},
                     {"city", "杭州"}});
    const auto saved = save_request(p);
    // The first id in an empty store, which the direct query at the end of the test uses.
    EXPECT_EQ(saved.id, 1);
    auto rec = store::get_chart(saved.id);
    ASSERT_TRUE(rec);
    EXPECT_EQ(column_names(*rec), NEW_COLUMNS);
    auto expected_keys = NEW_COLUMNS;
    // Same rule as for migrated files: the raw text column gives way to "chart", which stands
    // last, after client_id.
    expected_keys.erase(std::find(expected_keys.begin(), expected_keys.end(), "chart_json"));
    expected_keys.push_back("chart");
    const Json shown = record_json(*rec);
    EXPECT_EQ(keys_of(shown), expected_keys);

    const store::StoredRecord& r = *rec;
    // A reference into saved.document, so saved has to stay alive and unchanged while meta is in
    // use.
    const Json& meta = saved.document["meta"];
    EXPECT_TRUE(std::regex_match(r.created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // A first save writes one moment to both columns; they may part only when the record is
    // refreshed.
    EXPECT_EQ(r.created_at, r.updated_at);
    EXPECT_EQ(r.name, "王小明");
    EXPECT_EQ(r.category, "家人");
    EXPECT_EQ(r.gender, "male");
    EXPECT_EQ(r.calendar, "solar");
    EXPECT_EQ(r.birth_date, "1990-05-12");
    EXPECT_EQ(r.birth_time, "08:30");
    EXPECT_EQ(r.leap, 0);
    EXPECT_EQ(r.longitude, 120.0);
    // The value must be shown as 120.0. Written as an integer it would still compare equal, so the
    // number's kind is checked separately.
    EXPECT_TRUE(shown["longitude"].is_number_float());
    EXPECT_EQ(r.city, "杭州");
    EXPECT_EQ(r.school, "hengyao");
    // Calendar, date, time, leap, gender and longitude joined by bars, as text from the request.
    // Name, city and category are given above but do not appear.
    EXPECT_EQ(r.signature, "solar|1990-05-12|08:30|0|male|120");
    EXPECT_EQ(r.solar_text, "1990-05-12 08:30");
    EXPECT_EQ(r.lunar_text, "1990-4-18");  // 庚午年四月十八
    EXPECT_EQ(r.hour_zhi, "辰");
    EXPECT_EQ(r.year_gz, "庚午");
    // Every summary column is the same fact the document shows.
    EXPECT_EQ(r.solar_time, meta["solar_time"].get<std::string>());
    // These columns are copies for the list, taken out of meta. They are compared with the
    // document and not with literals, so the test does not depend on how a chart is worked out.
    EXPECT_EQ(r.zi_kind, meta["zi_kind"].get<std::string>());
    EXPECT_EQ(r.ming_branch, meta["ming_branch"].get<std::string>());
    EXPECT_EQ(r.ju, meta["ju"].get<std::int64_t>());
    EXPECT_EQ(r.month_gz, meta["four_pillars"]["month"].get<std::string>());
    EXPECT_EQ(r.day_gz, meta["four_pillars"]["day"].get<std::string>());
    EXPECT_EQ(r.hour_gz, meta["four_pillars"]["hour"].get<std::string>());
    EXPECT_TRUE(is_client_key(r.client_id)) << r.client_id;
    EXPECT_EQ(Json::parse(r.chart_json), saved.document);
    EXPECT_EQ(shown["chart"], saved.document);
    // Member order of the stored document survives the round trip.
    EXPECT_EQ(keys_of(shown["chart"]["meta"]), keys_of(meta));

    // The stored text is the program's JSON form: non-ASCII as it is.
    auto db = raw();
    SQLite::Statement q(db, "SELECT chart_json FROM charts WHERE id = 1");
    ASSERT_TRUE(q.executeStep());
    // The pattern also fixes the blank after the colon, so a change to a compact form of the
    // stored text fails here.
    EXPECT_NE(q.getColumn(0).getString().find("\"name\": \"王小明\""), std::string::npos);
}

// One save per case; the named column must hold the expected value.
struct RowCase {
    const char* label;
    // Edits the common request before the save. Parameters it leaves alone keep their common
    // values, so the checked column depends on this one change.
    std::function<void(ParamMap&)> change;
    ::testing::Matcher<const store::StoredRecord&> column;
};

// A store for each case; no case can be deduplicated into the record of another.
class StoreRowValues : public StoreTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(StoreRowValues, ColumnTakesItsValueFromTheRequestOrTheChart) {
    const auto& c = GetParam();
    auto p = params(
        {{"calendar", "solar"}, {"date", "1990-05-12"}, {"time", "08:30"}, {"gender", "male"}, {"longitude", "120"}});
    // Must run before the save, since the request is built anew for each case and is not read
    // again afterwards.
    c.change(p);
    const auto saved = save_request(p);
    auto rec = store::get_chart(saved.id);
    ASSERT_TRUE(rec);
    EXPECT_THAT(*rec, c.column);
    EXPECT_EQ(Json::parse(rec->chart_json), saved.document);  // the document itself is kept as written
}

using store::StoredRecord;

// The cases show two kinds of column. Some keep the request's text, as calendar keeps "LUNAR";
// others hold the resolved value, as the unknown school "bogus" becomes "hengyao" and a missing
// date becomes 2000-01-01. Field's first argument only names the column in a failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRowValues,
    ::testing::Values(
        // leap is 1 exactly when the request's month counts as a leap month.
        RowCase{"leap_1", [](ParamMap& p) { p["leap"] = {"1"}; }, Field("leap", &StoredRecord::leap, 1)},
        RowCase{"leap_True", [](ParamMap& p) { p["leap"] = {"True"}; }, Field("leap", &StoredRecord::leap, 0)},
        RowCase{"leap_true", [](ParamMap& p) { p["leap"] = {"true"}; }, Field("leap", &StoredRecord::leap, 0)},
        RowCase{"leap_yes", [](ParamMap& p) { p["leap"] = {"yes"}; }, Field("leap", &StoredRecord::leap, 0)},
        RowCase{"leap_missing", [](ParamMap& p) { p.erase("leap"); }, Field("leap", &StoredRecord::leap, 0)},
        // longitude is the one the chart was cast with.
        RowCase{"longitude_zero", [](ParamMap& p) { p["longitude"] = {"0"}; },
                Field("longitude", &StoredRecord::longitude, 0.0)},
        RowCase{"longitude_text", [](ParamMap& p) { p["longitude"] = {"东经"}; },
                Field("longitude", &StoredRecord::longitude, 120.0)},
        RowCase{"longitude_blanks", [](ParamMap& p) { p["longitude"] = {" 100.25 "}; },
                Field("longitude", &StoredRecord::longitude, 100.25)},
        RowCase{"longitude_given", [](ParamMap& p) { p["longitude"] = {"87.6"}; },
                Field("longitude", &StoredRecord::longitude, 87.6)},
        RowCase{"time_missing", [](ParamMap& p) { p.erase("time"); },
                Field("birth_time", &StoredRecord::birth_time, "")},
        RowCase{"signature_without_time", [](ParamMap& p) { p.erase("time"); },
                Field("signature", &StoredRecord::signature, "solar|1990-05-12|||male|120")},
        RowCase{"date_missing", [](ParamMap& p) { p.erase("date"); },
                Field("birth_date", &StoredRecord::birth_date, "2000-01-01")},
        RowCase{"lunar_leap_month",
                [](ParamMap& p) {
                    // All three changes are needed: month 4 of lunar 2020 occurs twice, and leap =
                    // 1 picks the second one, which the text marks as 闰4.
                    p["calendar"] = {"lunar"};
                    p["date"] = {"2020-4-10"};
                    p["leap"] = {"1"};
                },
                Field("lunar_text", &StoredRecord::lunar_text, "2020-闰4-10")},
        RowCase{"name_missing", [](ParamMap& p) { p.erase("name"); }, Field("name", &StoredRecord::name, "")},
        RowCase{"gender_missing", [](ParamMap& p) { p.erase("gender"); },
                Field("gender", &StoredRecord::gender, "male")},
        RowCase{"calendar_as_received", [](ParamMap& p) { p["calendar"] = {"LUNAR"}; },
                Field("calendar", &StoredRecord::calendar, "LUNAR")},
        RowCase{"school_chosen", [](ParamMap& p) { p["bright"] = {"five"}; },
                Field("school", &StoredRecord::school, "five")},
        RowCase{"school_unknown", [](ParamMap& p) { p["bright"] = {"bogus"}; },
                Field("school", &StoredRecord::school, "hengyao")},
        RowCase{"category_trimmed_unicode", [](ParamMap& p) { p["category"] = {"\u3000\u00a0家人 \t"}; },
                Field("category", &StoredRecord::category, "家人")},
        RowCase{"category_blank", [](ParamMap& p) { p["category"] = {"\u3000"}; },
                Field("category", &StoredRecord::category, "")}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(StoreTest, SavingTheSameInputAgainRefreshesTheOneRecord) {
    // The six signature parameters are all given, so the later saves can change name and category
    // while the signature stays the same.
    auto p = params({{"calendar", "solar"},
                     {"date", "1990-05-12"},
                     {"time", "08:30"},
                     {"leap", "0"},
                     {"gender", "male"},
                     {"longitude", "120"},
                     {"category", "家人"}});
    const auto id = save_request(named(p, "甲")).id;
    // Times are kept to the second, so a refresh right after the first save could show no change.
    // Dating the record back makes the move of updated_at visible.
    sql("UPDATE charts SET updated_at = '2001-01-01 00:00:00', created_at = '2001-01-01 00:00:00'");
    const auto before = *store::get_chart(id);

    // Same six parameters, another name, no category: same record.
    auto again = named(p, "乙");
    // Takes the parameter out altogether, so the save has no category to apply and the check below
    // can tell keeping from overwriting.
    again.erase("category");
    const auto second = save_request(again);
    EXPECT_EQ(second.id, id);
    auto after = *store::get_chart(id);
    EXPECT_EQ(store::count_charts(), 1);
    EXPECT_EQ(after.created_at, "2001-01-01 00:00:00");
    // Comparing as text works because the format has a fixed width and runs from year to second.
    EXPECT_GT(after.updated_at, "2001-01-01 00:00:00");
    // The key identifies the record across devices, so a refresh must not make a new one.
    EXPECT_EQ(after.client_id, before.client_id);
    EXPECT_EQ(after.name, "乙");
    EXPECT_EQ(Json::parse(after.chart_json), second.document);
    EXPECT_EQ(after.category, "家人");  // an empty category keeps the old one

    // An explicit category moves it, and registers the new category.
    again["category"] = {"同事"};
    // The same signature again, so even with a new category the save returns the old id.
    EXPECT_EQ(save_request(again).id, id);
    EXPECT_EQ(store::get_chart(id)->category, "同事");
    auto cats = categories_of(store::list_categories());
    // Looks for the one pair and leaves the rest of the list open, so this check does not depend
    // on where 家人 stands after losing its record.
    EXPECT_NE(std::find(cats.begin(), cats.end(), std::pair<std::string, std::int64_t>{"同事", 1}), cats.end());
}

// Any difference in the six signature parameters as received makes a new record.
TEST_F(StoreTest, SignatureDifferencesMakeSeparateRecords) {
    // The first is the base and each other one differs from it in a single parameter. "120" and
    // "120.0" are the same number but different text, and so make two records.
    const std::vector<ParamMap> variants = {
        params({{"date", "1990-05-12"}, {"time", "08:30"}, {"longitude", "120"}}),
        params({{"date", "1990-05-12"}, {"time", "08:30"}, {"longitude", "120.0"}}),
        params({{"date", "1990-05-12"}, {"longitude", "120"}}),
        params({{"date", "1990-05-12"}, {"time", "08:30"}, {"longitude", "120"}, {"leap", "1"}}),
        params({{"date", "1990-05-12"}, {"time", "08:30"}, {"longitude", "120"}, {"gender", "female"}}),
        params({{"date", "1990-05-12"}, {"time", "08:30"}, {"longitude", "120"}, {"calendar", "lunar"}}),
    };
    std::set<std::int64_t> ids;
    // Names are all alike here, which shows that the name plays no part. One wrong match would
    // return an earlier id and leave the set short.
    for (const auto& p : variants) ids.insert(save_request(named(p, "甲")).id);
    EXPECT_EQ(ids.size(), variants.size());
    // Name, city, category and school are not part of it.
    auto p = variants[0];
    // Changes only parameters outside the signature, on a copy of the first variant.
    p["name"] = {"别名"};
    p["city"] = {"杭州"};
    p["category"] = {"家人"};
    p["bright"] = {"full"};
    // Ids grow and the set is sorted, so its first element belongs to variants[0], which was saved
    // first.
    EXPECT_EQ(save_request(p).id, *ids.begin());
    EXPECT_EQ(store::count_charts(), static_cast<std::int64_t>(variants.size()));
}

TEST_F(StoreTest, DeduplicatingSaveUpdatesTheNewestOfSeveralEqualSignatures) {
    auto p = params({{"date", "1990-05-12"}, {"time", "08:30"}});
    // Passing false turns deduplication off, the only way here to get two records with one
    // signature.
    const auto a = save_request(named(p, "一"), false).id;
    const auto b = save_request(named(p, "二"), false).id;
    ASSERT_NE(a, b);
    // Both rows may carry the same second, so the larger id has to count as the newer one.
    EXPECT_EQ(save_request(named(p, "三")).id, std::max(a, b));
    // The older duplicate must stay untouched: a refresh changes one row, not all rows with the
    // signature.
    EXPECT_EQ(store::get_chart(std::min(a, b))->name, "一");
    EXPECT_EQ(store::get_chart(std::max(a, b))->name, "三");
}

TEST_F(StoreTest, FailedSaveLeavesNeitherRowNorCategory) {
    // This save must come first, because the trigger needs the charts table and only an operation
    // of the store creates it.
    save("甲", "1990-01-01");
    // ABORT undoes only the failing statement. A category registered earlier in the same
    // transaction goes away only if the store rolls the transaction back.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON charts BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    EXPECT_THROW(save("乙", "1990-01-02", "新类"), std::runtime_error);
    EXPECT_EQ(store::count_charts(), 1);
    // A registered category is listed even with no records, so a leftover 新类 would appear here
    // with a count of 0.
    EXPECT_THAT(categories_of(store::list_categories()), ElementsAre(std::pair<std::string, std::int64_t>{"", 1}));
}

// A refresh the database refuses is rolled back whole: the earlier record
// keeps its values and the new category is not registered.
TEST_F(StoreTest, FailedRefreshLeavesTheRecordAndNoCategory) {
    // The same date is saved again below, so the second save finds this signature and takes the
    // update path.
    const auto id = save("甲", "1990-01-01");
    const auto before = *store::get_chart(id);
    // Only updates are refused, which aims the failure at the refresh; the test above covers the
    // insert.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON charts BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    EXPECT_THROW(save("乙", "1990-01-01", "新类"), std::runtime_error);
    // Compares the whole record, updated_at and document included, so a partial change is caught
    // too.
    EXPECT_EQ(*store::get_chart(id), before);
    EXPECT_THAT(categories_of(store::list_categories()), ElementsAre(std::pair<std::string, std::int64_t>{"", 1}));
}

// ---------------------------------------------------------------- listing

class StoreListing : public StoreTest {
protected:
    // Ids run from 1 to 6 in the order of the saves, and the tests below count on it: 2 is
    // O'Brien, 5 the second Alice and 6 the unnamed record. Insert new rows only at the end.
    void SetUp() override {
        StoreTest::SetUp();
        save("Alice", "1990-05-12", "家人");
        save("O'Brien", "1985-11-03");
        save("张三", "2001-05-10", "同事");
        save("a_b", "1975-01-01");
        save("Alice", "1990-05-13");
        save("", "1999-09-09");
        // One second for all: the order then falls to the id.
        sql("UPDATE charts SET updated_at = '2024-03-05 08:07:09'");
    }
};

struct KeywordCase {
    const char* label;
    const char* keyword;
    // Repeated names stand for separate records, so "Alice" twice means that both must be found.
    std::vector<std::string> names;
};

class StoreKeyword : public StoreListing, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(StoreKeyword, KeywordIsOnlyTextToMatchWithLikeWildcards) {
    const auto& c = GetParam();
    // The limit lies well above the six rows, so a missing name means no match and not a cut list.
    auto rows = store::list_charts(100, c.keyword);
    EXPECT_THAT(names_of(rows), UnorderedElementsAreArray(c.names));
    EXPECT_EQ(store::count_charts(), 6);  // nothing was dropped or changed
}

// Keywords match several columns. "5-1" finds 1990-05-12, 1990-05-13 and 2001-05-10 through month
// and day, and 1985-11-03 through the end of the year. "_lice" finds Alice, since an underscore
// stands for any one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreKeyword,
    ::testing::Values(KeywordCase{"percent_matches_all", "%", {"Alice", "O'Brien", "张三", "a_b", "Alice", ""}},
                      KeywordCase{"ascii_case_insensitive", "aLiCe", {"Alice", "Alice"}},
                      KeywordCase{"single_quote", "O'Brien", {"O'Brien"}},
                      KeywordCase{"sql_injection", "'; DROP TABLE charts; --", {}},
                      KeywordCase{"or_true", "' OR '1'='1", {}}, KeywordCase{"double_quote", "\" OR 1=1 --", {}},
                      KeywordCase{"underscore_wildcard", "_lice", {"Alice", "Alice"}},
                      KeywordCase{"underscore_literal_too", "a_b", {"a_b"}},
                      KeywordCase{"dates_and_texts", "5-1", {"Alice", "Alice", "张三", "O'Brien"}},
                      KeywordCase{"category_column", "家人", {"Alice"}}, KeywordCase{"chinese_name", "张", {"张三"}},
                      KeywordCase{"lunar_text", "1990-4-1", {"Alice", "Alice"}},  // 1990-4-18 and 1990-4-19
                      KeywordCase{"lunar_text_other_year", "1974-11", {"a_b"}}, KeywordCase{"no_match", "zzz", {}}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(StoreListing, CategoryFilterNoneAndExact) {
    // CAT_NONE asks for the records without a category, ids 6, 5, 4 and 2 in that order. It
    // differs from an empty keyword, which filters nothing.
    EXPECT_THAT(names_of(store::list_charts(100, "", std::string(store::CAT_NONE))),
                ElementsAre("", "Alice", "a_b", "O'Brien"));
    EXPECT_THAT(names_of(store::list_charts(100, "", std::string("家人"))), ElementsAre("Alice"));
    EXPECT_TRUE(store::list_charts(100, "", std::string("家人 ")).empty());  // exact, untrimmed
    // Keyword and category must both hold: the other Alice is in 家人 and drops out.
    EXPECT_THAT(names_of(store::list_charts(100, "alice", std::string(store::CAT_NONE))), ElementsAre("Alice"));
}

TEST_F(StoreListing, LimitAndOrder) {
    // Zero means no rows, while a negative limit means all of them; the two must not be mixed up.
    EXPECT_TRUE(store::list_charts(0).empty());
    EXPECT_EQ(store::list_charts(-1).size(), 6u);
    EXPECT_THAT(names_of(store::list_charts(2)), ElementsAre("", "Alice"));  // same second: id desc
    // "%" matches everything but sends the request through the keyword search, which must order
    // and cut the list in the same way.
    EXPECT_THAT(names_of(store::list_charts(2, "%")), ElementsAre("", "Alice"));
    // One second later than the rest, so record 2 moves to the front although its id is low. Time
    // decides first, then id.
    sql("UPDATE charts SET updated_at = '2024-03-05 08:07:10' WHERE id = 2");
    EXPECT_THAT(names_of(store::list_charts(2)), ElementsAre("O'Brien", ""));
    // The same order when a keyword or a category filter is given.
    EXPECT_THAT(names_of(store::list_charts(3, "1")), ElementsAre("O'Brien", "", "Alice"));
    EXPECT_THAT(names_of(store::list_charts(-1, "", std::string(store::CAT_NONE))),
                ElementsAre("O'Brien", "", "Alice", "a_b"));
}

TEST_F(StoreListing, SummaryMembersAndNameCounts) {
    // The filter leaves one Alice of two, which lets the count below show what it is taken over.
    auto rows = store::list_charts(100, "", std::string("家人"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(keys_of(summary_json(rows[0])), SUMMARY_KEYS);
    EXPECT_EQ(rows[0].name_n, 2);  // counted over the whole store, not the filtered list
    // Both Alice rows write to the same entry, so this relies on them carrying the same count.
    std::map<std::string, std::int64_t> counts;
    for (const auto& r : store::list_charts()) counts[r.name] = r.name_n;
    EXPECT_EQ(counts["Alice"], 2);
    EXPECT_EQ(counts[""], 1);
    EXPECT_EQ(counts["张三"], 1);
}

TEST_F(StoreListing, NameCountsOfThreeNamedAndOneUnnamed) {
    // Drops the rows of SetUp, so that only the names saved here are counted.
    store::clear_all();
    save("Bob", "1991-01-01");
    save("Bob", "1991-01-02");
    save("Bob", "1991-01-03", "x");
    save("", "1991-01-04");
    // The unnamed record is expected to count as 1, the three named Bob as 3 each.
    for (const auto& r : store::list_charts()) EXPECT_EQ(r.name_n, r.name == "Bob" ? 3 : 1);
    auto one = store::list_charts(100, "", std::string("x"));
    ASSERT_EQ(one.size(), 1u);
    // The category holds a single Bob, yet the count still takes in the two outside it.
    EXPECT_EQ(one[0].name_n, 3);
}

// ---------------------------------------------------------------- records and keys

TEST_F(StoreTest, MissingRecordsAreAbsentFalseOrZero) {
    // Absence is an ordinary answer: an empty optional, false, zero or an empty list, never an
    // exception.
    EXPECT_FALSE(store::get_chart(1));
    EXPECT_FALSE(store::get_chart(0));
    EXPECT_FALSE(store::cloud_payload(7));
    EXPECT_FALSE(store::delete_chart(7));
    EXPECT_EQ(store::clear_all(), 0);
    EXPECT_TRUE(store::all_cloud_payloads().empty());
    // A key for a missing record is fresh every time and stored nowhere.
    auto k1 = store::detail::client_id_of(42);
    // Asked a second time for the same id, since only a repeated call can show that no key was
    // remembered.
    auto k2 = store::detail::client_id_of(42);
    EXPECT_TRUE(is_client_key(k1));
    EXPECT_NE(k1, k2);
    EXPECT_EQ(store::count_charts(), 0);
}

TEST_F(StoreTest, UnreadableStoredDocumentReadsBackAsNull) {
    const auto id = save("甲", "1990-01-01");
    // Damages the text behind the store's back; saving through the store could not produce it.
    sql("UPDATE charts SET chart_json = '{broken' WHERE id = " + std::to_string(id));
    auto rec = store::get_chart(id);
    ASSERT_TRUE(rec);
    // The raw text stays available, and the other columns are read as usual, so one bad document
    // does not cost the whole record.
    EXPECT_EQ(rec->chart_json, "{broken");
    EXPECT_TRUE(record_json(*rec)["chart"].is_null());
    EXPECT_EQ(rec->name, "甲");
}

TEST_F(StoreTest, CloudPayloadOfARecordWithoutKeyGetsOneAndKeepsIt) {
    const auto saved = save_request(params({{"date", "1990-01-01"}, {"name", "  "}}));
    const auto id = saved.id;
    // Puts the record in the state of a migrated one, whose added client_id column is empty.
    sql("UPDATE charts SET client_id = ''");
    auto first = store::cloud_payload(id);
    // The call does two things: it returns the payload and stores the new key in the record.
    ASSERT_TRUE(first);
    const Json shown = payload_json(*first);
    EXPECT_EQ(keys_of(shown), (std::vector<std::string>{"clientChartId", "title", "chartJson"}));
    EXPECT_EQ(first->title, "未命名");
    EXPECT_EQ(shown["title"], "未命名");
    const std::string key = first->client_chart_id;
    EXPECT_TRUE(is_client_key(key));
    EXPECT_EQ(shown["clientChartId"], key);
    EXPECT_EQ(first->record.client_id, "");  // read before the key was made
    // chartJson is a string that itself holds JSON, so it has to be parsed a second time.
    Json inner = Json::parse(shown["chartJson"].get<std::string>());
    EXPECT_EQ(inner["client_id"], "");
    EXPECT_EQ(inner["chart"], saved.document);
    store::StoredRecord current = *store::get_chart(id);
    EXPECT_EQ(current.client_id, key);
    // Blanking the key takes away the only permitted difference. The comparison then also shows
    // that making a key did not move updated_at.
    current.client_id = "";
    EXPECT_EQ(first->record, current);  // the whole record, as it was read
    EXPECT_EQ(inner, record_json(current));

    // The key is now in the row before it is read, so this time the record inside the payload
    // carries it as well.
    auto second = store::cloud_payload(id);
    EXPECT_EQ(second->client_chart_id, key);
    EXPECT_EQ(second->record.client_id, key);
    EXPECT_EQ(Json::parse(chart_json_text(*second))["client_id"], key);
    // Asking for the key directly must return the stored one, unlike the fresh keys given for a
    // missing record.
    EXPECT_EQ(store::detail::client_id_of(id), key);
}

TEST_F(StoreTest, CloudPayloadTitleIsTheTrimmedName) {
    // Starts with an ideographic space and ends with a plain one, so trimming must know more than
    // ASCII blanks.
    const auto id = save("\u3000李四 ", "1990-01-01");
    EXPECT_EQ(store::cloud_payload(id)->title, "李四");
    auto payload = *store::cloud_payload(id);
    Json inner = Json::parse(chart_json_text(payload));
    EXPECT_EQ(keys_of(inner), keys_of(record_json(*store::get_chart(id))));
}

TEST_F(StoreTest, AllCloudPayloadsNewestFirst) {
    const auto a = save("一", "1990-01-01");
    const auto b = save("二", "1990-01-02");
    const auto c = save("三", "1990-01-03");
    // All three get one time first, then the oldest id gets a later one. The expected order is
    // therefore 一 by time, then 三 before 二 by the higher id.
    sql("UPDATE charts SET updated_at = '2024-01-01 00:00:00'");
    sql("UPDATE charts SET updated_at = '2024-02-01 00:00:00' WHERE id = " + std::to_string(a));
    auto all = store::all_cloud_payloads();
    std::vector<std::string> titles;
    for (const auto& p : all) titles.push_back(p.title);
    EXPECT_THAT(titles, ElementsAre("一", "三", "二"));
    for (const auto& p : all) {
        // These records were saved with a key, so the payload's key, the record's key and the one
        // inside the text must agree.
        EXPECT_EQ(p.client_chart_id, p.record.client_id);
        Json rec = Json::parse(chart_json_text(p));
        EXPECT_EQ(p.client_chart_id, rec["client_id"]);
    }
    (void)b;
    (void)c;
}

TEST_F(StoreTest, DeletingAndClearingKeepIdsGoingAndCategoriesAlive) {
    const auto a = save("甲", "1990-01-01", "家人");
    const auto b = save("乙", "1990-01-02");
    EXPECT_EQ(a, 1);
    EXPECT_TRUE(store::delete_chart(b));
    // The second call finds nothing left and says so, which lets a caller tell a real deletion
    // from a repeated one.
    EXPECT_FALSE(store::delete_chart(b));
    // Returns the number of rows removed; record b is already gone, so only one is left to count.
    EXPECT_EQ(store::clear_all(), 1);
    EXPECT_EQ(store::count_charts(), 0);
    EXPECT_EQ(save("丙", "1990-01-03"), 3);  // never reused, not even after clearing
    // 家人 stays registered with no records after the clearing, while the empty name counts the new
    // record 丙.
    EXPECT_THAT(categories_of(store::list_categories()), ElementsAre(std::pair<std::string, std::int64_t>{"家人", 0},
                                                                     std::pair<std::string, std::int64_t>{"", 1}));
}

// ---------------------------------------------------------------- concurrency

TEST_F(StoreTest, EightThreadsSavingAtOnceLoseNothing) {
    constexpr int THREADS = 8, EACH = 25;
    // Sized before the threads start, and each thread appends only to its own inner list, so no
    // lock is needed.
    std::vector<std::vector<std::int64_t>> ids(THREADS);
    std::atomic<int> failures{0};
    // Holds the threads at the start until all of them exist; otherwise the first could finish
    // before the last begins and nothing would overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t)
        pool.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < EACH; ++i) {
                // An exception that leaves a thread's function ends the whole program, so it is
                // counted here and reported after the joins.
                try {
                    char date[32];
                    // The thread picks the year and i the month and day: t = 3 and i = 13 give
                    // 1953-02-14. Days stop at 25, valid in any month, and no two saves share a
                    // date, so none is deduplicated.
                    std::snprintf(date, sizeof date, "19%02d-%02d-%02d", 50 + t, 1 + i % 12, 1 + i);
                    // Odd threads also race to register the same category, while even ones save
                    // without any.
                    ids[t].push_back(
                        save("t" + std::to_string(t) + "-" + std::to_string(i), date, t % 2 ? "奇" : nullptr));
                } catch (...) {
                    ++failures;
                }
            }
        });
    go = true;
    // The lists may be read only after the joins, which end the writing.
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::int64_t> all;
    for (int t = 0; t < THREADS; ++t) {
        // Must stop the test on a short list, because the loop below indexes up to EACH.
        ASSERT_EQ(ids[t].size(), static_cast<std::size_t>(EACH));
        for (int i = 0; i < EACH; ++i) {
            all.insert(ids[t][i]);
            auto rec = store::get_chart(ids[t][i]);
            ASSERT_TRUE(rec);
            // The name ties each id to the save that got it, so ids swapped between threads are
            // caught, not only lost rows.
            EXPECT_EQ(rec->name, "t" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    // A set drops repeats, so 8 * 25 = 200 entries mean that no id was given twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(THREADS * EACH));
    EXPECT_EQ(store::count_charts(), THREADS * EACH);
}

TEST_F(StoreTest, AnOperationWaitsForAnotherProcessesLockInsteadOfFailing) {
    // Creates the file and schema first, so the later save has only the lock to wait for.
    save("甲", "1990-01-01");
    auto other = raw();
    // Keeps other connections from writing until the commit, as a second process would.
    other.exec("BEGIN EXCLUSIVE");
    // The commit must come from another thread, because this one is held up inside save. The
    // connection is left alone here until the join.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    std::int64_t id = 0;
    // An exception that got past this point would destroy a thread not yet joined, which ends the
    // program; catching it lets the join run.
    EXPECT_NO_THROW(id = save("乙", "1990-01-02"));
    release.join();
    EXPECT_EQ(id, 2);
}

// ---------------------------------------------------------------- data directory

namespace {

// Sets or clears environment variables for one test and puts them back after.
class EnvGuard {
public:
    explicit EnvGuard(std::map<std::string, std::optional<std::string>> values) {
        for (auto& [name, value] : values) {
            // The pointer belongs to the environment and may go stale once the variable is set, so
            // the value is copied before any change.
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            // The 1 asks for overwriting; without it a variable that already exists would keep its
            // old value.
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // Runs on every way out of the test, a failed ASSERT included. A variable that was unset
    // before is removed again, not left empty.
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt means the variable did not exist, which is different from an empty value.
    std::map<std::string, std::optional<std::string>> saved_;
};

bool probe_file_left_under(const fs::path& root) {
    // The error_code forms report a folder that cannot be read through ec and do not throw, so the
    // search ends with false.
    std::error_code ec;
    if (!fs::exists(root, ec)) return false;
    // Goes through all levels, since a file could be left in any folder that was tried or created
    // on the way.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == ".write_probe") return true;
    return false;
}

}  // namespace

TEST(StoreLocation, UsableDataDirCreatesFoldersAndLeavesNoFile) {
    const fs::path root = make_temp_dir();
    // Three missing levels at once, so the parents must be created along with the folder.
    EXPECT_TRUE(ziwei::app::usable_data_dir(root / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_empty(root / "a" / "b" / "c"));
    EXPECT_TRUE(ziwei::app::usable_data_dir(root / "a"));  // existing folder is fine
    // The unnamed stream closes at the end of the statement, so the file exists in full before the
    // next check.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(ziwei::app::usable_data_dir(root / "file"));            // a file in its place
    EXPECT_FALSE(ziwei::app::usable_data_dir(root / "file" / "below"));  // cannot be created
    fs::create_directories(root / "shut");
    // Read and search without write, so the folder exists and can be listed but takes no new file.
    fs::permissions(root / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not hold back the superuser, for whom the folder would count as writable,
    // so the check is skipped there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(ziwei::app::usable_data_dir(root / "shut"));  // not writable
    }
    // Gives the rights back before the tree is searched and removed.
    fs::permissions(root / "shut", fs::perms::owner_all);
    EXPECT_FALSE(probe_file_left_under(root));
    fs::remove_all(root);
}

struct DirCase {
    const char* label;
    // Makes the folder beside the executable impossible to create, which forces the choice to move
    // on.
    bool block_preferred;  // a file named "data" beside the executable
    // nullptr leaves the variable unset, so that unset and empty can be tested apart.
    const char* data_dir;  // ZIWEI_DATA_DIR, relative to the temp root ("" = set empty)
    const char* home;
    const char* expected;  // relative to the temp root
};

// Based on the plain GoogleTest class, because choosing a folder needs no open store.
class StoreDataDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(StoreDataDir, ChoosesTheFolderInOrder) {
    const auto& c = GetParam();
    const fs::path root = make_temp_dir();
    const fs::path exe_dir = root / "bin";
    fs::create_directories(exe_dir);
    // A regular file under the name of the wanted folder blocks it for any user, the superuser
    // too, unlike permission bits.
    if (c.block_preferred) std::ofstream(exe_dir / "data") << "not a folder";
    // Turns a case's text into a setting: nullptr to nullopt, "" to an empty string, and "home" to
    // that name under the temporary root.
    auto env_value = [&](const char* rel) -> std::optional<std::string> {
        if (rel == nullptr) return std::nullopt;
        if (*rel == '\0') return std::string();
        return (root / rel).string();
    };
    // XDG_DATA_HOME is cleared so that the machine's own setting cannot decide the result. The
    // guard must outlive the call below, which depends on these variables.
    EnvGuard env(
        {{"ZIWEI_DATA_DIR", env_value(c.data_dir)}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", env_value(c.home)}});
    const fs::path chosen = ziwei::app::data_dir_for(exe_dir);
    EXPECT_EQ(chosen, root / c.expected);
    // The chosen folder exists on return, so a caller can open a file in it at once.
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(probe_file_left_under(root));
    fs::remove_all(root);
}

// The cases give the order: a named folder wins even when data is blocked, then comes data beside
// the executable, then the user's folder. An empty name counts as none.
INSTANTIATE_TEST_SUITE_P(Cases, StoreDataDir,
                         ::testing::Values(DirCase{"named_outright", false, "portable/store", "home", "portable/store"},
                                           DirCase{"named_outright_even_when_blocked", true, "p", "home", "p"},
                                           DirCase{"empty_name_is_ignored", false, "", "home", "bin/data"},
                                           DirCase{"beside_the_executable", false, nullptr, "home", "bin/data"},
                                           DirCase{"user_data_folder_last", true, nullptr, "home",
                                                   "home/.local/share/紫微斗数"}),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST(StoreLocation, ResolvedPathIsChartsDbInTheNamedFolderAndCreatesNoDatabase) {
    const fs::path root = make_temp_dir();
    EnvGuard env({{"ZIWEI_DATA_DIR", (root / "d").string()}});
    // /nowhere stands for the executable's folder and must not matter, because the environment
    // names a folder outright.
    const fs::path path = ziwei::app::data_dir_for(fs::path("/nowhere")) / store::detail::DB_NAME;
    EXPECT_EQ(path, root / "d" / "charts.db");
    EXPECT_TRUE(fs::is_directory(root / "d"));
    // Working out the path creates the folder but not the file; that waits for the first
    // operation.
    EXPECT_FALSE(fs::exists(path));
    // Points the store at the path; the count that follows is the operation that creates the file.
    store::detail::use_database(path);
    EXPECT_EQ(store::detail::db_path(), path);
    EXPECT_EQ(store::count_charts(), 0);
    EXPECT_TRUE(fs::exists(path));
    fs::remove_all(root);
}
