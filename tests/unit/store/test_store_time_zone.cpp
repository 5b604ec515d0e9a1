// Saving births with and without a zone: the zone makes another birth, a
// birth saved without one keeps matching its old records, and the stored
// document carries the zone it was cast in.
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace {

using namespace store_test;
namespace store = ziwei::app::store;

TEST_F(StoreTest, SavesDifferingOnlyInTheZoneAreTwoRecords) {
    const ParamMap plain = params({{"date", "1988-07-01"}, {"time", "10:00"}, {"longitude", "116.4"}});
    ParamMap zoned = plain;
    zoned["tz"] = {"Asia/Shanghai"};
    ParamMap elsewhere = plain;
    elsewhere["tz"] = {"Asia/Hong_Kong"};

    const Saved a = save_request(plain);
    const Saved b = save_request(zoned);
    const Saved c = save_request(elsewhere);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(b.id, c.id);
    EXPECT_NE(a.id, c.id);
    // Each refreshes its own record when saved again.
    EXPECT_EQ(save_request(plain).id, a.id);
    EXPECT_EQ(save_request(zoned).id, b.id);
    EXPECT_EQ(store::count_charts(), 3);

    // Opening a record shows the chart of its own reading of the clock.
    const Json without = Json::parse(store::get_chart(a.id)->chart_json)["meta"];
    const Json with = Json::parse(store::get_chart(b.id)->chart_json)["meta"];
    EXPECT_FALSE(without.contains("tz"));
    EXPECT_EQ(without["hour_zhi"], "巳");
    EXPECT_EQ(with["tz"], "Asia/Shanghai");
    EXPECT_EQ(with["utc_offset"], 540);
    EXPECT_EQ(with["dst"], true);
    EXPECT_EQ(with["hour_zhi"], "辰");
    EXPECT_EQ(store::get_chart(b.id)->hour_zhi, "辰");
}

// A record saved before zones existed is found again by the same request.
TEST_F(StoreTest, ARecordWithoutZoneKeepsItsSignature) {
    const ParamMap p = params({{"calendar", "solar"},
                               {"date", "1990-05-12"},
                               {"time", "08:30"},
                               {"leap", "0"},
                               {"gender", "male"},
                               {"longitude", "120"}});
    const auto id = save_request(p).id;
    const std::string stored =
        raw().execAndGet("SELECT signature FROM charts WHERE id = " + std::to_string(id)).getString();
    EXPECT_EQ(stored, "solar|1990-05-12|08:30|0|male|120");
}

}  // namespace
