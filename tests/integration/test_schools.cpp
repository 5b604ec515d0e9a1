// The casting rules on every casting route of the real `ziwei --browser`
// (with its own data folder), in saved records reopened, in `ziwei-cast` as
// options and in its batch lines; and the documents of requests that name
// none of them, unchanged byte for byte. The later five rules' expected
// values are the worked birth's, worked out by hand (see
// tests/unit/core/test_star_sets.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/util/percent.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ziwei::app::percent_encode_segment;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs as key=value with & between them, keeping their order and any repeated key. Both
// halves are percent-encoded because the rule values carry Chinese text, colons and commas, and
// one carries a trailing space. The result serves as the query of a GET and as the form body of
// save().
std::string encoded(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += percent_encode_segment(k) + "=" + percent_encode_segment(v);
    }
    return out;
}

const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

// The documents of a batch's answer, one a line.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> lines;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t end = out.find('\n', pos);
        lines.push_back(Json::parse(out.substr(pos, end - pos)));
        pos = end + 1;
    }
    return lines;
}

// The worked birth: female, 1990-06-04 04:55 at 120°E (庚午, 命宫 辰, 身宫 申).
const Fields WORKED = {{"date", "1990-06-04"}, {"time", "04:55"}, {"gender", "female"}, {"longitude", "120"}};

Fields with(Fields f, const Fields& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// The branch of the palace holding `star` in a chart document, "" when none does.
std::string branch_of(const Json& doc, const std::string& star) {
    for (const Json& p : doc["palaces"])
        for (const char* list : {"major_stars", "minor_stars"})
            for (const Json& s : p[list])
                if (s["name"] == star) return p["branch"];
    return "";
}

class SchoolRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path() / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    HttpReply get(const std::string& route, const Fields& fields) {
        return http(app_->port(), "GET", route + "?" + encoded(fields));
    }
    Json get_json(const std::string& route, const Fields& fields) {
        HttpReply r = get(route, fields);
        EXPECT_EQ(r.status, 200) << route << " " << encoded(fields) << ": " << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::object();
    }
    HttpReply save(const Fields& fields) {
        return http(app_->port(), "POST", "/api/charts", encoded(fields), FORM_HEADER);
    }
    int saved_id(const Fields& fields) {
        HttpReply r = save(fields);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("id", -1);
    }

    // Declared before app_ because members are destroyed in reverse order: the program's object
    // goes first, and the folder it works in after it.
    TempDir data_{"ziwei-schools"};
    std::unique_ptr<Application> app_;
};

