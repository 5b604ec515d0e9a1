// "/api/extras" through the real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/http/server.hpp"
#include "support/app_server.hpp"
#include "support/json_members.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// Checks the extras reply in two ways: against fixed values for known births, and against what
// "/api/chart" and "/api/luck" answer to the same query. The second way ties the routes together,
// so a change to one that the others do not follow fails here, error replies included.
const std::string EXAMPLE = "date=1990-06-04&time=04:55&gender=female";
// The order matters: a branch's index here is its palace's index in the extras reply, and the
// opposite branch is six further on.
const std::vector<std::string> BRANCHES = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};

// Each test gets its own server. `web` is declared before `server` because members are built in
// order and destroyed in reverse, so the directory outlives the server that was given its path.
class ExtrasRoute : public ::testing::Test {
protected:
    TempDir web{"ziwei-extras-web"};
    std::unique_ptr<LocalServer> server = ziwei::testing::start_app_server(web.path());

    HttpReply get(const std::string& target) { return http(server->port(), "GET", target); }
    // A wrong status or content type is recorded and the test goes on; a body that is not JSON
    // makes parse throw, which fails the test.
    Json get_json(const std::string& target, int status = 200) {
        HttpReply r = get(target);
        EXPECT_EQ(r.status, status) << target << " " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        return Json::parse(r.body);
    }
    // Branch on which `name` stands in the ring `ring` of the reply's palaces.
    static std::string where(const Json& palaces, const char* ring, const char* name) {
        // `ring` must be a member of every palace, since operator[] on a const object cannot add a
        // missing key. A name found nowhere gives "", which equals no branch.
        for (const Json& p : palaces)
            if (p[ring] == name) return p["branch"];
        return "";
    }
};

}  // namespace

TEST_F(ExtrasRoute, WorkedExampleInOrder) {
    HttpReply r = get("/api/extras?" + EXAMPLE);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json e = Json::parse(r.body);
    // The ordered JSON type keeps members as they came, so this checks their order too, and that
    // no "year" appears without `at`.
    EXPECT_EQ(keys(e), (std::vector<std::string>{"ming_zhu", "shen_zhu", "laiyin", "shengxiao", "nayin", "bazi",
                                                 "palaces", "lunar_words", "ju_name", "solar_date_note"}));
    EXPECT_EQ(e["ming_zhu"], "廉贞");
    EXPECT_EQ(e["shen_zhu"], "火星");
    EXPECT_EQ(e["laiyin"], "辰");
    EXPECT_EQ(e["shengxiao"], "马");
    EXPECT_EQ(e["nayin"], "路旁土");
    EXPECT_EQ(keys(e["bazi"]), (std::vector<std::string>{"year", "month", "day", "hour"}));
    EXPECT_EQ(e["bazi"], (Json{{"year", "庚午"}, {"month", "辛巳"}, {"day", "庚子"}, {"hour", "戊寅"}}));
    const Json& palaces = e["palaces"];
    ASSERT_EQ(palaces.size(), 12u);
    for (std::size_t b = 0; b < 12; ++b) {
        EXPECT_EQ(keys(palaces[b]),
                  (std::vector<std::string>{"branch", "changsheng", "boshi", "suiqian", "jiangqian", "borrowed"}));
        EXPECT_EQ(palaces[b]["branch"], BRANCHES[b]);
        EXPECT_TRUE(palaces[b]["borrowed"].is_array());
    }
    // Two names of a ring fix both its start and its direction: 长生 on 巳 (5) and 临官, three places
    // on, at 寅 (2) show this ring running backward.
    EXPECT_EQ(where(palaces, "changsheng", "长生"), "巳");
    EXPECT_EQ(where(palaces, "changsheng", "临官"), "寅");
    EXPECT_EQ(where(palaces, "boshi", "博士"), "申");
    // This ring runs forward from the birth year's branch: 岁建 on 午 (6), and 白虎, eight places on,
    // at 14 % 12 = 2, 寅.
    EXPECT_EQ(where(palaces, "suiqian", "岁建"), "午");
    EXPECT_EQ(where(palaces, "suiqian", "白虎"), "寅");
    EXPECT_EQ(where(palaces, "jiangqian", "将星"), "午");
    EXPECT_EQ(where(palaces, "jiangqian", "指背"), "寅");

    // Borrowed stars are the opposite palace's majors as "/api/chart" lists them.
    const Json chart = get_json("/api/chart?" + EXAMPLE);
    int borrowing = 0;
    for (const Json& p : chart["palaces"]) {
        // Chart palaces are matched by branch, not by position, so the chart may list them in
        // another order.
        const std::size_t b = static_cast<std::size_t>(
            std::find(BRANCHES.begin(), BRANCHES.end(), p["branch"].get<std::string>()) - BRANCHES.begin());
        // Stays an empty array for a palace with majors of its own. Otherwise the opposite is (b +
        // 6) % 12: 巳 is 5 and looks to 11, 亥; 亥 looks to 17 % 12 = 5, 巳.
        Json expected = Json::array();
        if (p["major_stars"].empty())
            for (const Json& q : chart["palaces"])
                if (q["branch"] == BRANCHES[(b + 6) % 12])
                    for (const Json& s : q["major_stars"]) expected.push_back(s["name"]);
        EXPECT_EQ(palaces[b]["borrowed"], expected) << p["branch"];
        borrowing += !expected.empty();
    }
    // Without this the loop could pass on empty lists alone.
    EXPECT_GT(borrowing, 0);
    // Written by the project's writer: non-ASCII as itself, ", " and ": ".
    EXPECT_NE(r.body.find("\"ming_zhu\": \"廉贞\", "), std::string::npos) << r.body;
}

