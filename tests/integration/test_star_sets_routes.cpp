// The star set, the plate, the age rule, the layers' year boundary and 庚's
// 魁钺 on the casting routes of the real `ziwei --browser` (its own data
// folder, real sockets), in saved records reopened, and in `ziwei-cast` as
// options and batch members. The expected values are the worked birth's,
// worked out by hand (see tests/unit/core/test_star_sets.cpp).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/util/percent.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ziwei::app::percent_encode_segment;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string encoded(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += percent_encode_segment(k) + "=" + percent_encode_segment(v);
    }
    return out;
}

const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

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

class StarSetRoutes : public ::testing::Test {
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

    TempDir data_{"ziwei-star-sets"};
    std::unique_ptr<Application> app_;
};

TEST_F(StarSetRoutes, EveryCastingRouteRefusesAnUnknownValue) {
    const Fields birth = with(WORKED, {{"at", "2025-06-05"}});
    struct Case {
        const char* param;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"star_rules", "zhong", "安星（star_rules）不正确：zhong（应为 quanshu 或 zhongzhou）"},
        {"pan", "地盘", "盘（pan）不正确：地盘（应为 tian、di 或 ren）"},
        {"age_rule", "Birthday", "虚岁（age_rule）不正确：Birthday（应为 lunar_newyear 或 birthday）"},
        // The default, following the chart's boundary, has no text of its own.
        {"layer_year_boundary", "follow",
         "流年换年（layer_year_boundary）不正确：follow（应为 lunar_newyear 或 lichun）"},
        {"kuiyue", "ma", "庚年魁钺（kuiyue）不正确：ma（应为 niu_yang 或 ma_hu）"},
    };
    for (const Case& c : cases) {
        const Fields f = with(birth, {{c.param, c.value}});
        for (const char* route : {"/api/chart", "/api/luck", "/api/flying", "/api/extras", "/api/text"}) {
            HttpReply r = get(route, f);
            EXPECT_EQ(r.status, 400) << route << " " << c.param;
            EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error) << route;
        }
        HttpReply r = save(f);
        EXPECT_EQ(r.status, 400) << c.param;
        EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error);
    }
    EXPECT_EQ(Json::parse(http(app_->port(), "GET", "/api/charts").body)["total"], 0);
}

TEST_F(StarSetRoutes, TheRoutesCastTheWorkedBirthUnderEachRule) {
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

TEST_F(StarSetRoutes, EachRuleIsItsOwnRecordAndReopensWithIt) {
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
    std::vector<Json> lines;
    for (std::size_t pos = 0; pos < r.out.size();) {
        const std::size_t end = r.out.find('\n', pos);
        lines.push_back(Json::parse(r.out.substr(pos, end - pos)));
        pos = end + 1;
    }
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

}  // namespace