TEST_F(SchoolRoutes, TheTableDrivesTheLayersAndTheFlights) {
    // 2000-06-01 is a 庚辰 year; at 2030-06-01 the year is 庚戌.
    const Fields birth = {{"date", "2000-06-01"}, {"time", "08:00"}, {"at", "2030-06-01"}};
    struct Case {
        const char* sihua;
        const char* geng_ke;  // the 科 of 庚
        const char* wu_ke;    // of 戊
        const char* ren_ke;   // of 壬
    };
    const Case cases[] = {
        {"", "太阴", "右弼", "左辅"},
        {"quanshu", "太阴", "右弼", "左辅"},
        {"zhongzhou", "天府", "太阳", "天府"},
        {"庚:太阳,武曲,天相,天同;壬:天梁,紫微,七杀,武曲", "天相", "右弼", "七杀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sihua);
        Fields f = birth;
        f.emplace_back("sihua", c.sihua);
        const Json luck = get_json("/api/luck", f);
        EXPECT_EQ(luck["year_ganzhi"], "庚戌");
        EXPECT_EQ(luck["year"]["stem"], "庚");
        EXPECT_EQ(luck["year"]["sihua"]["科"], c.geng_ke);
        // Every layer reads its stem's row of the same table.
        for (const char* layer : {"decade", "minor", "year"}) {
            const std::string stem = luck[layer]["stem"];
            const char* ke = stem == "庚" ? c.geng_ke : stem == "戊" ? c.wu_ke : stem == "壬" ? c.ren_ke : nullptr;
            if (ke) {
                EXPECT_EQ(luck[layer]["sihua"]["科"], ke) << layer;
            }
        }

        // The flights: every palace of stem 戊, 庚 or 壬 flies its 科 to that
        // table's star, landing where the chart document has it.
        const Json flying = get_json("/api/flying", f);
        const Json doc = get_json("/api/chart", f);
        std::map<std::string, std::string> palace_of;
        for (const Json& p : doc["palaces"])
            for (const char* list : {"major_stars", "minor_stars"})
                for (const Json& s : p[list]) palace_of[s["name"]] = p["name"];
        int checked = 0;
        for (const Json& p : flying["palaces"]) {
            const std::string stem = p["stem"];
            const char* ke = stem == "庚" ? c.geng_ke : stem == "戊" ? c.wu_ke : stem == "壬" ? c.ren_ke : nullptr;
            if (!ke) continue;
            ++checked;
            EXPECT_EQ(p["flies"]["科"]["star"], ke) << p["name"];
            EXPECT_EQ(p["flies"]["科"]["palace"], palace_of[ke]) << p["name"];
            const bool self = palace_of[ke] == p["name"].get<std::string>();
            EXPECT_EQ(std::find(p["self"].begin(), p["self"].end(), "科") != p["self"].end(), self) << p["name"];
        }
        EXPECT_GT(checked, 0);
        // The year layer's 命宫 flies from the year's own stem, 庚.
        Fields year = f;
        year.emplace_back("layer", "year");
        const Json year_flying = get_json("/api/flying", year);
        bool found = false;
        for (const Json& p : year_flying["palaces"])
            if (p["branch"] == luck["year"]["branch"]) {
                found = true;
                EXPECT_EQ(p["stem"], "庚");
                EXPECT_EQ(p["flies"]["科"]["star"], c.geng_ke);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(SchoolRoutes, TheLichunBoundaryCountsTheLayersYears) {
    // Born 2024-02-05, after 立春 (02-04 16:21) but in the twelfth lunar
    // month of 2023. 立春 2025 falls on 02-03 at 22:08, and the lunar new
    // year of 2025 on 01-29.
    struct Case {
        const char* boundary;
        const char* at;
        int year;
        const char* ganzhi;
        int age;
    };
    const Case cases[] = {
        {"lunar_newyear", "2024-02-05", 2023, "癸卯", 1}, {"lunar_newyear", "2024-02-10", 2024, "甲辰", 2},
        {"lunar_newyear", "2025-02-02", 2025, "乙巳", 3}, {"lichun", "2024-02-05", 2024, "甲辰", 1},
        {"lichun", "2024-02-10", 2024, "甲辰", 1},        {"lichun", "2025-02-02", 2024, "甲辰", 1},
        {"lichun", "2025-02-03", 2025, "乙巳", 2},  // the day of 立春 is the new year
        {"lichun", "2030-02-03", 2029, "己酉", 6},  // 立春 2030 is on 02-04
        {"lichun", "2030-02-04", 2030, "庚戌", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boundary) + " " + c.at);
        const Json luck = get_json(
            "/api/luck", {{"date", "2024-02-05"}, {"time", "12:00"}, {"year_boundary", c.boundary}, {"at", c.at}});
        EXPECT_EQ(luck["lunar_year"], c.year);
        EXPECT_EQ(luck["year_ganzhi"], c.ganzhi);
        EXPECT_EQ(luck["nominal_age"], c.age);
        EXPECT_EQ(luck["year"]["stem"].get<std::string>() + luck["year"]["branch"].get<std::string>(), c.ganzhi);
        // The decade list counts the same years: age 1 is the year of birth.
        EXPECT_EQ(luck["decades"][0]["years"][0]["year"], std::string(c.boundary) == "lichun" ? 2024 : 2023);
    }
}

TEST_F(SchoolRoutes, EveryCastingRouteRefusesAnUnknownValue) {
    const Fields birth = {{"date", "2000-06-01"}, {"time", "08:00"}, {"at", "2030-06-01"}};
    struct Case {
        const char* param;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"year_boundary", "立春", "年界（year_boundary）不正确：立春（应为 lunar_newyear 或 lichun）"},
        {"midnight_rule", "zi_chu ", "子时（midnight_rule）不正确：zi_chu （应为 zi_zheng 或 zi_chu）"},
        {"leap_rule", "SPLIT", "闰月（leap_rule）不正确：SPLIT（应为 next_month、same_month 或 split）"},
        {"solar_date", "1", "真太阳时跨日（solar_date）不正确：1（应为 clock 或 true_solar）"},
        {"sihua", "庚:太阳,武曲,天同,天同", "四化（sihua）自定义表“庚”行中“天同”出现了两次"},
        {"star_rules", "zhong", "安星（star_rules）不正确：zhong（应为 quanshu 或 zhongzhou）"},
        {"pan", "地盘", "盘（pan）不正确：地盘（应为 tian、di 或 ren）"},
        {"age_rule", "Birthday", "虚岁（age_rule）不正确：Birthday（应为 lunar_newyear 或 birthday）"},
        // The default, following the chart's boundary, has no text of its own.
        {"layer_year_boundary", "follow",
         "流年换年（layer_year_boundary）不正确：follow（应为 lunar_newyear 或 lichun）"},
        {"kuiyue", "ma", "庚年魁钺（kuiyue）不正确：ma（应为 niu_yang 或 ma_hu）"},
    };
    for (const Case& c : cases) {
        Fields f = birth;
        f.emplace_back(c.param, c.value);
        for (const char* route : {"/api/chart", "/api/luck", "/api/flying", "/api/extras", "/api/text"}) {
            HttpReply r = get(route, f);
            EXPECT_EQ(r.status, 400) << route << " " << c.param;
            EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error) << route;
        }
        HttpReply r = save(f);
        EXPECT_EQ(r.status, 400) << c.param;
        EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error);
    }
    // Nothing was saved.
    EXPECT_EQ(Json::parse(http(app_->port(), "GET", "/api/charts").body)["total"], 0);
}

