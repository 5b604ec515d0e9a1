// `ziwei-cast --shichen`: a birth known only by its double hour, on the
// command line as on the chart route.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

TEST(CastShichen, TheHourIsCastUncorrectedAndNamedInTheCentre) {
    // 2000-01-05 is a 壬戌 day: its 卯 hour is 癸卯. At longitude 0 a
    // corrected 06:00 would fall in 亥.
    RunResult json = run_cast({"--format", "json", "--date", "2000-01-05", "--longitude", "0", "--shichen", "卯"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json meta = Json::parse(json.out)["meta"];
    EXPECT_EQ(meta["four_pillars"]["hour"], "癸卯");
    EXPECT_EQ(meta["solar_time"], "2000-01-05 06:00");
    EXPECT_EQ(meta["shichen"], "卯");

    RunResult text = run_cast({"--date", "2000-01-05", "--longitude", "0", "--shichen", "早子"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("时辰 早子时，不作真太阳时校正"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("真太阳时 "), std::string::npos);
    EXPECT_NE(text.out.find("己卯 丙子 壬戌 庚子"), std::string::npos);  // 1999 己卯 year, 11th month
}

TEST(CastShichen, TimeAndHourTogetherFail) {
    RunResult r = run_cast({"--date", "2000-01-05", "--time", "06:00", "--shichen", "卯"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "出生时间（time）与时辰（shichen）只能给一个：time=06:00，shichen=卯\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
