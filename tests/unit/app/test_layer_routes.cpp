// "/api/luck" and "/api/flying" through the real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/util/json.hpp"
#include "app/doc/layer_document.hpp"
#include "app/http/server.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// ordered_json iterates in the order of the text, so comparing this list with a literal one checks
// the order of the members as well as their names.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

// Has neither a leading "?" nor a trailing "&"; the tests put both around it.
const std::string EXAMPLE = "date=1990-06-04&time=04:55&gender=female";

// The web folder stays empty, so a path that matches no route finds no file either and ends as
// 404. `web` is declared before `server`: the server needs its path, and destruction in reverse
// order drops the server while the folder still exists.
class LayerRoutes : public ::testing::Test {
protected:
    TempDir web{"ziwei-layer-web"};
    std::unique_ptr<LocalServer> server = ziwei::testing::start_app_server(web.path());

    HttpReply get(const std::string& target) { return http(server->port(), "GET", target); }
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A reply
    // with the wrong status is therefore still parsed, and a body that is not JSON throws, which
    // gtest reports as a failure of the test.
    Json get_json(const std::string& target, int status = 200) {
        HttpReply r = get(target);
        EXPECT_EQ(r.status, status) << target << " " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        return Json::parse(r.body);
    }
};

}  // namespace

TEST_F(LayerRoutes, LuckReplyInOrder) {
    // Month and day are unpadded here and must come back as 2025-06-01.
    HttpReply r = get("/api/luck?" + EXAMPLE + "&at=2025-6-1");
    ASSERT_EQ(r.status, 200) << r.body;
    const Json luck = Json::parse(r.body);
    EXPECT_EQ(keys(luck), (std::vector<std::string>{"at", "lunar_year", "year_ganzhi", "nominal_age", "decade",
                                                    "minor", "year"}));
    EXPECT_EQ(luck["at"], "2025-06-01");
    EXPECT_EQ(luck["lunar_year"], 2025);
    EXPECT_EQ(luck["year_ganzhi"], "乙巳");
    // The year of birth counts as age 1: 2025 - 1990 + 1 = 36, which falls in the decade 34 to 43
    // checked below.
    EXPECT_EQ(luck["nominal_age"], 36);

    const Json& decade = luck["decade"];
    EXPECT_EQ(keys(decade), (std::vector<std::string>{"branch", "stem", "start_age", "end_age", "childhood", "sihua",
                                                      "palace_names", "stars"}));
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

    EXPECT_EQ(keys(luck["minor"]), (std::vector<std::string>{"branch", "stem", "sihua", "palace_names"}));
    EXPECT_EQ(keys(luck["minor"]["sihua"]), (std::vector<std::string>{"禄", "权", "科", "忌"}));
    EXPECT_EQ(luck["minor"]["sihua"]["忌"], "文昌");

    EXPECT_EQ(keys(luck["year"]), (std::vector<std::string>{"branch", "stem", "sihua", "palace_names", "stars"}));
    EXPECT_EQ(keys(luck["year"]["stars"]).front(), "流魁");
    EXPECT_EQ(luck["year"]["stars"]["流鸾"], "戌");
    // Written by the project's writer: non-ASCII as itself, ", " and ": ".
    EXPECT_NE(r.body.find("\"year_ganzhi\": \"乙巳\", "), std::string::npos);
}

TEST_F(LayerRoutes, LuckChildhoodPastTheLastDecadeAndToday) {
    // March 1991 lies in the lunar year after the birth, so the nominal age is 1991 - 1990 + 1 =
    // 2. That is still childhood, and the start and end are both that one age instead of a span of
    // ten.
    const Json child = get_json("/api/luck?" + EXAMPLE + "&at=1991-03-01");
    EXPECT_EQ(child["decade"]["childhood"], true);
    EXPECT_EQ(child["decade"]["branch"], "子");
    EXPECT_EQ(child["decade"]["start_age"], 2);
    EXPECT_EQ(child["decade"]["end_age"], 2);

    // About 160 years after the birth no decade is left, yet the request still succeeds: get_json
    // expects 200 here.
    EXPECT_TRUE(get_json("/api/luck?" + EXAMPLE + "&at=2150-01-01")["decade"].is_null());

    // Without `at`, today's local date.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A four-digit year gives ten characters plus the closing zero, so 16 bytes are enough.
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    EXPECT_EQ(get_json("/api/luck?" + EXAMPLE)["at"], today);
}

