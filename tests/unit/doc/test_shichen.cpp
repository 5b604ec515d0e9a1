// `shichen` as read_chart_params reads it: the signature and the request
// record. The casts themselves are checked on the routes.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/doc/batch.hpp"
#include "app/doc/chart_request.hpp"

namespace {

using ziwei::app::ParamMap;
using ziwei::app::read_chart_params;

// A repeated key appends to that key's list instead of replacing it.
ParamMap P(std::initializer_list<std::pair<const char*, const char*>> kv) {
    ParamMap m;
    for (auto [k, v] : kv) m[k].push_back(v);
    return m;
}

TEST(Shichen, TheSignatureTellsAHourFromAClockTime) {
    const auto by_hour = read_chart_params(P({{"date", "2000-01-05"}, {"shichen", "卯"}, {"longitude", "116.4"}}));
    // 06:00 lies inside 卯 (05:00 to 07:00), so both requests mean the same double hour and only
    // the way it was given can separate their signatures.
    const auto by_clock = read_chart_params(P({{"date", "2000-01-05"}, {"time", "06:00"}, {"longitude", "116.4"}}));
    const auto other_hour = read_chart_params(P({{"date", "2000-01-05"}, {"shichen", "辰"}, {"longitude", "116.4"}}));
    EXPECT_EQ(by_clock.signature, "|2000-01-05|06:00|||116.4");
    // The clock field stays empty and the hour goes last under its own label, whereas a zone is
    // appended bare.
    EXPECT_EQ(by_hour.signature, "|2000-01-05||||116.4|shichen=卯");
    EXPECT_NE(other_hour.signature, by_hour.signature);
    // A zone given beside the hour is left out of the birth entirely.
    const auto zoned = read_chart_params(
        P({{"date", "2000-01-05"}, {"shichen", "卯"}, {"longitude", "116.4"}, {"tz", "Asia/Shanghai"}}));
    EXPECT_EQ(zoned.signature, by_hour.signature);
    EXPECT_FALSE(zoned.zone);
    EXPECT_EQ(by_hour.shichen, "卯");
    EXPECT_EQ(by_clock.shichen, "");
    EXPECT_EQ(by_hour.time_text, "");
    // A named hour is taken as already solar, so longitude stays in the signature but shifts
    // nothing.
    EXPECT_FALSE(by_hour.input.true_solar_correction);
    EXPECT_TRUE(by_clock.input.true_solar_correction);
}

TEST(Shichen, ABatchLineTakesIt) {
    std::string answer;
    ziwei::app::batch_line(R"({"date": "2000-01-05", "longitude": 0, "shichen": "晚子"})",
                           [&](std::string_view text) { answer = text; });
    const auto meta = nlohmann::ordered_json::parse(answer)["meta"];
    // Correcting for longitude 0 would move this back about eight hours (120° at 4 minutes each).
    EXPECT_EQ(meta["solar_time"], "2000-01-05 23:30");
    // A 壬 day starts its hours at 庚子; counting from the next day, 癸, would give 壬子.
    EXPECT_EQ(meta["four_pillars"]["hour"], "庚子");  // 壬戌 day
    EXPECT_EQ(meta["shichen"], "晚子");
    // 1:00 does fall in 丑, yet agreeing values are still refused.
    ziwei::app::batch_line(R"({"date": "2000-01-05", "time": "1:00", "shichen": "丑"})",
                           [&](std::string_view text) { answer = text; });
    EXPECT_EQ(answer, R"({"error": "出生时间（time）与时辰（shichen）只能给一个：time=1:00，shichen=丑"})");
}

}  // namespace
