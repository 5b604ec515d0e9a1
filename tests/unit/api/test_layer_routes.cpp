// "/api/luck" and "/api/flying" through the real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/doc/layer_document.hpp"
#include "app/http/server.hpp"
#include "app/util/json.hpp"
#include "support/app_server.hpp"
#include "support/json_members.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

const std::string EXAMPLE = "date=1990-06-04&time=04:55&gender=female";

class LayerRoutes : public ::testing::Test {
protected:
    TempDir web{"ziwei-layer-web"};
    std::unique_ptr<LocalServer> server = ziwei::testing::start_app_server(web.path());

    HttpReply get(const std::string& target) { return http(server->port(), "GET", target); }
    Json get_json(const std::string& target, int status = 200) {
        HttpReply r = get(target);
        EXPECT_EQ(r.status, status) << target << " " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        return Json::parse(r.body);
    }
};

}  // namespace

TEST_F(LayerRoutes, LuckReplyInOrder) {
    HttpReply r = get("/api/luck?" + EXAMPLE + "&at=2025-6-1");
    ASSERT_EQ(r.status, 200) << r.body;
    const Json luck = Json::parse(r.body);
    EXPECT_EQ(keys(luck),
              (std::vector<std::string>{"at", "lunar_year", "year_ganzhi", "nominal_age", "decade", "minor", "year",
                                        "doujun", "month", "day", "hour", "decades", "xiaoxian_ages", "shichen_name"}));
    EXPECT_EQ(luck["at"], "2025-06-01");
    EXPECT_EQ(luck["lunar_year"], 2025);
    EXPECT_EQ(luck["year_ganzhi"], "乙巳");
    EXPECT_EQ(luck["nominal_age"], 36);

    const Json& decade = luck["decade"];
    EXPECT_EQ(keys(decade), (std::vector<std::string>{"branch", "stem", "ganzhi", "start_age", "end_age", "childhood",
                                                      "sihua", "palace_names", "stars"}));
    EXPECT_EQ(decade["branch"], "丑");
    EXPECT_EQ(decade["stem"], "己");
    EXPECT_EQ(decade["start_age"], 34);
    EXPECT_EQ(decade["end_age"], 43);
    EXPECT_EQ(decade["childhood"], false);
    EXPECT_EQ(keys(decade["stars"]), (std::vector<std::string>{"运魁", "运钺", "运昌", "运曲", "运禄", "运羊", "运陀",
                                                               "运马", "运鸾", "运喜"}));
    EXPECT_EQ(decade["stars"]["运昌"], "酉");
    EXPECT_EQ(decade["palace_names"].size(), 12u);
    EXPECT_EQ(decade["palace_names"][1], "命宫");  // by branch index: 丑 is 1

    EXPECT_EQ(keys(luck["minor"]), (std::vector<std::string>{"branch", "stem", "ganzhi", "sihua", "palace_names"}));
    EXPECT_EQ(keys(luck["minor"]["sihua"]), (std::vector<std::string>{"禄", "权", "科", "忌"}));
    EXPECT_EQ(luck["minor"]["sihua"]["忌"], "文昌");

    EXPECT_EQ(keys(luck["year"]),
              (std::vector<std::string>{"branch", "stem", "ganzhi", "sihua", "palace_names", "stars"}));
    EXPECT_EQ(keys(luck["year"]["stars"]).front(), "流魁");
    EXPECT_EQ(luck["year"]["stars"]["流鸾"], "戌");
    // Written by the project's writer: non-ASCII as itself, ", " and ": ".
    EXPECT_NE(r.body.find("\"year_ganzhi\": \"乙巳\", "), std::string::npos);
}