TEST_F(LayerRoutes, FlyingReplyInOrder) {
    const Json flying = get_json("/api/flying?" + EXAMPLE);
    EXPECT_EQ(keys(flying), std::vector<std::string>{"palaces"});
    // Has to be an ASSERT: indexing a const JSON array past its end is undefined, and the lines
    // below index up to 11.
    ASSERT_EQ(flying["palaces"].size(), 12u);
    const Json& ming = flying["palaces"][0];
    EXPECT_EQ(keys(ming), (std::vector<std::string>{"name", "branch", "stem", "flies", "self", "chong"}));
    EXPECT_EQ(ming["name"], "命宫");
    EXPECT_EQ(keys(ming["flies"]), (std::vector<std::string>{"禄", "权", "科", "忌"}));
    EXPECT_EQ(keys(ming["flies"]["禄"]), (std::vector<std::string>{"star", "branch", "palace"}));
    EXPECT_EQ(ming["flies"]["忌"], (Json{{"star", "天同"}, {"branch", "亥"}, {"palace", "疾厄"}}));
    EXPECT_EQ(ming["self"], Json::array());
    // The 忌 above lands on 亥, index 11 when 子 is 0. The opposite branch lies six further on: (11 +
    // 6) % 12 = 5, which is 巳.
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

TEST_F(LayerRoutes, BadInputIs400WithTheMessage) {
    // The last case turns on the lunar calendar: 1990-01-26 is the day before the lunar new year,
    // so it still belongs to lunar 1989 and comes before the birth year, although the solar year
    // is the same.
    struct Case {
        std::string target;
        std::string error;
    } cases[] = {
        {"/api/luck?date=2000-02-30&time=8:00", "日期时间格式不正确：2000-02-30 8:00"},
        {"/api/flying?date=2000-02-30&time=8:00", "日期时间格式不正确：2000-02-30 8:00"},
        {"/api/luck?" + EXAMPLE + "&at=2025-13-01", "流年日期格式不正确：2025-13-01"},
        {"/api/luck?" + EXAMPLE + "&at=2025-06-01x", "流年日期格式不正确：2025-06-01x"},
        {"/api/luck?" + EXAMPLE + "&at=1990-01-26", "流年日期早于出生年份"},
    };
    for (const auto& c : cases) {
        HttpReply r = get(c.target);
        EXPECT_EQ(r.status, 400) << c.target;
        EXPECT_EQ(r.body, to_json_text(Json{{"error", c.error}})) << c.target;
    }
    HttpReply lunar = get("/api/flying?calendar=lunar&date=2000-5");
    EXPECT_EQ(lunar.status, 400);
    // rfind with position 0 can match only at the very beginning, so this is a "starts with"
    // check. The reason inside the bracket is left open.
    EXPECT_EQ(Json::parse(lunar.body)["error"].get<std::string>().rfind("农历日期无法转换：2000-5（", 0), 0u);
}

TEST_F(LayerRoutes, OnlyGetAndOnlyTheseTwoPaths) {
    // A known path with the wrong method is answered like an unknown route, with 404 and not 405.
    EXPECT_EQ(http(server->port(), "POST", "/api/luck").status, 404);
    EXPECT_EQ(get("/api/luck/").status, 404);  // another path: a static lookup
    EXPECT_EQ(http(server->port(), "DELETE", "/api/flying").status, 404);
    // The route's reply is the document the command line prints.
    EXPECT_EQ(get_json("/api/flying"), flying_from_params({}));
}
