// `ziwei-cast --tz`: the caster reads the clock in the named zone as the
// chart route does, and refuses what the route refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

TEST(CastTimeZone, TheZoneMovesTheHourOfABeijingSummerBirth) {
    // By this longitude local time runs about 14 minutes behind the 120 degree meridian (3.6
    // degrees at 4 minutes each). Read plainly, 10:00 becomes about 09:46, in 巳; with the hour of
    // summer time taken off it is about 08:46, in 辰.
    const std::vector<std::string> birth = {"--format", "json",  "--date",      "1988-07-01",
                                            "--time",   "10:00", "--longitude", "116.4"};
    RunResult plain = run_cast(birth);
    auto zoned_args = birth;
    zoned_args.insert(zoned_args.end(), {"--tz", "Asia/Shanghai"});
    RunResult zoned = run_cast(zoned_args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(zoned.status, 0) << zoned.err;
    const Json p = Json::parse(plain.out)["meta"];
    const Json z = Json::parse(zoned.out)["meta"];
    EXPECT_EQ(p["hour_zhi"], "巳");
    EXPECT_EQ(z["hour_zhi"], "辰");
    EXPECT_EQ(z["tz"], "Asia/Shanghai");
    // Minutes east of UTC: 480 for standard time plus 60 for summer time.
    EXPECT_EQ(z["utc_offset"], 540);
    EXPECT_EQ(z["dst"], true);
    EXPECT_FALSE(p.contains("tz"));
}

TEST(CastTimeZone, AnUnknownZoneFailsWithItsMessage) {
    // The name has the usual form of a zone but no such zone exists.
    RunResult r = run_cast({"--date", "2000-01-01", "--tz", "Europe/Atlantis"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "未知的时区：Europe/Atlantis\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