// This birth falls on the lunar new year's day of 1984 but before 立春. The bazi therefore still has
// the old year 癸亥, while the chart's year pillar and the zodiac animal already follow the new
// lunar year, 甲子 and 鼠.
TEST_F(ExtrasRoute, SecondExampleBaziBeforeLichun) {
    const std::string birth = "date=1984-02-02&time=23:30&gender=male&longitude=116.4";
    const Json e = get_json("/api/extras?" + birth);
    const Json chart = get_json("/api/chart?" + birth);
    EXPECT_EQ(e["bazi"]["year"], "癸亥");
    EXPECT_EQ(e["bazi"]["month"], "乙丑");
    EXPECT_EQ(e["bazi"]["day"], chart["meta"]["four_pillars"]["day"]);
    EXPECT_EQ(e["bazi"]["hour"], chart["meta"]["four_pillars"]["hour"]);
    EXPECT_EQ(chart["meta"]["four_pillars"]["year"], "甲子");
    EXPECT_EQ(e["shengxiao"], "鼠");
}

TEST_F(ExtrasRoute, YearRingsWithAt) {
    const Json e = get_json("/api/extras?" + EXAMPLE + "&at=2025-06-01");
    ASSERT_EQ(keys(e).back(), "year");
    EXPECT_EQ(keys(e["year"]), (std::vector<std::string>{"branch", "palaces"}));
    EXPECT_EQ(e["year"]["branch"], "巳");
    const Json& palaces = e["year"]["palaces"];
    ASSERT_EQ(palaces.size(), 12u);
    for (std::size_t b = 0; b < 12; ++b) {
        EXPECT_EQ(keys(palaces[b]), (std::vector<std::string>{"branch", "suiqian", "jiangqian"}));
        EXPECT_EQ(palaces[b]["branch"], BRANCHES[b]);
    }
    // Both rings start anew from the year asked for: 岁建 on 巳 (5) puts 天德, nine places on, at 14 %
    // 12 = 2, 寅.
    EXPECT_EQ(where(palaces, "suiqian", "岁建"), "巳");
    EXPECT_EQ(where(palaces, "suiqian", "天德"), "寅");
    EXPECT_EQ(where(palaces, "jiangqian", "将星"), "酉");
    EXPECT_EQ(where(palaces, "jiangqian", "劫煞"), "寅");
    // The natal members are the same as without `at`.
    Json natal = e;
    // `year` must be the only difference, so removing it has to give back the plain reply.
    natal.erase("year");
    EXPECT_EQ(natal, get_json("/api/extras?" + EXAMPLE));

    // The year is the year layer of "/api/luck": a date before the lunar new
    // year still belongs to the year before.
    for (const std::string at :
         {"2025-01-15", "2025-02-01", "1991-02-14", "2040-12-31", "2025-06-01T09:30", "2025-01-28%2023:59"}) {
        // 2025-02-01 lies after the lunar new year but before 立春, so it tells the two year
        // boundaries apart.
        const Json luck = get_json("/api/luck?" + EXAMPLE + "&at=" + at);
        // A Chinese character here takes three bytes in UTF-8, so this drops the stem: 乙巳 leaves
        // 巳.
        const std::string year_branch = luck["year_ganzhi"].get<std::string>().substr(3);
        EXPECT_EQ(get_json("/api/extras?" + EXAMPLE + "&at=" + at)["year"]["branch"], year_branch) << at;
    }
}

