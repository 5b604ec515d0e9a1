// A birth known only by its double hour (`shichen`) on the casting routes:
// cast at the middle of that hour on the date given, with no true solar
// correction. Expected pillars are worked out by hand: 2000-01-05 is a 壬戌
// day (2000-01-01 is 戊午), so its 子 hour is 庚子 (丁壬 days start at 庚)
// and each later hour takes the next stem.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

std::string encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
            c == '_' || c == '&' || c == '=') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

class ShichenRoutes : public ::testing::Test {
protected:
    TempDir web;
    std::unique_ptr<ziwei::app::LocalServer> server = start_app_server(web.path());
    int port = server->port();

    HttpReply get(const std::string& route, const std::string& query) {
        return http(port, "GET", route + "?" + encode(query));
    }
    Json chart(const std::string& query) {
        HttpReply r = get("/api/chart", query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::object();
    }
};

TEST_F(ShichenRoutes, EachDoubleHourIsCastAtItsMiddleWithoutCorrection) {
    struct Case {
        const char* shichen;
        const char* middle;
        const char* branch;
        const char* hour_pillar;
        const char* zi_kind;
    };
    const Case cases[] = {
        {"早子", "00:30", "子", "庚子", "早子时"},
        {"丑", "02:00", "丑", "辛丑", ""},
        {"寅", "04:00", "寅", "壬寅", ""},
        {"卯", "06:00", "卯", "癸卯", ""},
        {"辰", "08:00", "辰", "甲辰", ""},
        {"巳", "10:00", "巳", "乙巳", ""},
        {"午", "12:00", "午", "丙午", ""},
        {"未", "14:00", "未", "丁未", ""},
        {"申", "16:00", "申", "戊申", ""},
        {"酉", "18:00", "酉", "己酉", ""},
        {"戌", "20:00", "戌", "庚戌", ""},
        {"亥", "22:00", "亥", "辛亥", ""},
        // The default midnight rule keeps the late 子 hour on its own date.
        {"晚子", "23:30", "子", "庚子", "晚子时"},
    };
    for (const Case& c : cases) {
        // At longitude 0 a clock read at UTC+8 would be corrected by some
        // eight hours, into another branch: the double hour is taken as is.
        const Json meta = chart(std::string("date=2000-01-05&longitude=0&shichen=") + c.shichen)["meta"];
        SCOPED_TRACE(c.shichen);
        EXPECT_EQ(meta["hour_zhi"], c.branch);
        EXPECT_EQ(meta["four_pillars"]["hour"], c.hour_pillar);
        EXPECT_EQ(meta["four_pillars"]["day"], "壬戌");
        EXPECT_EQ(meta["solar_input"], std::string("2000-01-05 ") + c.middle);
        EXPECT_EQ(meta["solar_time"], std::string("2000-01-05 ") + c.middle);
        EXPECT_EQ(meta["zi_kind"], c.zi_kind);
        EXPECT_EQ(meta["longitude"], 0);
        ASSERT_FALSE(meta.empty());
        EXPECT_EQ(meta.back(), c.shichen);  // the last member, as given
        EXPECT_EQ(std::prev(meta.end()).key(), "shichen");
    }
}

TEST_F(ShichenRoutes, TheMemberAndItsPlaceOnlyWhenGiven) {
    const Json plain = chart("date=2000-01-05&time=06:00&longitude=0");
    EXPECT_FALSE(plain["meta"].contains("shichen"));
    EXPECT_EQ(plain["meta"]["hour_zhi"], "亥");  // 06:00 at UTC+8 is about 22:00 local solar time at longitude 0
    // An empty value is no value, as for every other parameter.
    EXPECT_EQ(chart("date=2000-01-05&time=06:00&longitude=0&shichen="), plain);
    // Members stay the same, in the same order, with one more at the end.
    const Json with = chart("date=2000-01-05&longitude=0&shichen=卯")["meta"];
    std::vector<std::string> keys_plain, keys_with;
    for (const auto& [k, v] : plain["meta"].items()) keys_plain.push_back(k);
    for (const auto& [k, v] : with.items()) keys_with.push_back(k);
    keys_plain.push_back("shichen");
    EXPECT_EQ(keys_with, keys_plain);
}

TEST_F(ShichenRoutes, ALunarDateTakesTheHourAlike) {
    // Lunar 1999-11-29 is 2000-01-05.
    const Json meta = chart("calendar=lunar&date=1999-11-29&shichen=卯")["meta"];
    EXPECT_EQ(meta["solar_input"], "2000-01-05 06:00");
    EXPECT_EQ(meta["four_pillars"]["hour"], "癸卯");
    EXPECT_EQ(meta["lunar"]["month"], 11);
    EXPECT_EQ(meta["lunar"]["day"], 29);
    EXPECT_EQ(meta["input_date"], "1999-11-29");
    EXPECT_EQ(meta["shichen"], "卯");
}

TEST_F(ShichenRoutes, AZoneHasNoClockToReadAndIsLeftOut) {
    // America/Vancouver would read a clock time at UTC-8; with a double
    // hour there is none, so the zone changes nothing and is not reported.
    const Json zoned = chart("date=2000-01-05&longitude=-123.1&tz=America/Vancouver&shichen=卯");
    const Json bare = chart("date=2000-01-05&longitude=-123.1&shichen=卯");
    EXPECT_EQ(zoned, bare);
    EXPECT_FALSE(zoned["meta"].contains("tz"));
    EXPECT_EQ(zoned["meta"]["hour_zhi"], "卯");
}

TEST_F(ShichenRoutes, RefusalsNameTheParameter) {
    struct Case {
        const char* query;
        const char* error;
    };
    const Case cases[] = {
        {"date=2000-01-05&time=06:00&shichen=卯",
         "出生时间（time）与时辰（shichen）只能给一个：time=06:00，shichen=卯"},
        {"date=2000-01-05&shichen=子",
         "时辰（shichen）“子”不明确：请选早子（0 点至 1 点，当日）或晚子（23 点至 24 点）"},
        {"date=2000-01-05&shichen=卯时",
         "时辰（shichen）不正确：卯时（应为 早子、丑、寅、卯、辰、巳、午、未、申、酉、戌、亥、晚子 之一）"},
        {"date=2000-01-05&shichen=7",
         "时辰（shichen）不正确：7（应为 早子、丑、寅、卯、辰、巳、午、未、申、酉、戌、亥、晚子 之一）"},
        {"date=2000-02-30&shichen=卯", "日期时间格式不正确：2000-02-30 卯时"},
        // The longitude is still checked though it moves nothing.
        {"date=2000-01-05&longitude=200&shichen=卯", "经度（longitude）应在 -180 到 180 之间：200"},
    };
    for (const Case& c : cases)
        for (const char* route : {"/api/chart", "/api/luck", "/api/flying"}) {
            HttpReply r = get(route, std::string(c.query) + "&at=2030-01-01");
            EXPECT_EQ(r.status, 400) << route << " " << c.query;
            EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error) << route << " " << c.query;
        }
}

TEST_F(ShichenRoutes, TheLayerRoutesCastTheSameHour) {
    // At longitude 0 a clock time 06:00 is corrected into 亥, while 卯
    // keeps its hour: the layers of the two differ, and the 卯 birth's match
    // those of a 卯 clock time at a longitude that barely corrects it.
    for (const char* route : {"/api/luck", "/api/flying"}) {
        HttpReply by_hour = get(route, "date=2000-01-05&longitude=0&shichen=卯&at=2030-06-01");
        HttpReply by_clock = get(route, "date=2000-01-05&longitude=0&time=06:00&at=2030-06-01");
        HttpReply near_clock = get(route, "date=2000-01-05&longitude=120&time=06:00&at=2030-06-01");
        ASSERT_EQ(by_hour.status, 200) << route << by_hour.body;
        EXPECT_NE(by_hour.body, by_clock.body) << route;
        EXPECT_EQ(by_hour.body, near_clock.body) << route;
    }
}

}  // namespace
