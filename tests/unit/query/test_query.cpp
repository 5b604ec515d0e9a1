// The query language on one chart whose answers were read off its board by
// hand: 1990-05-12 08:30, male (庚午 year, 命宫 己丑, 身宫 酉), and its layers
// on 2026-01-03 (大限 庚辰 at 辰, 小限 己卯 at 卯, 流年 乙巳 at 巳, 流月 戊子
// at 辰). The palaces, by branch:
//   子 兄弟 戊: 武曲(旺,权) 天府(旺)          丑 命宫 己: 太阳(陷,禄) 太阴(旺,科) 天魁
//   寅 父母 戊: 贪狼(平和)                   卯 福德 己: 天机(旺) 巨门(庙) 地劫
//   辰 田宅 庚: 紫微(得地) 天相(平和)        巳 官禄 辛: 天梁(陷) 火星
//   午 仆役 壬: 七杀(庙) 文昌                未 迁移 癸: (空) 左辅 右弼 天钺 地空 铃星 陀罗
//   申 疾厄 甲: 廉贞(庙) 文曲 禄存 天马      酉 财帛 乙: (空) 擎羊 (身宫)
//   戌 子女 丙: 破军(陷)                     亥 夫妻 丁: 天同(庙,忌)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/query/query.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"
#include "core/yunxian.hpp"