TEST_F(SchoolRoutes, SavesUnderOtherRulesAreOtherRecordsAndKeepTheirRules) {
    const Fields birth = {{"date", "1990-06-04"}, {"time", "04:55"}, {"name", "张三"}};
    auto saved_id = [&](const Fields& rules) {
        Fields f = birth;
        f.insert(f.end(), rules.begin(), rules.end());
        HttpReply r = save(f);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("id", -1);
    };
    const int plain = saved_id({});
    EXPECT_EQ(saved_id({{"year_boundary", "lunar_newyear"}, {"sihua", "quanshu"}}), plain);  // the same rules
    const int lichun = saved_id({{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}});
    EXPECT_NE(lichun, plain);
    EXPECT_EQ(saved_id({{"sihua", "zhongzhou"}, {"year_boundary", "lichun"}, {"solar_date", "clock"}}), lichun);
    const int custom = saved_id({{"sihua", "庚:太阳,武曲,天同,太阴"}});
    EXPECT_NE(custom, plain);
    EXPECT_NE(custom, lichun);
    EXPECT_EQ(saved_id({{"sihua", "庚：太阳，武曲，天同，太阴"}}), custom);

    // The stored document says which rules made it.
    const Json record = Json::parse(http(app_->port(), "GET", "/api/charts/" + std::to_string(lichun)).body)["item"];
    EXPECT_EQ(record["chart"]["meta"]["year_boundary"], "lichun");
    EXPECT_EQ(record["chart"]["meta"]["sihua"], "zhongzhou");
    EXPECT_EQ(record["chart"]["meta"]["solar_date"], "clock");
    const Json stored_custom = Json::parse(
        http(app_->port(), "GET", "/api/charts/" + std::to_string(custom)).body)["item"];
    EXPECT_EQ(stored_custom["chart"]["meta"]["sihua"], "庚:太阳,武曲,天同,太阴");
    EXPECT_EQ(Json::parse(http(app_->port(), "GET", "/api/charts").body)["total"], 3);
}

// ------------------------------------------------------------ the later five rules