// The members before the decade list are the caster's object unchanged, byte
// for byte, with and without `at`; the route's own members follow it.
TEST_F(LayerRoutes, LuckReplyIsTheCastersObjectThenTheDecades) {
    for (const std::string at : {"&at=2025-6-1", "&at=1991-03-01", "&at=2150-01-01", ""}) {
        const std::string target = "/api/luck?" + EXAMPLE + at;
        HttpReply r = get(target);
        ASSERT_EQ(r.status, 200) << target << " " << r.body;
        Json reply = Json::parse(r.body);
        const std::vector<std::string> all = keys(reply);
        ASSERT_GE(all.size(), 3u) << target;
        ASSERT_EQ((std::vector<std::string>(all.end() - 3, all.end())),
                  (std::vector<std::string>{"decades", "xiaoxian_ages", "shichen_name"}))
            << target;
        for (const char* own : {"decades", "xiaoxian_ages", "shichen_name"}) reply.erase(own);
        ParamMap params = {{"date", {"1990-06-04"}}, {"time", {"04:55"}}, {"gender", {"female"}}};
        if (!at.empty()) params["at"] = {at.substr(4)};
        const std::string caster = to_json_text(luck_from_params(params));
        EXPECT_EQ(to_json_text(reply), caster) << target;
        // The reply's text is the caster's, its closing brace making way for the list.
        EXPECT_EQ(r.body.substr(0, caster.size() - 1) + "}", caster) << target;
        const std::string list = ", \"decades\": [{\"start_age\": 1, ";
        EXPECT_EQ(r.body.substr(caster.size() - 1, list.size()), list) << target;
    }
}

// The decade list, checked against ages, years and stem-branch pairs worked out
// by hand: the bureau's number is the first decade's age, the ages before it
// are the childhood limit, and the decades run from 命宫 forward for a yang
// year and a man (1984 甲子), backward for a woman.
TEST_F(LayerRoutes, LuckListsTheDecadesAndTheChildhoodLimit) {
    struct Case {
        std::string birth;
        std::vector<std::string> childhood;  // "year ganzhi age" of each childhood year
        std::vector<std::string> first;      // start–end and branch of the first three decades
        std::string first_years;             // first and last year of the first decade
    } cases[] = {
        {"date=1984-05-20&time=08:00&gender=male",  // 水二局, 命宫 丑
         {"1984甲子1"},
         {"2-11丑", "12-21寅", "22-31卯"},
         "1985乙丑2 1994甲戌11"},
        {"date=1984-03-10&time=08:00&gender=female",  // 火六局, 命宫 亥
         {"1984甲子1", "1985乙丑2", "1986丙寅3", "1987丁卯4", "1988戊辰5"},
         {"6-15亥", "16-25戌", "26-35酉"},
         "1989己巳6 1998戊寅15"},
        {EXAMPLE,  // 金四局, 命宫 辰
         {"1990庚午1", "1991辛未2", "1992壬申3"},
         {"4-13辰", "14-23卯", "24-33寅"},
         "1993癸酉4 2002壬午13"},
    };
    const auto year_text = [](const Json& y) {
        return std::to_string(y["year"].get<int>()) + y["ganzhi"].get<std::string>() +
               std::to_string(y["age"].get<int>());
    };
    for (const Case& c : cases) {
        const Json luck = get_json("/api/luck?" + c.birth + "&at=2025-06-01");
        const Json& decades = luck["decades"];
        ASSERT_EQ(decades.size(), 13u) << c.birth;

        const Json& child = decades[0];
        EXPECT_EQ(keys(child),
                  (std::vector<std::string>{"start_age", "end_age", "branch", "childhood", "years", "ganzhi"}));
        EXPECT_TRUE(child["ganzhi"].is_null()) << c.birth;
        EXPECT_EQ(child["childhood"], true) << c.birth;
        EXPECT_TRUE(child["branch"].is_null()) << c.birth;
        EXPECT_EQ(child["start_age"], 1) << c.birth;
        EXPECT_EQ(child["end_age"], static_cast<int>(c.childhood.size())) << c.birth;
        std::vector<std::string> years;
        for (const Json& y : child["years"]) years.push_back(year_text(y));
        EXPECT_EQ(years, c.childhood) << c.birth;
        EXPECT_EQ(keys(child["years"][0]), (std::vector<std::string>{"year", "ganzhi", "age"}));

        for (int i = 0; i < 3; ++i) {
            const Json& d = decades[i + 1];
            EXPECT_EQ(d["childhood"], false);
            EXPECT_EQ(std::to_string(d["start_age"].get<int>()) + "-" + std::to_string(d["end_age"].get<int>()) +
                          d["branch"].get<std::string>(),
                      c.first[i])
                << c.birth;
        }
        const Json& first = decades[1]["years"];
        ASSERT_EQ(first.size(), 10u) << c.birth;
        EXPECT_EQ(year_text(first.front()) + " " + year_text(first.back()), c.first_years) << c.birth;

        // Ages run on without a gap to the twelfth decade's last year.
        int age = 1;
        for (const Json& d : decades) {
            EXPECT_EQ(d["start_age"], age) << c.birth;
            for (const Json& y : d["years"]) EXPECT_EQ(y["age"], age++) << c.birth;
            EXPECT_EQ(d["end_age"], age - 1) << c.birth;
        }
        EXPECT_EQ(age - 1, decades[1]["start_age"].get<int>() + 119) << c.birth;

        // The entry that holds the reply's year is the reply's decade, and names that year as the reply does.
        for (const Json& d : decades) {
            if (d["start_age"] > luck["nominal_age"] || d["end_age"] < luck["nominal_age"]) continue;
            EXPECT_EQ(d["branch"], luck["decade"]["branch"]) << c.birth;
            EXPECT_EQ(d["start_age"], luck["decade"]["start_age"]) << c.birth;
            const Json& y = d["years"][luck["nominal_age"].get<int>() - d["start_age"].get<int>()];
            EXPECT_EQ(y["year"], 2025);
            EXPECT_EQ(y["ganzhi"], "乙巳");
            EXPECT_EQ(y["ganzhi"], luck["year_ganzhi"]);
        }
    }
}

