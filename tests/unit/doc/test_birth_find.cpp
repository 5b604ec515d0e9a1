// The birth-moment search against a brute force: every double hour of one
// year, both genders, each cast through the chart reader as a birth known
// by its 时辰 and asked the query one by one; the search must give the same
// moments in the same order, on one thread and on several, with the fixed
// fields narrowing it as they say, and stop at its cap and when told to.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/doc/birth_find.hpp"
#include "app/doc/chart_request.hpp"
#include "app/query/query.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"

namespace {

using ziwei::app::ParamMap;
namespace q = ziwei::app::query;

// One match, flattened to text so that both sides of a comparison have the same shape. The
// defaulted equality covers all four strings, so comparing two vectors of these checks order and
// pillars as well as which births were found.
struct Moment {
    std::string date, shichen, gender, pillars;
    bool operator==(const Moment&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an assertion fails. The pillars are not
// printed, so two moments that differ in them alone look identical in the failure message.
[[maybe_unused]] void PrintTo(const Moment& m, std::ostream* os) {
    *os << m.date << " " << m.shichen << " " << m.gender;
}

// Runs the search and collects what it emits, in the order it is emitted. The summary is copied
// out when the caller passes a pointer for it.
std::vector<Moment> found(const ziwei::app::FindSpec& spec, unsigned jobs, ziwei::app::FindSummary* summary = nullptr) {
    std::vector<Moment> out;
    const auto s = ziwei::app::find_births(
        spec, jobs,
        [&](std::string_view text) {
            // The emitted view is parsed inside the callback and its fields are copied into
            // strings, so nothing kept here points into the text. The vector is appended to
            // without a lock, so emit calls must not overlap, however many jobs run.
            const auto m = ziwei::app::read_json(text);
            EXPECT_TRUE(m) << text;
            out.push_back({(*m)["date"], (*m)["shichen"], (*m)["gender"], (*m)["pillars"]});
            // True asks for more; a false from this callback ends the search as cancelled.
            return true;
        },
        [](const ziwei::app::FindProgress&) { return true; });
    if (summary) *summary = s;
    return out;
}

// Every moment of the year through the chart reader, asked one by one.
std::vector<Moment> brute(int year, const std::string& query, const ParamMap& rules = {}) {
    const q::Query parsed = q::parse_query(query);
    std::vector<Moment> out;
    // The end is 1 January of the next year, exclusive, so 31 December is still cast. The nesting
    // of day, then 时辰, then male before female fixes the order the search is held to.
    for (auto day = std::chrono::sys_days{std::chrono::year{year} / 1 / 1};
         day < std::chrono::sys_days{std::chrono::year{year + 1} / 1 / 1}; day += std::chrono::days{1}) {
        const std::string date = ziwei::app::date_text(ziwei::core::Date{day});
        for (const char* shichen : ziwei::app::SHICHEN_VALUES)
            for (const char* gender : {"male", "female"}) {
                // A fresh copy per birth keeps the casting rules while the three birth fields are
                // set on top of them.
                ParamMap p = rules;
                p["date"] = {date};
                p["shichen"] = {shichen};
                p["gender"] = {gender};
                const auto chart = ziwei::core::build_chart(ziwei::app::read_chart_params(p).input);
                if (q::evaluate(parsed, chart, nullptr, {}))
                    out.push_back({date, shichen, gender, chart.four_pillars.str()});
            }
    }
    return out;
}

// Parameters for a search over the whole of 1990, both end dates included. Entries in `more` are
// assigned by key, so they add a field or replace one of the defaults.
ParamMap search(const std::string& query, std::initializer_list<std::pair<const char*, const char*>> more = {}) {
    ParamMap p{{"from", {"1990-01-01"}}, {"to", {"1990-12-31"}}, {"q", {query}}};
    for (const auto& [k, v] : more) p[k] = {v};
    return p;
}

}  // namespace

TEST(BirthFind, AYearIsWhatTheBruteForceFinds) {
    for (const char* query :
         {"命宫 有 紫微", "命宫 空 且 命宫 对 有 太阳 且 夜生", "命宫 四正 有 左辅,右弼 且 命宫 有一 文昌,文曲"}) {
        const std::vector<Moment> expected = brute(1990, query);
        // Guards against an empty pass: a query that matched nothing would make the comparisons
        // below agree trivially.
        ASSERT_GT(expected.size(), 10U) << query;
        const auto spec = ziwei::app::read_find_params(search(query));
        ziwei::app::FindSummary summary;
        EXPECT_EQ(found(spec, 1, &summary), expected) << query;
        EXPECT_EQ(found(spec, 3), expected) << query;
        // Charts counts births examined, not matches: 365 days × 13 时辰 × 2 genders = 9490,
        // whichever query is asked.
        EXPECT_EQ(summary.progress.charts, 365 * 13 * 2);
        EXPECT_EQ(summary.progress.days_done, 365);
        EXPECT_FALSE(summary.capped);
    }
    // Under other casting rules, which the search reads as the chart route does.
    const ParamMap rules{{"sihua", {"zhongzhou"}}, {"year_boundary", {"lichun"}}};
    // insert leaves existing keys alone, but the rule names do not clash with from, to or q, so
    // both rules reach the search.
    ParamMap p = search("命宫 化科");
    p.insert(rules.begin(), rules.end());
    EXPECT_EQ(found(ziwei::app::read_find_params(p), 2), brute(1990, "命宫 化科", rules));
}

TEST(BirthFind, FixedFieldsNarrowTheWalk) {
    const std::vector<Moment> all = brute(1990, "命宫 有 紫微");
    // Filters the brute-force list without reordering it, so the narrowed searches are held to the
    // same order as the full one.
    const auto only = [&](auto keep) {
        std::vector<Moment> out;
        for (const Moment& m : all)
            if (keep(m)) out.push_back(m);
        return out;
    };
    EXPECT_EQ(found(ziwei::app::read_find_params(search("命宫 有 紫微", {{"gender", "female"}})), 2),
              only([](const Moment& m) { return m.gender == "female"; }));
    EXPECT_EQ(found(ziwei::app::read_find_params(search("命宫 有 紫微", {{"shichen", "卯"}})), 2),
              only([](const Moment& m) { return m.shichen == "卯"; }));
    // A day with matches, and the day pillar of that day, the others left open.
    const Moment some = all.at(all.size() / 2);
    // Built by hand rather than through search(), because a known date given together with from or
    // to is refused.
    ParamMap one_day{{"date", {some.date}}, {"q", {"命宫 有 紫微"}}};
    EXPECT_EQ(found(ziwei::app::read_find_params(one_day), 2),
              only([&](const Moment& m) { return m.date == some.date; }));
    // Offsets are in UTF-8 bytes: a pillar is two characters of three bytes, 6 in all, and a space
    // follows it, so the third pillar starts at 2 × 7 = 14.
    const std::string day_pillar = some.pillars.substr(14, 6);
    EXPECT_EQ(
        found(ziwei::app::read_find_params(search("命宫 有 紫微", {{"pillars", ("? ? " + day_pillar + " ?").c_str()}})),
              2),
        only([&](const Moment& m) { return m.pillars.substr(14, 6) == day_pillar; }));
}

TEST(BirthFind, StopsAtItsCapAndWhenTold) {
    auto spec = ziwei::app::read_find_params(search("命宫 有 紫微"));
    const std::vector<Moment> all = found(spec, 2);
    // The cap is set on the spec after reading, and the full list is taken first so there is
    // something to cut. Even with two jobs the result must be the first seven moments in order,
    // not just some seven.
    spec.cap = 7;
    ziwei::app::FindSummary summary;
    const std::vector<Moment> capped = found(spec, 2, &summary);
    EXPECT_EQ(capped, std::vector<Moment>(all.begin(), all.begin() + 7));
    EXPECT_TRUE(summary.capped);
    EXPECT_EQ(summary.progress.found, 7);

    // The callback refuses on its third call. The count must still be 3 at the end, so no further
    // match may be delivered after a false, even one another job has already found.
    int given = 0;
    const auto stopped = ziwei::app::find_births(
        ziwei::app::read_find_params(search("命宫 有 紫微")), 2, [&](std::string_view) { return ++given < 3; },
        [](const ziwei::app::FindProgress&) { return true; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(given, 3);
}

TEST(BirthFind, RefusalsNameTheParameter) {
    // Messages are compared whole, so a wording change in the readers must be made here too. The
    // position in the misspelt star case counts characters, spaces included, and not bytes: in 命宫
    // 有 紫薇 the star name begins at the 6th.
    const struct {
        ParamMap params;
        std::string error;
    } cases[] = {
        {{{"to", {"1990-12-31"}}, {"q", {"命宫 空"}}}, "起始日期（from）不能为空"},
        {{{"from", {"1990-02-30"}}, {"to", {"1990-12-31"}}, {"q", {"命宫 空"}}},
         "起始日期（from）格式不正确：1990-02-30（应为 年-月-日）"},
        {{{"from", {"1990-05-02"}}, {"to", {"1990-05-01"}}, {"q", {"命宫 空"}}},
         "结束日期（to）早于起始日期（from）：1990-05-01 早于 1990-05-02"},
        {{{"date", {"1990-05-02"}}, {"to", {"1990-05-01"}}, {"q", {"命宫 空"}}},
         "已知日期（date）与日期范围（from、to）只能给一种"},
        {search("命宫 空", {{"gender", "x"}}), "性别（gender）不正确：x（应为 male、female 或 both）"},
        {search("命宫 空", {{"shichen", "子"}}),
         "时辰（shichen）不正确：子（应为 早子、丑、寅、卯、辰、巳、午、未、申、酉、戌、亥、晚子 之一）"},
        {search("命宫 空", {{"pillars", "庚午 辛巳"}}),
         "四柱（pillars）应为年月日时四柱，以空格分开，不知的一柱写 ?：庚午 辛巳"},
        {search("命宫 空", {{"pillars", "庚午 辛巳 丁丑 甲子丑"}}), "四柱（pillars）的第 4 柱不是干支：甲子丑"},
        {search("命宫 有 紫薇"), "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）"},
        {search("流年命宫 空"), "查询用到了大限、小限、流年或流月，需要给出日期（at）"},
        {search("命宫 空", {{"sihua", "x"}}),
         "四化（sihua）不正确：x（应为 quanshu、zhongzhou，或自定义表，如 "
         "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机："
         "天干、冒号与禄权科忌四星，各组以分号分隔）"},
    };
    for (const auto& c : cases) {
        // Only ziwei::Error counts as a refusal; an exception of an unrelated type escapes and
        // fails the test. ADD_FAILURE records without throwing, so the remaining cases still run.
        try {
            ziwei::app::read_find_params(c.params);
            ADD_FAILURE() << c.error << " was not refused";
        } catch (const ziwei::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}