TEST_F(SchoolRoutes, TheRoutesCastTheWorkedBirthUnderEachRule) {
    // 中州: 截空 at 午, 劫杀 at 亥, 大耗 and 龙德 at 丑; 命主 破军 and 岁破 at 子.
    const Json zz = get_json("/api/chart", with(WORKED, {{"star_rules", "zhongzhou"}}));
    EXPECT_EQ(branch_of(zz, "截空"), "午");
    EXPECT_EQ(branch_of(zz, "劫杀"), "亥");
    EXPECT_EQ(branch_of(zz, "大耗"), "丑");
    EXPECT_EQ(branch_of(zz, "龙德"), "丑");
    EXPECT_EQ(branch_of(zz, "截路"), "");
    const Json extras = get_json("/api/extras", with(WORKED, {{"star_rules", "zhongzhou"}}));
    EXPECT_EQ(extras["ming_zhu"], "破军");
    EXPECT_EQ(extras["palaces"][0]["suiqian"], "岁破");
    // 地盘: 命宫 申, 水二局, 紫微 未, the first decade 2-11 at 申.
    const Json di = get_json("/api/chart", with(WORKED, {{"pan", "di"}}));
    EXPECT_EQ(di["meta"]["ming_branch"], "申");
    EXPECT_EQ(di["meta"]["ju"], 2);
    EXPECT_EQ(di["meta"]["ziwei_branch"], "未");
    EXPECT_EQ(di["palaces"][0]["daxian"]["start_age"], 2);
    EXPECT_EQ(di["meta"]["shen_branch"], "申");
    // The age from the birthday: 35 on 06-05 2025 (五月初十), 36 on 06-08 (十三).
    for (const auto& [at, age, minor] : {std::tuple{"2025-06-05", 35, "午"}, std::tuple{"2025-06-08", 36, "巳"}}) {
        const Json luck = get_json("/api/luck", with(WORKED, {{"age_rule", "birthday"}, {"at", at}}));
        EXPECT_EQ(luck["nominal_age"], age) << at;
        EXPECT_EQ(luck["minor"]["branch"], minor) << at;
    }
    // The layers' 立春: 2025-01-30 is after 正月初一 but before 立春, still 甲辰.
    const Json layers = get_json("/api/luck", with(WORKED, {{"layer_year_boundary", "lichun"}, {"at", "2025-01-30"}}));
    EXPECT_EQ(layers["year_ganzhi"], "甲辰");
    EXPECT_EQ(layers["nominal_age"], 36);
    // The year's rings follow the layers' year: 岁建 on the 流年's branch 辰.
    const Json year_rings = get_json("/api/extras",
                                     with(WORKED, {{"layer_year_boundary", "lichun"}, {"at", "2025-01-30"}}));
    EXPECT_EQ(year_rings["year"]["branch"], "辰");
    // 庚's 魁钺 with 辛: 午 and 寅.
    const Json mahu = get_json("/api/chart", with(WORKED, {{"kuiyue", "ma_hu"}}));
    EXPECT_EQ(branch_of(mahu, "天魁"), "午");
    EXPECT_EQ(branch_of(mahu, "天钺"), "寅");
    // The text chart names the rules that are not the default.
    HttpReply text = get("/api/text",
                         with(WORKED, {{"star_rules", "zhongzhou"}, {"pan", "ren"}, {"kuiyue", "niu_yang"}}));
    ASSERT_EQ(text.status, 200);
    EXPECT_NE(text.body.find("流派：安星 中州；盘 人盘"), std::string::npos) << text.body;
    EXPECT_EQ(text.body.find("庚年魁钺"), std::string::npos) << text.body;
}

TEST_F(SchoolRoutes, EachRuleIsItsOwnRecordAndReopensWithIt) {
    const Fields birth = with(WORKED, {{"name", "李四"}});
    const int plain = saved_id(birth);
    // Every rule at its default named explicitly is the record of naming nothing.
    EXPECT_EQ(saved_id(with(birth, {{"star_rules", "quanshu"},
                                    {"pan", "tian"},
                                    {"age_rule", "lunar_newyear"},
                                    {"layer_year_boundary", "lunar_newyear"},
                                    {"kuiyue", "niu_yang"}})),
              plain);
    struct Case {
        const char* param;
        const char* value;
        const char* meta;  // what meta reports for it
    };
    const Case cases[] = {
        {"star_rules", "zhongzhou", "zhongzhou"},
        {"pan", "di", "di"},
        {"pan", "ren", "ren"},
        {"age_rule", "birthday", "birthday"},
        {"layer_year_boundary", "lichun", "lichun"},
        {"kuiyue", "ma_hu", "ma_hu"},
    };
    std::map<int, std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + "=" + c.value);
        const Fields f = with(birth, {{c.param, c.value}});
        const int id = saved_id(f);
        EXPECT_NE(id, plain);
        EXPECT_TRUE(ids.emplace(id, c.value).second) << "shares a record with " << ids[id];
        EXPECT_EQ(saved_id(f), id);  // the same rules again: the same record
        // Reopened, the record is the document of those rules.
        const Json record = Json::parse(http(app_->port(), "GET", "/api/charts/" + std::to_string(id)).body)["item"];
        EXPECT_EQ(record["chart"]["meta"][c.param], c.meta);
        EXPECT_EQ(record["chart"]["palaces"], get_json("/api/chart", f)["palaces"]);
    }
    // The history's list names each record's rules.
    const Json list = Json::parse(http(app_->port(), "GET", "/api/charts?limit=50").body);
    int with_rules = 0;
    for (const Json& item : list["items"]) {
        const int id = item["id"];
        if (id == plain) {
            EXPECT_FALSE(item.contains("rules")) << item.dump();
            continue;
        }
        ++with_rules;
        ASSERT_TRUE(item.contains("rules")) << item.dump();
        ASSERT_EQ(item["rules"].size(), 1u) << item.dump();
        EXPECT_EQ(item["rules"].begin().value(), ids[id]) << item.dump();
    }
    EXPECT_EQ(with_rules, 6);

    // The layers' boundary equal to the chart's is the chart's boundary followed.
    const int lichun = saved_id(with(birth, {{"year_boundary", "lichun"}}));
    EXPECT_EQ(saved_id(with(birth, {{"year_boundary", "lichun"}, {"layer_year_boundary", "lichun"}})), lichun);
    EXPECT_NE(saved_id(with(birth, {{"year_boundary", "lichun"}, {"layer_year_boundary", "lunar_newyear"}})), lichun);
}