// `year` reads a lunar year's layers from its first day: the same layers as
// any date inside it.
TEST_F(LayerRoutes, LuckOfALunarYear) {
    Json by_year = get_json("/api/luck?" + EXAMPLE + "&year=2025");
    EXPECT_EQ(by_year["at"], "2025-01-29");  // the lunar new year of 2025
    Json by_date = get_json("/api/luck?" + EXAMPLE + "&at=2025-06-01");
    // Every layer of the year is the same on any day of it; the month and
    // the day are those of the first day: 正月初一 stands on the 斗君.
    EXPECT_EQ(by_year["month"]["branch"], by_year["doujun"]);
    EXPECT_EQ(by_year["month"]["ganzhi"], "戊寅");
    EXPECT_EQ(by_year["day"]["branch"], by_year["doujun"]);
    EXPECT_NE(by_year["month"], by_date["month"]);
    for (const char* fine : {"at", "month", "day"}) {
        by_year.erase(fine);
        by_date.erase(fine);
    }
    EXPECT_EQ(by_year, by_date);
    // 1991-02-14 is still the lunar year 1990, age 1.
    EXPECT_EQ(get_json("/api/luck?" + EXAMPLE + "&year=1990")["nominal_age"], 1);
    EXPECT_EQ(get_json("/api/luck?" + EXAMPLE + "&at=1991-02-14")["nominal_age"], 1);
}

TEST_F(LayerRoutes, LuckChildhoodPastTheLastDecadeAndToday) {
    const Json child = get_json("/api/luck?" + EXAMPLE + "&at=1991-03-01");
    EXPECT_EQ(child["decade"]["childhood"], true);
    EXPECT_EQ(child["decade"]["branch"], "子");
    EXPECT_EQ(child["decade"]["start_age"], 2);
    EXPECT_EQ(child["decade"]["end_age"], 2);

    EXPECT_TRUE(get_json("/api/luck?" + EXAMPLE + "&at=2150-01-01")["decade"].is_null());

    // Without `at`, today's local date.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    EXPECT_EQ(get_json("/api/luck?" + EXAMPLE)["at"], today);
}