namespace {

namespace q = ziwei::app::query;
using ziwei::app::ParamMap;

const ziwei::core::Chart& chart() {
    static const ziwei::core::Chart c = ziwei::core::build_chart(
        ziwei::app::read_chart_params(ParamMap{{"date", {"1990-05-12"}}, {"time", {"08:30"}}}).input);
    return c;
}

const ziwei::core::Yunxian& layers() {
    static const ziwei::core::Yunxian y = [] {
        const auto at = ziwei::app::read_at_moment(ParamMap{{"at", {"2026-01-03"}}});
        return ziwei::core::yunxian(chart(), at.date, at.clock);
    }();
    return y;
}

bool ask(const std::string& text, bool borrow = false) {
    const q::Query query = q::parse_query(text);
    return q::evaluate(query, chart(), query.needs_moment() ? &layers() : nullptr, {borrow});
}

struct Case {
    const char* text;
    bool expected;
};

void check(const std::vector<Case>& cases, bool borrow = false) {
    for (const Case& c : cases) EXPECT_EQ(ask(c.text, borrow), c.expected) << c.text;
}

TEST(Query, EachFormOnThePalaces) {
    check({
        {"命宫 有 太阳,太阴", true},
        {"命宫 有 太阳,天府", false},
        {"命宫 有一 天府,太阴", true},
        {"命宫 有一 天府,紫微", false},
        {"命宫 无 天府,紫微", true},
        {"命宫 无 天府,太阴", false},
        {"迁移 空", true},
        {"命宫 空", false},
        {"迁移 全空", false},  // 左辅 右弼 … are helpers
        {"迁移 空 且 非 (迁移 全空)", true},
        {"官禄 在 巳", true},
        {"官禄 在 亥,午", false},
        {"夫妻 化忌", true},
        {"命宫 化禄", true},
        {"命宫 化忌", false},
        {"命宫 三方 有 天梁,太阳", true},  // 丑 巳 酉
        {"命宫 三方 有 左辅", false},      // 未 is the opposite, not a trine
        {"命宫 四正 有 左辅,右弼", true},
        {"命宫 三方 有一 火星,铃星", true},
        {"命宫 四正 无 擎羊", false},
        {"命宫 四正 无 天同,贪狼", true},
        {"命宫 三方 化科", true},
        {"官禄 三方 化权", false},  // 巳 酉 丑: 武曲 stands in 子
        {"命宫 夹 天府,贪狼", true},
        {"命宫 夹 贪狼,天府", true},  // either side
        {"命宫 夹 天府,天机", false},
        {"命宫 夹 化权,贪狼", true},  // 武曲 权 at 子, 贪狼 at 寅
        {"田宅 夹 巨门,天梁", true},
        {"命宫 对 空", true},
        {"命宫 对 有 左辅", true},
        {"命宫 对 有一 文昌,右弼", true},
        {"迁移 对 化禄", true},
        {"迁移 对 化忌", false},
        {"命宫 暗合 有 天府", true},  // 丑 with 子
        {"命宫 暗合 化权", true},
        {"田宅 暗合 有 天机", false},  // 辰 with 酉
        {"身宫 在 酉", true},
        {"身宫 有 擎羊", true},
        {"未 有 左辅,右弼", true},
        {"夫妻宫 有 天同", true},
        {"財帛 空", true},  // Traditional
        {"命宮 有 太陽,太陰", true},
    });
}

TEST(Query, EachFormOnTheStarsAndTheBirth) {
    check({
        {"天同 化忌", true},       {"太阳 化禄", true},      {"太阳 化忌", false},   {"太阳 陷", true},
        {"紫微 得地", true},       {"天同 庙,旺", true},     {"太阳 庙,旺", false},  {"紫微 在 田宅", true},
        {"紫微 在 辰", true},      {"紫微 在 卯,巳", false}, {"擎羊 在 身宫", true}, {"同宫 左辅,右弼", true},
        {"同宫 紫微,天府", false}, {"年干 甲,庚", true},     {"年干 乙", false},     {"年支 午", true},
        {"年支 子", false},        {"昼生", true},  // 辰 hour
        {"夜生", false},
    });
}

TEST(Query, FlightsAndSelfTransformations) {
    check({
        {"命宫 飞忌 入 疾厄", true},  // 己: 文曲 at 申
        {"命宫 飞禄 入 兄弟", true},  // 己: 武曲 at 子
        {"命宫 飞禄 入 夫妻", false},
        {"疾厄 自化 禄", true},       // 甲: 廉贞 at 申
        {"疾厄 飞忌 入 命宫", true},  // 甲: 太阳 at 丑
        {"夫妻 自化 权", true},       // 丁: 天同 at 亥
        {"夫妻 自化 忌", false},
        {"官禄 飞忌 入 仆役", true},  // 辛: 文昌 at 午
    });
}

TEST(Query, LayerPrefixesReadTheLayers) {
    check({
        {"大限命宫 有 紫微,天相", true},  // 辰
        {"大限夫妻 有 贪狼", true},       // 寅
        {"大限夫妻 有 天同", false},
        {"天同 大限化忌", true},
        {"夫妻 大限化忌", true},
        {"命宫 四正 大限化禄", true},  // 太阳 at 丑
        {"小限命宫 在 卯", true},
        {"文曲 小限化忌", true},
        {"疾厄 小限化忌", true},
        {"小限命宫 化禄", false},
        {"流年命宫 有 天梁", true},   // 巳
        {"命宫 流年化忌", true},      // 太阴
        {"流年夫妻 流年化禄", true},  // 流年夫妻 at 卯, 天机
        {"流年夫妻 化禄", false},
        {"流月命宫 有 紫微", true},  // 辰
        {"天机 流月化忌", true},
        {"流年命宫 飞忌 入 命宫", true},   // the year's stem 乙: 太阴 at 丑
        {"流年命宫 飞忌 入 仆役", false},  // not the natal 辛 of 巳
        {"命宫 夹 大限化权,贪狼", true},   // 庚: 武曲 权 at 子
        // The layers' moving stars: 运禄 申, 运马 寅, 流禄 卯, 流马 亥, 月禄 巳.
        {"疾厄 有 运禄", true},
        {"父母 有 运马", true},
        {"福德 有 流禄", true},
        {"流马 在 亥", true},
        {"月禄 在 巳", true},
        {"月禄 在 午", false},
        {"疾厄 有 禄存,运禄", true},
        {"运禄 庙", false},  // a moving star has no grade
    });
}

TEST(Query, AStarTheChartsNeverHoldIsReadAndNeverFound) {
    check({
        {"命宫 有一 截空,天魁", true},
        {"命宫 有 截空", false},
        {"命宫 无 截空", true},
    });
    EXPECT_TRUE(q::parse_query("命宫 有 运禄").needs_moment());
    EXPECT_TRUE(q::parse_query("流马 在 亥").needs_moment());
}

TEST(Query, BorrowingSeesTheOppositeMajorStarsOfAnEmptyPalace) {
    const std::vector<Case> cases = {
        {"迁移 有 太阳", true},  {"财帛 有 天机,巨门", true}, {"财帛 有一 紫微,巨门", true},
        {"财帛 无 天机", false}, {"财帛 有 地劫", false},  // a minor star is never borrowed
        {"迁移 空", true},                                 // 空 stays literal
        {"命宫 有 左辅", false},                           // 命宫 is not empty
    };
    check(cases, true);
    for (const Case& c : cases) {
        const bool literal = std::string(c.text) == "财帛 无 天机" || std::string(c.text) == "迁移 空";
        EXPECT_EQ(ask(c.text, false), literal) << c.text;
    }
}

TEST(Query, AndBindsTighterThanOrAndNotAndParenthesesGroup) {
    check({
        {"命宫 空 且 迁移 空 或 夫妻 化忌", true},
        {"命宫 空 且 (迁移 空 或 夫妻 化忌)", false},
        {"非 命宫 空", true},
        {"非 (命宫 空 或 迁移 空)", false},
        {"非 非 迁移 空", true},
        {"(命宫 有 太阳)且(迁移 空)", true},
        {"命宫有太阳且迁移空", true},  // words need no blanks between them
    });
}

TEST(Query, EvidenceNamesTheStarsAndPalacesOfEachTrueTerm) {
    const q::Query query = q::parse_query("命宫 有 太阳,太阴 且 (迁移 对 化禄 或 命宫 空) 且 非 (天府 化忌)");
    std::vector<q::Evidence> ev;
    ASSERT_TRUE(q::evaluate(query, chart(), nullptr, {}, &ev));
    ASSERT_EQ(ev.size(), 2U);
    EXPECT_EQ(q::term_text(query, query.terms[static_cast<std::size_t>(ev[0].term)]), "命宫 有 太阳,太阴");
    EXPECT_EQ(ev[0].stars, (std::vector<q::EvidenceStar>{{"太阳", 1}, {"太阴", 1}}));
    EXPECT_EQ(ev[0].palaces, std::vector<int>{1});
    EXPECT_EQ(q::term_text(query, query.terms[static_cast<std::size_t>(ev[1].term)]), "迁移 对 化禄");
    EXPECT_EQ(ev[1].stars, (std::vector<q::EvidenceStar>{{"太阳", 1}}));

    // A false answer has none; a borrowed star is shown where it stands.
    ev.clear();
    EXPECT_FALSE(q::evaluate(q::parse_query("命宫 空 或 迁移 有 太阳"), chart(), nullptr, {}, &ev));
    EXPECT_TRUE(ev.empty());
    EXPECT_TRUE(q::evaluate(q::parse_query("迁移 有 太阳"), chart(), nullptr, {true}, &ev));
    ASSERT_EQ(ev.size(), 1U);
    EXPECT_EQ(ev[0].stars, (std::vector<q::EvidenceStar>{{"太阳", 1}}));
    EXPECT_EQ(ev[0].palaces, std::vector<int>{7});
}

TEST(Query, RefusalsSayWhereAndSuggestTheLikelyWord) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"命宫 有 紫薇", "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）"},
        {"命宫 有 天府,紫薇", "第 9 字：不认识的星名“紫薇”（是不是“紫微”？）"},
        {"命官 有 紫微", "第 1 字：不认识的宫名或星名“命官”（是不是“命宫”？）"},
        {"命宫 有 夫妻", "第 6 字：这里应为星名，不是“夫妻”"},
        {"命宫 有", "第 5 字：查询不完整，这里还应有星名"},
        {"命宫 空 且", "第 7 字：查询不完整，这里还应有宫名、星名、同宫、年干、年支、昼生或夜生"},
        {"(命宫 空", "第 1 字：这个“（”没有配对的“）”"},
        {"命宫 空)", "第 5 字：多余的“）”"},
        {"命宫 空 迁移 空", "第 6 字：这里应为“且”或“或”，不是“迁移”"},
        {"大限身宫 空", "第 3 字：“大限”没有身宫"},
        {"命宫 三方 空", "第 7 字：“空”只能说一个宫，不能接在“三方”之后"},
        {"紫微 庙,亮", "第 6 字：不认识的亮度“亮”"},
        {"年干 子", "第 4 字：这里应为天干，不是“子”"},
        {"同宫 紫微", "第 1 字：“同宫”之后至少要有两颗星"},
        {"命宫 飞忌 疾厄", "第 7 字：这里应为“入”，不是“疾厄”"},
        {"命宫 自化 紫微", "第 7 字：这里应为禄、权、科或忌，不是“紫微”"},
        {"命宮 有 紫薇", "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）"},  // Traditional
        {"", "查询为空"},
    };
    for (const auto& c : cases) {
        try {
            q::parse_query(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const q::QueryError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
}

TEST(Query, LayerWordsNeedAMoment) {
    const q::Query query = q::parse_query("流年命宫 有 天梁");
    EXPECT_TRUE(query.needs_moment());
    EXPECT_FALSE(q::parse_query("命宫 有 天梁").needs_moment());
    EXPECT_THROW(q::evaluate(query, chart(), nullptr, {}), ziwei::Error);
}

// Each query of the table, as text and as its JSON form: the same Query,
// and the canonical text reads back to it too.
TEST(Query, TheJsonFormEqualsTheTextForm) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"命宫 有 紫微,天府", R"({"palace": "命宫", "has": ["紫微", "天府"]})"},
        {"夫妻宫 有一 天同", R"({"palace": "夫妻", "has_one": ["天同"]})"},
        {"迁移 对 无 太阳", R"({"palace": "迁移", "scope": "对", "has_none": ["太阳"]})"},
        {"迁移 空", R"({"palace": "迁移", "empty": true})"},
        {"命宫 暗合 全空", R"({"palace": "命宫", "scope": "暗合", "all_empty": true})"},
        {"命宫 在 寅,申", R"({"palace": "命宫", "on": ["申", "寅"]})"},
        {"命宫 四正 流年化禄", R"({"palace": "命宫", "scope": "四正", "hua": "流年化禄"})"},
        {"命宫 三方 有 天梁", R"({"palace": "命宫", "scope": "三方", "has": ["天梁"]})"},
        {"命宫 夹 化禄,擎羊", R"({"palace": "命宫", "flank": ["化禄", "擎羊"]})"},
        {"大限命宫 飞忌 入 夫妻", R"({"palace": "大限命宫", "flies": "忌", "to": "夫妻"})"},
        {"疾厄 自化 禄", R"({"palace": "疾厄", "self": "禄"})"},
        {"天同 大限化忌", R"({"star": "天同", "hua": "大限化忌"})"},
        {"太阳 庙,旺", R"({"star": "太阳", "grade": ["庙", "旺"]})"},
        {"紫微 在 身宫", R"({"star": "紫微", "in": "身宫"})"},
        {"紫微 在 卯,辰", R"({"star": "紫微", "on": ["卯", "辰"]})"},
        {"同宫 左辅,右弼", R"({"together": ["左辅", "右弼"]})"},
        {"年干 甲,丁", R"({"year_stem": ["甲", "丁"]})"},
        {"年支 子", R"({"year_branch": ["子"]})"},
        {"夜生", R"({"born": "night"})"},
        {"命宫 空 且 (迁移 空 或 非 夫妻 化忌)",
         R"({"and": [{"palace": "命宫", "empty": true}, {"or": [{"palace": "迁移", "empty": true},
             {"not": {"palace": "夫妻", "hua": "化忌"}}]}]})"},
    };
    for (const auto& c : cases) {
        const q::Query text = q::parse_query(c.text);
        const auto form = ziwei::app::read_json(c.json);
        ASSERT_TRUE(form) << c.json;
        EXPECT_EQ(q::parse_query_json(*form), text) << c.text;
        EXPECT_EQ(q::parse_query(q::query_text(text)), text) << q::query_text(text);
    }
}

TEST(Query, TheJsonFormNamesTheMemberAtFault) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"palace": "命宫", "has": ["紫薇"]})", "查询 JSON 的 has[0]：不认识的星名“紫薇”（是不是“紫微”？）"},
        {R"({"and": [{"palace": "命宫", "empty": true}, {"palace": "命官", "empty": true}]})",
         "查询 JSON 的 and[1].palace：不认识的宫名“命官”（是不是“命宫”？）"},
        {R"({"palace": "命宫", "empty": true, "color": 1})", "查询 JSON：有不认识或多余的成员"},
        {R"({"palace": "命宫", "scope": "三方", "empty": true})",
         "查询 JSON 的 scope：三方、四正之后应有 has、has_one、has_none 或 hua；对、暗合之后另可有 empty、all_empty"},
        {R"({"born": "dawn"})", "查询 JSON 的 born：应为 day 或 night"},
    };
    for (const auto& c : cases) {
        try {
            q::parse_query_json(*ziwei::app::read_json(c.json));
            ADD_FAILURE() << c.json << " was read";
        } catch (const q::QueryError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.json;
        }
    }
}

}  // namespace
