// The history's JSON as the routes send it, from records read out of a real
// database file: a row that an older version wrote, with NULL where a column
// allows it and a stored text that is not JSON, shows every column in the
// file's own order with null, integers and numbers with a fraction as stored.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/api/history_json.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;
using ziwei::app::to_json_text;

namespace {

// The charts table before categories, cross-device keys and cities existed.
constexpr const char* OLD_TABLE =
    "CREATE TABLE charts (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, name TEXT NOT NULL DEFAULT '', gender TEXT NOT NULL DEFAULT 'male', "
    "calendar TEXT NOT NULL DEFAULT 'solar', birth_date TEXT NOT NULL DEFAULT '', "
    "birth_time TEXT NOT NULL DEFAULT '', leap INTEGER NOT NULL DEFAULT 0, "
    "longitude REAL NOT NULL DEFAULT 120, school TEXT NOT NULL DEFAULT 'hengyao', "
    "signature TEXT NOT NULL DEFAULT '', solar_text TEXT NOT NULL DEFAULT '', "
    "solar_time TEXT NOT NULL DEFAULT '', lunar_text TEXT NOT NULL DEFAULT '', "
    "hour_zhi TEXT NOT NULL DEFAULT '', zi_kind TEXT NOT NULL DEFAULT '', "
    "ming_branch TEXT NOT NULL DEFAULT '', ju INTEGER, year_gz TEXT NOT NULL DEFAULT '', "
    "month_gz TEXT NOT NULL DEFAULT '', day_gz TEXT NOT NULL DEFAULT '', "
    "hour_gz TEXT NOT NULL DEFAULT '', chart_json TEXT NOT NULL)";

class HistoryJson : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        sql(OLD_TABLE);
        // ju left NULL, a whole-number longitude in a REAL column, a document
        // that does not parse.
        sql("INSERT INTO charts (created_at, updated_at, name, birth_date, leap, longitude, signature, "
            "ju, chart_json) VALUES ('2020-01-03 00:00:00', '2020-01-04 05:06:07', '旧乙', '1980-1-2', "
            "1, 121, 'solar|1980-1-2||1|male|121', NULL, 'not json')");
    }
};

TEST_F(HistoryJson, RecordWithNullColumnsShowsThemAsNullInTheFilesOrder) {
    const auto record = store::get_chart(1);  // the first operation migrates the file
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->ju.has_value());
    EXPECT_EQ(to_json_text(ziwei::app::record_json(*record)),
              R"({"id": 1, "created_at": "2020-01-03 00:00:00", "updated_at": "2020-01-04 05:06:07", )"
              R"("name": "旧乙", "gender": "male", "calendar": "solar", "birth_date": "1980-1-2", )"
              R"("birth_time": "", "leap": 1, "longitude": 121.0, "school": "hengyao", )"
              R"("signature": "solar|1980-1-2||1|male|121", "solar_text": "", "solar_time": "", )"
              R"("lunar_text": "", "hour_zhi": "", "zi_kind": "", "ming_branch": "", "ju": null, )"
              R"("year_gz": "", "month_gz": "", "day_gz": "", "hour_gz": "", "category": "", )"
              R"("client_id": "", "city": "", "chart": null})");
}

TEST_F(HistoryJson, SummaryWithNullColumnsKeepsTheListsOwnOrder) {
    const auto rows = store::list_charts(-1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(to_json_text(ziwei::app::summaries_json(rows)),
              R"([{"id": 1, "created_at": "2020-01-03 00:00:00", "updated_at": "2020-01-04 05:06:07", )"
              R"("name": "旧乙", "category": "", "gender": "male", "calendar": "solar", )"
              R"("birth_date": "1980-1-2", "birth_time": "", "leap": 1, "longitude": 121.0, "city": "", )"
              R"("school": "hengyao", "solar_text": "", "solar_time": "", "lunar_text": "", )"
              R"("hour_zhi": "", "zi_kind": "", "ming_branch": "", "ju": null, "year_gz": "", )"
              R"("month_gz": "", "day_gz": "", "hour_gz": "", "name_n": 1}])");
}

// A row's stored lunar date comes worded as the centre of its board words it;
// a row without one, or with a text of another form, has no such member.
TEST_F(HistoryJson, SummaryWordsTheStoredLunarDate) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1990-5-12", "庚午年五月十二日"},
        {"2023-闰2-10", "癸卯年闰二月初十日"},
        {"2024-1-21", "甲辰年正月廿一日"},
        {"1990-13-1", ""},
        {"1990-5-31", ""},
        {"1990-5-", ""},
        {"1990/5/12", ""},
        {"x1990-5-12", ""},
    };
    for (const auto& [text, words] : cases)
        sql("INSERT INTO charts (created_at, updated_at, name, lunar_text, chart_json) VALUES "
            "('2020-01-05 00:00:00', '2020-01-05 00:00:00', '" +
            text + "', '" + text + "', '{}')");
    const Json rows = ziwei::app::summaries_json(store::list_charts(-1));
    std::size_t seen = 0;
    for (const auto& [text, words] : cases) {
        for (const Json& row : rows) {
            if (row["name"] != text) continue;
            ++seen;
            if (words.empty()) EXPECT_FALSE(row.contains("lunar_words")) << text;
            else EXPECT_EQ(row.value("lunar_words", ""), words) << text;
        }
    }
    EXPECT_EQ(seen, cases.size());
}

// The payload carries the record as it was read, key still empty, in the
// same form as the record route shows it.
TEST_F(HistoryJson, PayloadCarriesTheRecordsTextAsShown) {
    const auto payload = store::cloud_payload(1);
    ASSERT_TRUE(payload);
    const Json shown = ziwei::app::payload_json(*payload);
    EXPECT_EQ(shown["clientChartId"], payload->client_chart_id);
    EXPECT_EQ(shown["title"], "旧乙");
    EXPECT_EQ(shown["chartJson"], to_json_text(ziwei::app::record_json(payload->record)));
    const Json inner = Json::parse(shown["chartJson"].get<std::string>());
    EXPECT_TRUE(inner["ju"].is_null());
    EXPECT_TRUE(inner["chart"].is_null());
    EXPECT_EQ(inner["client_id"], "");
    EXPECT_EQ(store::get_chart(1)->client_id, payload->client_chart_id);  // the key is kept
}

}  // namespace