// The centre's words: the lunar date as a practitioner writes it (the year by
// its stem and branch, a leap month as 闰), the bureau by its name, and the
// true solar time that falls on another day than the clock's, said only
// under the rule that keeps the clock's date and for a birth given to the
// minute.
TEST_F(ExtrasRoute, CentreWords) {
    // An empty `lunar_words` or `ju_name` skips that fixed check, but an empty `note` is still
    // compared and demands an empty array.
    struct Case {
        std::string birth;
        std::string lunar_words;
        std::string ju_name;
        std::vector<std::string> note;
    };
    const std::string hint = "（改用“真太阳时跨日：按真太阳时日期”则按真太阳时之日排盘）";
    // At longitude 87.6 the sun runs 32.4 × 4 = 129.6 minutes behind the 120° clock; with the
    // equation of time, 00:30 becomes 22:17 of the day before. At 134.3 it runs 57.2 minutes
    // ahead, which takes 23:50 past midnight.
    const std::vector<Case> cases = {
        {EXAMPLE, "庚午年五月十二日", "金四局", {}},
        {"date=2023-04-01&time=12:00", "癸卯年闰二月十一日", "", {}},
        {"date=2000-01-02&time=00:30&longitude=87.6",
         "己卯年十一月廿六日",
         "",
         {"真太阳时为前一日 22:17，按出生当日排盘", hint}},
        {"date=2000-06-01&time=23:50&longitude=134.3",
         "庚辰年四月廿九日",
         "",
         {"真太阳时为后一日 00:49，按出生当日排盘", hint}},
        {"date=2000-01-02&time=00:30&longitude=87.6&solar_date=true_solar", "", "", {}},
        {"date=2000-01-02&shichen=%E6%97%A9%E5%AD%90&longitude=87.6", "", "", {}},
    };
    for (const Case& c : cases) {
        const Json e = get_json("/api/extras?" + c.birth);
        const Json meta = get_json("/api/chart?" + c.birth)["meta"];
        if (!c.lunar_words.empty()) {
            EXPECT_EQ(e["lunar_words"], c.lunar_words) << c.birth;
        }
        if (!c.ju_name.empty()) {
            EXPECT_EQ(e["ju_name"], c.ju_name) << c.birth;
        }
        EXPECT_EQ(e["solar_date_note"], Json(c.note)) << c.birth;
        // The words are the document's own date and bureau.
        const Json& lunar = meta["lunar"];
        // Skips the year's three characters, nine bytes: 庚午年五月十二日 leaves 五月十二日, where a leap month
        // would begin with 闰.
        const std::string month = e["lunar_words"].get<std::string>().substr(9);
        EXPECT_EQ(month.starts_with("闰"), lunar["is_leap_month"].get<bool>()) << c.birth;
        // Indexed by the bureau's own number, so 4 gives 金四局; the first two entries only fill
        // places, and at() throws beyond 6.
        const std::vector<std::string> bureaus = {"", "", "水二局", "木三局", "金四局", "土五局", "火六局"};
        EXPECT_EQ(e["ju_name"], bureaus.at(meta["ju"].get<std::size_t>())) << c.birth;
    }
}

// Every failure is "/api/chart"'s or "/api/luck"'s, with its very message.
TEST_F(ExtrasRoute, ErrorsAreTheChartAndLuckRoutes) {
    for (const std::string query :
         {"date=1990-13-01", "date=1990-06-04&time=25:00", "longitude=200", "date=1990-06-04&time=04:55&shichen=卯",
          "calendar=lunar&date=2020-4-31", "tz=Mars/Olympus"}) {
        const Json chart = get_json("/api/chart?" + query, 400);
        const Json extras = get_json("/api/extras?" + query, 400);
        EXPECT_EQ(keys(extras), std::vector<std::string>{"error"}) << query;
        // Compares whole replies, so no message text is fixed here and rewording one in a single
        // route shows up.
        EXPECT_EQ(extras, chart) << query;
    }
    for (const std::string at : {"at=2025/06/01", "at=1989-12-31", "at=abc", "at=2025-02-30", "at=2025-06-01&year=2025",
                                 "at=2025-06-01T24:00", "at=2025-06-01T9:3x"}) {
        // The birth is valid in this loop, so the refusal comes from the date asked for, as when
        // `at` and `year` are both given.
        const Json luck = get_json("/api/luck?" + EXAMPLE + "&" + at, 400);
        const Json extras = get_json("/api/extras?" + EXAMPLE + "&" + at, 400);
        EXPECT_EQ(extras, luck) << at;
    }
}