TEST_F(LayerRoutes, FlyingReplyInOrder) {
    const Json flying = get_json("/api/flying?" + EXAMPLE);
    EXPECT_EQ(keys(flying), std::vector<std::string>{"palaces"});
    ASSERT_EQ(flying["palaces"].size(), 12u);
    const Json& ming = flying["palaces"][0];
    EXPECT_EQ(keys(ming), (std::vector<std::string>{"name", "branch", "stem", "flies", "self", "chong"}));
    EXPECT_EQ(ming["name"], "命宫");
    EXPECT_EQ(keys(ming["flies"]), (std::vector<std::string>{"禄", "权", "科", "忌"}));
    EXPECT_EQ(keys(ming["flies"]["禄"]), (std::vector<std::string>{"star", "branch", "palace"}));
    EXPECT_EQ(ming["flies"]["忌"], (Json{{"star", "天同"}, {"branch", "亥"}, {"palace", "疾厄"}}));
    EXPECT_EQ(ming["self"], Json::array());
    EXPECT_EQ(ming["chong"], "巳");
    const Json& fuqi = flying["palaces"][2];
    EXPECT_EQ(fuqi["name"], "夫妻");
    EXPECT_EQ(fuqi["self"], Json::array({"禄"}));
    EXPECT_EQ(fuqi["chong"], "酉");
    // Every palace in palace order.
    const std::vector<std::string> names = {"命宫", "兄弟", "夫妻", "子女", "财帛", "疾厄",
                                            "迁移", "仆役", "官禄", "田宅", "福德", "父母"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(flying["palaces"][i]["name"], names[i]);
}

// The year layer differs from the natal flights only in the year's 命宫: on
// 巳 in 2025 (乙巳) it flies 乙's four stars instead of its natal stem 辛's.
// The decade's 命宫 keeps its natal stem, so the decade flies as the natal chart.
TEST_F(LayerRoutes, FlyingOfALayer) {
    HttpReply plain = get("/api/flying?" + EXAMPLE);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(get("/api/flying?" + EXAMPLE + "&layer=natal").body, plain.body);
    EXPECT_EQ(get("/api/flying?" + EXAMPLE + "&layer=natal&at=2025-06-01").body, plain.body);
    EXPECT_EQ(get("/api/flying?" + EXAMPLE + "&layer=decade&at=2025-06-01").body, plain.body);
    EXPECT_EQ(get("/api/flying?" + EXAMPLE + "&layer=decade&at=1991-03-01").body, plain.body);  // the childhood limit
    const Json natal = Json::parse(plain.body);

    const Json year = get_json("/api/flying?" + EXAMPLE + "&layer=year&at=2025-06-01");
    EXPECT_EQ(year, get_json("/api/flying?" + EXAMPLE + "&layer=year&year=2025"));
    ASSERT_EQ(year["palaces"].size(), 12u);
    // Where the four stars stand, read from the chart document.
    const Json doc = get_json("/api/chart?" + EXAMPLE);
    const auto home = [&](const std::string& star) {
        for (const Json& p : doc["palaces"])
            for (const char* list : {"major_stars", "minor_stars"})
                for (const Json& s : p[list])
                    if (s["name"] == star)
                        return std::pair{p["branch"].get<std::string>(), p["name"].get<std::string>()};
        return std::pair<std::string, std::string>{};
    };
    int changed = 0;
    for (int i = 0; i < 12; ++i) {
        const Json& p = year["palaces"][i];
        if (p["branch"] != "巳") {
            EXPECT_EQ(p, natal["palaces"][i]) << p["name"];
            continue;
        }
        ++changed;
        EXPECT_EQ(p["name"], "父母");
        EXPECT_EQ(natal["palaces"][i]["stem"], "辛");
        EXPECT_EQ(p["stem"], "乙");
        const std::vector<std::pair<std::string, std::string>> marks = {
            {"禄", "天机"}, {"权", "天梁"}, {"科", "紫微"}, {"忌", "太阴"}};
        for (const auto& [mark, star] : marks) {
            const auto [branch, palace] = home(star);
            EXPECT_EQ(p["flies"][mark], (Json{{"star", star}, {"branch", branch}, {"palace", palace}})) << mark;
        }
        EXPECT_EQ(p["flies"]["忌"]["branch"], "丑");
        EXPECT_EQ(p["chong"], "未");                // opposite 丑
        EXPECT_EQ(p["self"], Json::array({"权"}));  // 天梁 stands on 巳 itself
    }
    EXPECT_EQ(changed, 1);
}

TEST_F(LayerRoutes, BadInputIs400WithTheMessage) {
    struct Case {
        std::string target;
        std::string error;
    } cases[] = {
        {"/api/luck?date=2000-02-30&time=8:00", "日期时间格式不正确：2000-02-30 8:00"},
        {"/api/flying?date=2000-02-30&time=8:00", "日期时间格式不正确：2000-02-30 8:00"},
        {"/api/luck?" + EXAMPLE + "&at=2025-13-01", "流年日期格式不正确：2025-13-01"},
        {"/api/luck?" + EXAMPLE + "&at=2025-06-01x", "流年日期格式不正确：2025-06-01x"},
        {"/api/luck?" + EXAMPLE + "&at=1990-01-26", "流年日期早于出生年份"},
        {"/api/luck?" + EXAMPLE + "&year=1989", "流年日期早于出生年份"},
        {"/api/luck?" + EXAMPLE + "&year=2025.5", "流年年份不正确：2025.5"},
        {"/api/luck?" + EXAMPLE + "&year=99999999999999999999", "流年年份不正确：99999999999999999999"},
        {"/api/luck?" + EXAMPLE + "&year=2300", "农历年份应在 1599 至 2201 之间，不能是 2300"},
        {"/api/luck?" + EXAMPLE + "&year=2025&at=2025-06-01", "流年年份与流年日期只能给一个"},
        {"/api/flying?" + EXAMPLE + "&layer=month", "飞化层次不正确：month"},
        {"/api/flying?" + EXAMPLE + "&layer=%E6%B5%81%E5%B9%B4", "飞化层次不正确：流年"},
        {"/api/flying?" + EXAMPLE + "&layer=year&at=2025-13-01", "流年日期格式不正确：2025-13-01"},
        {"/api/flying?" + EXAMPLE + "&layer=year&at=1980-06-01", "流年日期早于出生年份"},
        {"/api/flying?" + EXAMPLE + "&layer=decade&year=x", "流年年份不正确：x"},
        {"/api/flying?" + EXAMPLE + "&layer=decade&at=2150-01-01", "流年日期已过最后一个大限：2150-01-01"},
    };
    for (const auto& c : cases) {
        HttpReply r = get(c.target);
        EXPECT_EQ(r.status, 400) << c.target;
        EXPECT_EQ(r.body, to_json_text(Json{{"error", c.error}})) << c.target;
    }
    HttpReply lunar = get("/api/flying?calendar=lunar&date=2000-5");
    EXPECT_EQ(lunar.status, 400);
    EXPECT_EQ(Json::parse(lunar.body)["error"].get<std::string>().rfind("农历日期无法转换：2000-5（", 0), 0u);
}

TEST_F(LayerRoutes, OnlyGetAndOnlyTheseTwoPaths) {
    EXPECT_EQ(http(server->port(), "POST", "/api/luck").status, 404);
    EXPECT_EQ(get("/api/luck/").status, 404);  // another path: a static lookup
    EXPECT_EQ(http(server->port(), "DELETE", "/api/flying").status, 404);
    // The route's reply is the document the command line prints.
    EXPECT_EQ(get_json("/api/flying"), flying_from_params({}));
}

// The month, day and hour layers of the worked example, with and without a
// clock time, in both of its forms.
TEST_F(LayerRoutes, LuckMonthDayAndHour) {
    const std::vector<std::string> layer_keys = {"branch", "stem", "ganzhi", "sihua", "palace_names", "stars"};
    struct Case {
        std::string at;    // as asked, URL-encoded
        std::string echo;  // the reply's `at`
        std::string hour;  // branch and stem of the hour layer, "" for null
    } cases[] = {
        {"2025-06-01T09:30", "2025-06-01T09:30", "巳癸"},
        {"2025-6-1%2009:30", "2025-06-01 09:30", "巳癸"},
        {"2025-06-01T6:30", "2025-06-01T06:30", "卯辛"},
        {"2025-06-01", "2025-06-01", ""},
    };
    for (const Case& c : cases) {
        const Json luck = get_json("/api/luck?" + EXAMPLE + "&at=" + c.at);
        EXPECT_EQ(luck["at"], c.echo) << c.at;
        EXPECT_EQ(luck["doujun"], "卯") << c.at;
        const Json& month = luck["month"];
        EXPECT_EQ(keys(month), layer_keys);
        EXPECT_EQ(month["branch"], "未");
        EXPECT_EQ(month["stem"], "壬");
        EXPECT_EQ(month["ganzhi"], "壬午");
        EXPECT_EQ(month["sihua"], (Json{{"禄", "天梁"}, {"权", "紫微"}, {"科", "左辅"}, {"忌", "武曲"}}));
        EXPECT_EQ(month["palace_names"][7], "命宫");  // by branch index: 未 is 7
        EXPECT_EQ(month["stars"], (Json{{"月魁", "卯"},
                                        {"月钺", "巳"},
                                        {"月昌", "寅"},
                                        {"月曲", "子"},
                                        {"月禄", "亥"},
                                        {"月羊", "子"},
                                        {"月陀", "戌"},
                                        {"月马", "申"},
                                        {"月鸾", "酉"},
                                        {"月喜", "卯"}}));
        const Json& day = luck["day"];
        std::vector<std::string> day_keys = layer_keys;
        day_keys.push_back("lunar_date");
        EXPECT_EQ(keys(day), day_keys);
        EXPECT_EQ(day["lunar_date"], "五月初六");  // 2025-06-01
        EXPECT_EQ(day["branch"], "子");
        EXPECT_EQ(day["ganzhi"], "辛丑");
        EXPECT_EQ(day["sihua"], (Json{{"禄", "巨门"}, {"权", "太阳"}, {"科", "文曲"}, {"忌", "文昌"}}));
        EXPECT_EQ(keys(day["stars"]).front(), "日魁");
        if (c.hour.empty()) {
            EXPECT_TRUE(luck["hour"].is_null()) << c.at;
        } else {
            ASSERT_TRUE(luck["hour"].is_object()) << c.at;
            EXPECT_EQ(keys(luck["hour"]), layer_keys);
            EXPECT_EQ(luck["hour"]["branch"].get<std::string>() + luck["hour"]["stem"].get<std::string>(), c.hour);
            EXPECT_EQ(keys(luck["hour"]["stars"]).back(), "时喜");
        }
    }
    // A lunar year reads its first day: month 1 from the 斗君, no hour.
    const Json year = get_json("/api/luck?" + EXAMPLE + "&year=2025");
    EXPECT_EQ(year["month"]["branch"], "卯");
    EXPECT_TRUE(year["hour"].is_null());
}

TEST_F(LayerRoutes, LuckBadClockTimeIs400) {
    struct Case {
        std::string at;
        std::string message;
    } cases[] = {
        {"2025-06-01T24:00", "流年时间格式不正确：2025-06-01T24:00"},
        {"2025-06-01T09:60", "流年时间格式不正确：2025-06-01T09:60"},
        {"2025-06-01T9", "流年时间格式不正确：2025-06-01T9"},
        {"2025-06-01T", "流年时间格式不正确：2025-06-01T"},
        {"2025-06-01T09:30:00", "流年时间格式不正确：2025-06-01T09:30:00"},
        {"2025-06-01T0a:30", "流年时间格式不正确：2025-06-01T0a:30"},
        {"2025-13-01T09:30", "流年日期格式不正确：2025-13-01T09:30"},
    };
    for (const Case& c : cases) {
        HttpReply r = get("/api/luck?" + EXAMPLE + "&at=" + c.at);
        EXPECT_EQ(r.status, 400) << c.at;
        EXPECT_EQ(Json::parse(r.body), (Json{{"error", c.message}})) << c.at << " " << r.body;
    }
}

// The months a lunar year offers the bar: 2025 (乙巳) has a leap sixth month;
// each month's last day is the day before the next one's first.
TEST_F(LayerRoutes, LunarMonthsOfAYear) {
    const Json year = get_json("/api/lunar-months?year=2025");
    EXPECT_EQ(keys(year), (std::vector<std::string>{"year", "months"}));
    EXPECT_EQ(year["year"], 2025);
    const Json& months = year["months"];
    ASSERT_EQ(months.size(), 13u);
    EXPECT_EQ(keys(months[0]), (std::vector<std::string>{"month", "leap", "first", "last", "name"}));
    EXPECT_EQ(months[0],
              (Json{{"month", 1}, {"leap", false}, {"first", "2025-01-29"}, {"last", "2025-02-27"}, {"name", "正月"}}));
    EXPECT_EQ(months[4],
              (Json{{"month", 5}, {"leap", false}, {"first", "2025-05-27"}, {"last", "2025-06-24"}, {"name", "五月"}}));
    EXPECT_EQ(
        months[6],
        (Json{{"month", 6}, {"leap", true}, {"first", "2025-07-25"}, {"last", "2025-08-22"}, {"name", "闰六月"}}));
    EXPECT_EQ(months[11]["name"], "冬月");
    EXPECT_EQ(months[12]["name"], "腊月");
    EXPECT_EQ(months[12]["month"], 12);
    EXPECT_EQ(months[12]["last"], "2026-02-16");  // 2026's new year is 02-17
    // A year without a leap month has twelve.
    EXPECT_EQ(get_json("/api/lunar-months?year=2024")["months"].size(), 12u);
    EXPECT_EQ(get_json("/api/lunar-months?year=x", 400), (Json{{"error", "农历年份不正确：x"}}));
    EXPECT_EQ(get_json("/api/lunar-months", 400), (Json{{"error", "农历年份不正确："}}));
}

// Every period the bar shows names its 干支 stem first, as the palaces do: a
// decade or the minor limit the 干支 of its palace on the chart, the year
// its own; the decade list carries each decade palace's.
TEST_F(LayerRoutes, PeriodsWriteTheirGanzhiStemFirst) {
    for (const std::string& birth : {EXAMPLE, std::string("date=1984-05-20&time=08:00&gender=male")}) {
        const Json chart = get_json("/api/chart?" + birth);
        std::map<std::string, std::string> palace_ganzhi;  // by branch
        for (const Json& p : chart["palaces"]) palace_ganzhi[p["branch"]] = p["ganzhi"];
        for (const char* at : {"1991-03-01", "2000-07-07", "2025-06-01", "2060-01-01"}) {
            const Json luck = get_json("/api/luck?" + birth + "&at=" + at);
            const std::string where = birth + " " + at;
            for (const char* layer : {"decade", "minor"})
                EXPECT_EQ(luck[layer]["ganzhi"], palace_ganzhi[luck[layer]["branch"]]) << where << " " << layer;
            EXPECT_EQ(luck["decade"]["ganzhi"],
                      luck["decade"]["stem"].get<std::string>() + luck["decade"]["branch"].get<std::string>())
                << where;
            EXPECT_EQ(luck["year"]["ganzhi"], luck["year_ganzhi"]) << where;
        }
        const Json luck = get_json("/api/luck?" + birth + "&at=2025-06-01");
        for (const Json& d : luck["decades"]) {
            if (d["childhood"] == true) continue;
            EXPECT_EQ(d["ganzhi"], palace_ganzhi[d["branch"]]) << birth << " " << d["start_age"];
        }
    }
    // The worked example's decade on 丑 at 36: the palace 己丑, never "丑己".
    EXPECT_EQ(get_json("/api/luck?" + EXAMPLE + "&at=2025-06-01")["decade"]["ganzhi"], "己丑");
}

// The day layer's lunar date in words, across a leap month, the 30th and the
// new year.
TEST_F(LayerRoutes, DayLayerCarriesItsLunarDateInWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"2025-07-25", "闰六月初一"}, {"2025-07-24", "六月三十"}, {"2025-01-29", "正月初一"},
        {"2025-01-28", "腊月廿九"},   {"2024-12-21", "冬月廿一"}, {"2025-06-15", "五月二十"},
    };
    for (const auto& [at, words] : cases)
        EXPECT_EQ(get_json("/api/luck?" + EXAMPLE + "&at=" + at)["day"]["lunar_date"], words) << at;
}

