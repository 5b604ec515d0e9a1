// Settings on a real SQLite file: a table of their own beside the charts,
// kept when the store is opened anew and laid again when it goes; and the
// casting rules a record was saved with, read back for the history list.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/api/history_json.hpp"
#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;
using ziwei::app::summary_json;

namespace {

using Changes = std::map<std::string, std::optional<std::string>>;

std::vector<std::string> schema_of(SQLite::Database& db, const char* table) {
    std::vector<std::string> lines;
    SQLite::Statement q(db, "SELECT name, sql FROM sqlite_master WHERE tbl_name = ? ORDER BY name");
    q.bind(1, table);
    while (q.executeStep()) lines.push_back(q.getColumn(0).getString() + ": " + q.getColumn(1).getString());
    return lines;
}

}  // namespace

TEST_F(StoreTest, SettingsAreKeptWhenTheFileIsOpenedAnew) {
    EXPECT_EQ(store::get_settings(), store::Settings{});
    const store::Settings saved = store::put_settings(
        {{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}, {"bright", "full"}});
    const store::Settings expected = {{"bright", "full"}, {"sihua", "zhongzhou"}, {"year_boundary", "lichun"}};
    EXPECT_EQ(saved, expected);
    // Another file, then this one again: what is read is what the file holds.
    store::detail::use_database(dir_ / "other.db");
    EXPECT_EQ(store::get_settings(), store::Settings{});
    store::detail::use_database(db_file());
    EXPECT_EQ(store::get_settings(), expected);
    // A value replaces the one kept; nullopt removes it; others stay.
    EXPECT_EQ(store::put_settings({{"year_boundary", std::nullopt}, {"sihua", "庚:太阳,武曲,天同,太阴"}}),
              (store::Settings{{"bright", "full"}, {"sihua", "庚:太阳,武曲,天同,太阴"}}));
    auto db = raw();
    SQLite::Statement q(db, "SELECT COUNT(*) FROM settings");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 2);
}

TEST_F(StoreTest, TheSettingsTableIsLaidAgainAndTheChartsTableStaysAsItWas) {
    save("甲", "1990-05-12");
    std::vector<std::string> charts_before;
    {
        auto db = raw();
        charts_before = schema_of(db, "charts");
    }
    store::put_settings({{"leap_rule", "split"}});
    // Another program drops the table: the next operation lays it again.
    sql("DROP TABLE settings");
    EXPECT_EQ(store::get_settings(), store::Settings{});
    EXPECT_EQ(store::put_settings({{"leap_rule", "same_month"}}), (store::Settings{{"leap_rule", "same_month"}}));
    auto db = raw();
    EXPECT_EQ(schema_of(db, "charts"), charts_before);
    EXPECT_EQ(schema_of(db, "settings").size(), 2u);  // the table and its key's index
}

// The history list says which rules a record was cast with when one is not
// the default, in the fixed order of the rules; a record cast with the
// defaults, named or not, says nothing.
TEST_F(StoreTest, TheListCarriesTheRulesARecordWasSavedWith) {
    const ParamMap birth = params({{"date", "2024-02-10"}, {"time", "23:30"}, {"longitude", "120"}});
    struct Case {
        std::vector<std::pair<const char*, const char*>> rules;
        std::vector<std::pair<std::string, std::string>> listed;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"year_boundary", "lunar_newyear"}, {"sihua", "quanshu"}}, {}},
        {{{"sihua", "zhongzhou"}, {"year_boundary", "lichun"}}, {{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}}},
        {{{"midnight_rule", "zi_chu"},
          {"leap_rule", "split"},
          {"solar_date", "true_solar"},
          {"sihua", "庚:太阳,武曲,天同,太阴"}},
         {{"midnight_rule", "zi_chu"},
          {"leap_rule", "split"},
          {"solar_date", "true_solar"},
          {"sihua", "庚:太阳,武曲,天同,太阴"}}},
    };
    std::map<std::int64_t, std::vector<std::pair<std::string, std::string>>> expected;
    for (const Case& c : cases) {
        ParamMap p = birth;
        for (const auto& [k, v] : c.rules) p[k] = {v};
        const auto id = save_request(p, /*dedup=*/false).id;
        expected[id] = c.listed;
    }
    const auto rows = store::list_charts(-1);
    ASSERT_EQ(rows.size(), cases.size());
    for (const auto& row : rows) {
        EXPECT_EQ(row.rules, expected[row.id]) << row.id;
        const Json item = summary_json(row);
        EXPECT_EQ(item.contains("rules"), !expected[row.id].empty()) << item.dump();
        if (!expected[row.id].empty()) {
            ASSERT_EQ(item.at("rules").size(), expected[row.id].size());
            EXPECT_EQ(item.at("rules").begin().key(), expected[row.id].front().first);
        }
    }
}
