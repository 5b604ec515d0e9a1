// The pairing as the route and the caster write it: each person read from
// prefixed parameters through the chart route's reader, refusals said for
// that person, the range of years, and every line worded once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/pair_document.hpp"
#include "base/error.hpp"

using namespace ziwei::app;
using Json = nlohmann::ordered_json;

namespace {

ParamMap params(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    ParamMap p;
    for (const auto& [k, v] : pairs) p[k].push_back(v);
    return p;
}

// The base of most tests below. The prefix says whose parameter it is, while from and to belong to
// the pair. The second person has no name on purpose, which brings out the placeholder 未命名.
const ParamMap COUPLE = params({{"a.date", "1990-06-04"},
                                {"a.time", "04:55"},
                                {"a.gender", "female"},
                                {"a.name", "她"},
                                {"b.date", "1988-11-20"},
                                {"b.time", "14:10"},
                                {"b.gender", "male"},
                                {"from", "2026"},
                                {"to", "2027"}});

// Returns an empty string when the pair is accepted, which equals none of the expected messages.
std::string refusal(const ParamMap& p) {
    try {
        pair_from_params(p);
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(PairDocument, EachPersonIsReadAsTheChartRouteReadsTheirParameters) {
    // The person's own parameters cast the chart the chart route casts from them unprefixed.
    const ParamMap a = person_params(COUPLE, "a");
    EXPECT_EQ(a, params({{"date", "1990-06-04"}, {"time", "04:55"}, {"gender", "female"}, {"name", "她"}}));
    // A name belongs to the person only when it is the prefix, a dot and something after the dot.
    // "ab.date" has another prefix, "a." has nothing after the dot and "a" has no dot, so nothing
    // is left.
    EXPECT_EQ(person_params(params({{"ab.date", "x"}, {"a.", "y"}, {"a", "z"}}), "a"), ParamMap{});
    const Json pair = pair_from_params(COUPLE);
    const Json chart = build_from_params(a);
    const Json& pillars = chart["meta"]["four_pillars"];
    // The pillars are joined from a chart cast separately through build_from_params, so the two
    // ways of reading one person are held against each other.
    EXPECT_EQ(pair["a"]["pillars"], pillars["year"].get<std::string>() + " " + pillars["month"].get<std::string>() +
                                        " " + pillars["day"].get<std::string>() + " " +
                                        pillars["hour"].get<std::string>());
    EXPECT_EQ(pair["a"]["text"], "甲：她 女 庚午 壬午 庚子 戊寅 命宫辰 身宫申");
    EXPECT_EQ(pair["b"]["text"], "乙：未命名 男 戊辰 癸亥 己卯 辛未 命宫辰 身宫午");
}

TEST(PairDocument, RefusalsNameThePersonAndThePrefixedField) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> change;
        const char* message;
    };
    // Each case changes only the parameters it lists and relies on the rest of COUPLE. b.shichen
    // is refused because b.time is already 14:10, and the message about a.date quotes the
    // unchanged 04:55. The years 1900 to 2100 make 201, above the 120 allowed.
    const Case cases[] = {
        {{{"a.longitude", "500"}}, "甲：经度（a.longitude）应在 -180 到 180 之间：500"},
        {{{"b.year_boundary", "x"}}, "乙：年界（b.year_boundary）不正确：x（应为 lunar_newyear 或 lichun）"},
        {{{"b.shichen", "卯"}}, "乙：出生时间（b.time）与时辰（b.shichen）只能给一个：time=14:10，shichen=卯"},
        {{{"a.date", "1990-13-01"}}, "甲：日期时间格式不正确：1990-13-01 04:55"},
        {{{"from", "x"}}, "起始年份（from）不正确：x"},
        {{{"from", "2030"}, {"to", "2020"}}, "起始年份（from）不能晚于结束年份（to）"},
        {{{"from", "1900"}, {"to", "2100"}}, "年份范围最多 120 年"},
        {{{"to", "10000"}}, "结束年份（to）不正确：10000"},
    };
    for (const Case& c : cases) {
        ParamMap p = COUPLE;
        // Assigns a new list instead of appending, so the changed value replaces the one from
        // COUPLE.
        for (const auto& [k, v] : c.change) p[k] = {v};
        EXPECT_EQ(refusal(p), c.message);
    }
}

TEST(PairDocument, YearRangeDefaultsToTenYears) {
    // The current year is taken from the reader itself, so the table below does not go out of
    // date; 2026 is only a lower bound.
    const int this_year = read_year_range(ParamMap{}).from;
    EXPECT_GE(this_year, 2026);
    struct Case {
        ParamMap given;
        int from, to;
    };
    // Ten years include both ends, so from 2000 runs to 2009 and to 2000 starts at 1991. The
    // missing end is cut off at the limits 1 and 9999: from 9995 stops at 9999 and to 3 starts at
    // 1.
    const Case cases[] = {
        {{}, this_year, this_year + 9},         {params({{"from", "2000"}}), 2000, 2009},
        {params({{"to", "2000"}}), 1991, 2000}, {params({{"from", "9995"}}), 9995, 9999},
        {params({{"to", "3"}}), 1, 3},          {params({{"from", "2000"}, {"to", "2000"}}), 2000, 2000},
    };
    for (const Case& c : cases) {
        const YearRange r = read_year_range(c.given);
        EXPECT_EQ(r.from, c.from);
        EXPECT_EQ(r.to, c.to);
    }
}

TEST(PairDocument, TheTextIsTheObjectsLinesUnderTheirHeadings) {
    const Json pair = pair_from_params(COUPLE);
    const std::string text = pair_text_from_params(COUPLE);
    std::vector<std::string> lines{"合盘", pair["a"]["text"], pair["b"]["text"], "", "叠盘（对方同一地支宫中之星）"};
    for (const char* who : {"a", "b"})
        for (const Json& p : pair["overlay"][who]) lines.push_back(p["text"]);
    lines.insert(lines.end(), {"", "四化互飞"});
    for (const char* who : {"a", "b"})
        for (const Json& p : pair["across"][who])
            for (const Json& f : p["flies"]) lines.push_back(f["text"]);
    // "无" stands in place of lines because no 禄 or 忌 of this couple meet, so the test depends on
    // COUPLE having none.
    lines.insert(lines.end(), {"", "生年禄忌相见", "无", "", "流年对照 2026–2027"});
    for (const Json& y : pair["years"]) lines.push_back(y["text"]);
    std::string expect;
    // Every line ends with a newline, the last one too, and an empty entry becomes a blank line.
    for (const std::string& line : lines) expect += line + "\n";
    EXPECT_EQ(text, expect);
    // The worded lines say what their members hold.
    const Json& fuqi = pair["across"]["a"][2];
    EXPECT_EQ(fuqi["flies"][3]["text"], "甲之夫妻（戊）化忌 天机 入 乙之财帛");
    EXPECT_EQ(fuqi["flies"][1]["lands"], Json::array({"命宫"}));
    EXPECT_EQ(pair["across"]["a"][5]["flies"][3]["text"], "甲之疾厄（丁）化忌 巨门 入 乙之福德（身宫）");
    // With 命宫 in 辰 the palace 官禄 falls in 申, which is also this person's 身宫, hence the addition in
    // brackets.
    EXPECT_EQ(pair["across"]["b"][0]["flies"][3]["text"], "乙之命宫（丙）化忌 廉贞 入 甲之官禄（身宫）");
    EXPECT_EQ(pair["overlay"]["a"][0]["text"], "甲之命宫（辰） 乙之命宫：太阴权 地空 陀罗 华盖 解神");
    // Ages count the year of birth as one: 2027 - 1990 + 1 = 38 and 2027 - 1988 + 1 = 40.
    EXPECT_EQ(pair["years"][1]["text"],
              "2027 丁未 流年命宫在未  甲 虚岁38 流年命宫落田宅 禄 太阴→子女 权 天同→疾厄 科 天机→兄弟 忌 巨门→兄弟"
              "  乙 虚岁40 流年命宫落田宅 禄 太阴→命宫 权 天同→官禄 科 天机→财帛 忌 巨门→福德");
}

TEST(PairDocument, MeetingsAndMarkedYearsAreWorded) {
    // She with herself: her 天同 忌 meets itself in each chart; 丙申 2016
    // brings 廉贞's 忌 into both 流年命宫, 甲申 2004 its 禄.
    ParamMap self = params({{"a.date", "1990-06-04"},
                            {"a.time", "04:55"},
                            {"a.gender", "female"},
                            {"b.date", "1990-06-04"},
                            {"b.time", "04:55"},
                            {"b.gender", "female"},
                            {"from", "2004"},
                            {"to", "2016"}});
    const Json pair = pair_from_params(self);
    // One meeting is listed for each chart, so even two identical charts give two entries, the
    // first for a and the second for b.
    ASSERT_EQ(pair["mutual"]["both_ji"].size(), 2u);
    EXPECT_EQ(pair["mutual"]["both_ji"][0]["text"], "甲盘之疾厄（亥）：甲生年化忌 天同 与 乙生年化忌 天同 同宫");
    EXPECT_EQ(pair["mutual"]["both_ji"][1]["chart"], "b");
    EXPECT_TRUE(pair["mutual"]["lu_ji"].empty());
    EXPECT_TRUE(pair["years"][0]["both_lu"]);
    // The range starts at 2004, so entry 12 is 2016.
    EXPECT_TRUE(pair["years"][12]["text"].get<std::string>().ends_with("  两人流年命宫同受化忌"));
    // One not yet born in a year is said so.
    self["b.date"] = {"2010-01-01"};
    // Only the date of b is replaced. The range still begins in 2004, before the birth in 2010, so
    // the year keeps its line while its member b is null.
    EXPECT_TRUE(pair_from_params(self)["years"][0]["text"].get<std::string>().ends_with("  乙 未出生"));
    EXPECT_TRUE(pair_from_params(self)["years"][0]["b"].is_null());
}