// The days of a lunar month for the day choice: each day's words, solar date
// and pillar, the first and last days those of the month bar, a leap month
// its own.
TEST_F(LayerRoutes, LunarMonthDays) {
    const Json leap = get_json("/api/lunar-month?year=2025&month=6&leap=1");
    EXPECT_EQ(keys(leap), (std::vector<std::string>{"year", "month", "leap", "name", "days"}));
    EXPECT_EQ(leap["name"], "闰六月");
    EXPECT_EQ(leap["leap"], true);
    ASSERT_EQ(leap["days"].size(), 29u);  // 2025-07-25 to 2025-08-22
    EXPECT_EQ(leap["days"][0], (Json{{"day", 1}, {"name", "初一"}, {"date", "2025-07-25"}, {"ganzhi", "乙未"}}));
    EXPECT_EQ(leap["days"][28]["name"], "廿九");
    EXPECT_EQ(leap["days"][28]["date"], "2025-08-22");
    // Every month of two years against the month list, day by day, each day
    // read back by the day layer as the same lunar date.
    for (const int year : {2024, 2025}) {
        const Json months = get_json("/api/lunar-months?year=" + std::to_string(year))["months"];
        for (const Json& m : months) {
            const std::string target = "/api/lunar-month?year=" + std::to_string(year) +
                                       "&month=" + std::to_string(m["month"].get<int>()) +
                                       (m["leap"] == true ? "&leap=1" : "");
            const Json month = get_json(target);
            EXPECT_EQ(month["name"], m["name"]) << target;
            ASSERT_GE(month["days"].size(), 29u) << target;
            ASSERT_LE(month["days"].size(), 30u) << target;
            EXPECT_EQ(month["days"].front()["date"], m["first"]) << target;
            EXPECT_EQ(month["days"].back()["date"], m["last"]) << target;
            const Json& mid = month["days"][14];
            const Json luck = get_json("/api/luck?" + EXAMPLE + "&at=" + mid["date"].get<std::string>());
            EXPECT_EQ(luck["day"]["lunar_date"], m["name"].get<std::string>() + "十五") << target;
            EXPECT_EQ(luck["day"]["ganzhi"], mid["ganzhi"]) << target;
        }
    }
    const std::pair<const char*, const char*> refused[] = {
        {"year=2025", "农历月份不正确：（应为 1 到 12）"}, {"year=2025&month=13", "农历月份不正确：13（应为 1 到 12）"},
        {"year=x&month=1", "农历年份不正确：x"},           {"year=2025&month=6&leap=2", "闰月（leap）应为 0 或 1：2"},
        {"year=2024&month=6&leap=1", "2024年没有闰6月"},
    };
    for (const auto& [query, error] : refused)
        EXPECT_EQ(get_json(std::string("/api/lunar-month?") + query, 400), (Json{{"error", error}})) << query;
}