// ------------------------------------------------------------ the caster

TEST(CastSchools, OptionsCastAndTheTextChartNamesTheRules) {
    RunResult json = run_cast({"--format", "json", "--date", "2024-02-05", "--year-boundary", "lichun", "--sihua",
                               "zhongzhou", "--leap-rule", "split", "--midnight-rule", "zi_chu", "--solar-date",
                               "true_solar"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json meta = Json::parse(json.out)["meta"];
    // 2024-02-05 is after 立春 but before the lunar new year, so the year pillar shows that the
    // option took effect: 甲辰 here, 癸卯 under the default boundary.
    EXPECT_EQ(meta["four_pillars"]["year"], "甲辰");
    EXPECT_EQ(meta["midnight_rule"], "zi_chu");
    // The document calls this rule leap_month_rule, while the option and the request parameter say
    // leap rule.
    EXPECT_EQ(meta["leap_month_rule"], "split");
    EXPECT_EQ(meta["year_boundary"], "lichun");
    EXPECT_EQ(meta["sihua"], "zhongzhou");
    EXPECT_EQ(meta["solar_date"], "true_solar");

    RunResult text = run_cast({"--date", "2024-02-05", "--year-boundary", "lichun", "--sihua", "zhongzhou"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("甲辰 丁丑 己亥 庚午"), std::string::npos) << text.out;
    // The note comes straight after the frame's last corner and names the two rules that were
    // changed, with no word of the others.
    EXPECT_NE(text.out.find("┘\n流派：年界 立春；四化 中州\n"), std::string::npos) << text.out;

    // Without rules the drawing ends at its frame.
    RunResult plain = run_cast({"--date", "2024-02-05"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("流派"), std::string::npos);
    EXPECT_TRUE(plain.out.ends_with("┘\n")) << plain.out;
}

TEST(CastSchools, TheTextChartSaysWhenTheTrueSolarTimeIsOnAnotherDay) {
    struct Case {
        std::vector<std::string> args;
        const char* note;  // nullptr: none
    };
    // Clock time is corrected by four minutes per degree from 120°E and by the equation of time.
    // At 87.6° that is about -130 and -3 minutes, so 00:30 becomes 22:17 the day before. At 134.3°
    // it is about +57 and +2, so 23:50 becomes 00:49 the day after. In the last case 08:30 stays
    // within its day.
    const Case cases[] = {
        {{"--date", "2000-01-02", "--time", "00:30", "--longitude", "87.6"}, "真太阳时为前一日 22:17，按出生当日排盘"},
        {{"--date", "2000-06-01", "--time", "23:50", "--longitude", "134.3"}, "真太阳时为后一日 00:49，按出生当日排盘"},
        // Cast on the true solar date, or moved to the next day by the
        // midnight rule, the chart's date is the true solar time's.
        {{"--date", "2000-01-02", "--time", "00:30", "--longitude", "87.6", "--solar-date", "true_solar"}, nullptr},
        {{"--date", "2000-06-01", "--time", "23:50", "--longitude", "134.3", "--midnight-rule", "zi_chu"}, nullptr},
        {{"--date", "2000-01-02", "--time", "08:30", "--longitude", "87.6"}, nullptr},
    };
    for (const Case& c : cases) {
        RunResult r = run_cast(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        SCOPED_TRACE(r.out);
        if (c.note) {
            // Matches the frame's corner, the note and the hint as one string, so their order and
            // line breaks are checked too.
            EXPECT_NE(r.out.find(std::string("┘\n") + c.note +
                                 "\n（改用“真太阳时跨日：按真太阳时日期”则按真太阳时之日排盘）\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(r.out.find("真太阳时为"), std::string::npos);
        }
    }
}

// A refused value gives exit status 1 and its message on the error stream, and leaves standard
// output empty, so no partial chart can be taken for a result.
TEST(CastSchools, AnUnknownValueFailsAsOtherBadValuesDo) {
    RunResult r = run_cast({"--date", "2000-01-02", "--leap-rule", "half"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "闰月（leap_rule）不正确：half（应为 next_month、same_month 或 split）\n");
    EXPECT_EQ(r.out, "");
}

TEST(CastSchools, BatchLinesTakeTheRules) {
    RunResult r = run_cast({"--batch"},
                           R"({"date": "2000-06-01", "time": "23:50", "longitude": 134.3, "solar_date": "true_solar"})"
                           "\n"
                           R"({"date": "2000-06-01", "sihua": "庚:太阳,武曲,天同,太阴"})"
                           "\n"
                           R"({"date": "2000-06-01", "year_boundary": "lunar"})"
                           "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["meta"]["four_pillars"]["day"], "辛卯");
    EXPECT_EQ(lines[0]["meta"]["solar_date"], "true_solar");
    EXPECT_EQ(lines[1]["meta"]["sihua"], "庚:太阳,武曲,天同,太阴");
    EXPECT_EQ(lines[2], Json({{"error", "年界（year_boundary）不正确：lunar（应为 lunar_newyear 或 lichun）"}}));
}

TEST(CastStarSets, OptionsCastAndTheTextChartNamesTheRules) {
    RunResult json = run_cast({"--format", "json", "--date", "1990-06-04", "--time", "04:55", "--gender", "female",
                               "--star-rules", "zhongzhou", "--pan", "di", "--age-rule", "birthday",
                               "--layer-year-boundary", "lichun", "--kuiyue", "ma_hu"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json doc = Json::parse(json.out);
    const Json& meta = doc["meta"];
    EXPECT_EQ(meta["star_rules"], "zhongzhou");
    EXPECT_EQ(meta["pan"], "di");
    EXPECT_EQ(meta["age_rule"], "birthday");
    EXPECT_EQ(meta["layer_year_boundary"], "lichun");
    EXPECT_EQ(meta["kuiyue"], "ma_hu");
    EXPECT_EQ(meta["ming_branch"], "申");
    EXPECT_EQ(branch_of(doc, "截空"), "午");
    EXPECT_EQ(branch_of(doc, "天魁"), "午");

    RunResult text = run_cast({"--date", "1990-06-04", "--time", "04:55", "--gender", "female", "--star-rules",
                               "zhongzhou", "--pan", "ren", "--age-rule", "birthday", "--layer-year-boundary", "lichun",
                               "--kuiyue", "ma_hu"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Wrapped at the drawing's width, after a rule.
    EXPECT_NE(text.out.find("┘\n流派：安星 中州；盘 人盘；虚岁 生日加岁；流年换年 立春；\n庚年魁钺 午寅\n"),
              std::string::npos)
        << text.out;

    RunResult bad = run_cast({"--date", "2000-01-02", "--pan", "human"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "盘（pan）不正确：human（应为 tian、di 或 ren）\n");
    EXPECT_EQ(bad.out, "");
}

TEST(CastStarSets, BatchMembersTakeTheRules) {
    const std::string birth = R"("date": "1990-06-04", "time": "04:55", "gender": "female")";
    RunResult r = run_cast({"--batch"}, "{" + birth + R"(, "star_rules": "zhongzhou"})" + "\n{" + birth +
                                            R"(, "pan": "ren"})" + "\n{" + birth + R"(, "age_rule": "birthday"})" +
                                            "\n{" + birth + R"(, "layer_year_boundary": "lichun"})" + "\n{" + birth +
                                            R"(, "kuiyue": "ma_hu"})" + "\n{" + birth + R"(, "kuiyue": "hu"})" + "\n{" +
                                            birth + "}\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0]["meta"]["star_rules"], "zhongzhou");
    EXPECT_EQ(branch_of(lines[0], "劫杀"), "亥");
    EXPECT_EQ(lines[1]["meta"]["pan"], "ren");
    EXPECT_EQ(lines[1]["meta"]["ming_branch"], "午");
    EXPECT_EQ(lines[1]["meta"]["ju"], 3);
    EXPECT_EQ(lines[2]["meta"]["age_rule"], "birthday");
    EXPECT_EQ(lines[3]["meta"]["layer_year_boundary"], "lichun");
    EXPECT_EQ(lines[3]["meta"]["year_boundary"], "lunar_newyear");
    EXPECT_EQ(lines[4]["meta"]["kuiyue"], "ma_hu");
    EXPECT_EQ(branch_of(lines[4], "天钺"), "寅");
    EXPECT_EQ(lines[5], Json({{"error", "庚年魁钺（kuiyue）不正确：hu（应为 niu_yang 或 ma_hu）"}}));
    EXPECT_FALSE(lines[6]["meta"].contains("star_rules"));
    EXPECT_EQ(branch_of(lines[6], "天钺"), "未");
}

// A spread of births through every parameter the documents took before the
// rules: both calendars (leap months some of which do not exist), clock
// times and double hours, both genders, longitudes, a zone, the display
// schools.
std::string births(int n) {
    // Thirteen names, because 子 is split into an early and a late half.
    static const char* SHICHEN[] = {"早子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥", "晚子"};
    static const char* BRIGHT[] = {"hengyao", "full", "five"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        Json p;
        // Plain arithmetic on i, with no random source, because the digest below needs the same
        // births on each run. Years run from 1901 to 2098, and days stop at 28 so that a solar
        // date always exists. For i = 1 the date is 1938-6-12, unpadded.
        p["date"] = std::to_string(1901 + (i * 37) % 198) + "-" + std::to_string(1 + (i * 5) % 12) + "-" +
                    std::to_string(1 + (i * 11) % 28);
        char time[8];
        std::snprintf(time, sizeof time, "%02d:%02d", (i * 7) % 24, (i * 13) % 60);
        // A birth has either a double hour or a clock time. Since 11 and 13 share no factor, the
        // multiples of 11 reach all thirteen names.
        if (i % 11 == 0) p["shichen"] = SHICHEN[i % 13];
        else p["time"] = time;
        p["gender"] = i % 2 ? "male" : "female";
        p["longitude"] = std::to_string(73 + (i * 17) % 63);
        if (i % 9 == 0) p["calendar"] = "lunar";
        // Multiples of 27 are multiples of 9 too, so a leap month is asked for only with a lunar
        // date.
        if (i % 27 == 0) p["leap"] = "1";
        if (i % 13 == 0) p["tz"] = "Asia/Shanghai";
        p["bright"] = BRIGHT[i % 3];
        out += p.dump() + "\n";
    }
    return out;
}

TEST(CastSchools, DocumentsWithoutRulesAreByteForByteThoseOfBefore) {
    // The digest (64-bit FNV-1a) and length of the batch output for these
    // 3000 births, as the program wrote them before the rules existed.
    constexpr std::uint64_t BEFORE_DIGEST = 0xffa9b727cc5e3f2cULL;
    constexpr std::size_t BEFORE_BYTES = 26305916;
    // The expected digest and length belong to exactly these births: a change to births() or to
    // the count changes both.
    RunResult r = run_cast({"--batch"}, births(3000));
    ASSERT_EQ(r.status, 0) << r.err;
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The bytes are read as unsigned char; a signed char would extend its sign for the Chinese
    // text and alter the upper bits of the hash. The multiplication is meant to wrap at 64 bits.
    for (unsigned char c : r.out) h = (h ^ c) * 0x100000001b3ULL;
    EXPECT_EQ(r.out.size(), BEFORE_BYTES);
    EXPECT_EQ(h, BEFORE_DIGEST);
}

}  // namespace