// Each palace's 小限 ages are the ages at which /api/luck puts the minor
// limit on that palace's branch, for every age of a long life of three
// births (both directions).
TEST_F(LayerRoutes, MinorLimitAgesAgreeWithTheLuckOfEveryAge) {
    const std::pair<std::string, int> births[] = {{EXAMPLE, 1990},
                                                  {"date=1984-05-20&time=08:00&gender=male", 1984},
                                                  {"date=1977-11-02&time=23:30&gender=male", 1977}};
    for (const auto& [birth, year] : births) {
        const Json ages = get_json("/api/luck?" + birth + "&at=2025-06-01")["xiaoxian_ages"];
        ASSERT_EQ(ages.size(), 12u) << birth;
        std::map<int, std::string> branch_of_age;
        for (const Json& p : ages)
            for (const Json& a : p["ages"]) EXPECT_TRUE(branch_of_age.emplace(a.get<int>(), p["branch"]).second);
        ASSERT_EQ(branch_of_age.size(), 120u) << birth;
        EXPECT_EQ(branch_of_age.begin()->first, 1);
        EXPECT_EQ(branch_of_age.rbegin()->first, 120);
        for (int age = 1; age <= 120; age += 7) {
            const Json luck = get_json("/api/luck?" + birth + "&year=" + std::to_string(year + age - 1));
            ASSERT_EQ(luck["nominal_age"], age) << birth;
            EXPECT_EQ(luck["minor"]["branch"], branch_of_age[age]) << birth << " age " << age;
        }
    }
    // Worked by hand: a 午 year starts the minor limit on 辰, a woman walks it
    // backward; 命宫 is on 辰.
    const Json ming = get_json("/api/luck?" + EXAMPLE)["xiaoxian_ages"][0];
    EXPECT_EQ(ming, (Json{{"name", "命宫"}, {"branch", "辰"}, {"ages", {1, 13, 25, 37, 49, 61, 73, 85, 97, 109}}}));
}

// The double hour of the birth in the centre's words, 子 told apart.
TEST_F(LayerRoutes, ShichenName) {
    const std::pair<const char*, const char*> cases[] = {
        {"date=1990-06-04&time=06:30", "卯时"},
        {"date=1990-06-04&shichen=早子", "早子时"},
        {"date=1990-06-04&shichen=晚子", "晚子时"},
        {"date=1990-06-04&shichen=亥", "亥时"},
    };
    for (const auto& [birth, name] : cases)
        EXPECT_EQ(get_json(std::string("/api/luck?") + birth + "&at=2025-06-01")["shichen_name"], name) << birth;
}
