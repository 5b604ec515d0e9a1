#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/luck.hpp"
#include "core/lunisolar.hpp"
#include "core/yunxian.hpp"

using namespace ziwei::core;

namespace {

Date ymd(int y, int m, int d) {
    return Date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                std::chrono::day{static_cast<unsigned>(d)}};
}

Chart cast(int y, int mo, int d, int h, int mi, const char* gender) {
    BirthInput in;
    in.solar_datetime = make_datetime(y, mo, d, h, mi);
    in.gender = gender;
    return build_chart(in);
}

// The example birth: female, 1990-06-04 04:55 at 120°E (命宫 辰, 金四局, decades backward).
const Chart& example() {
    static const Chart chart = cast(1990, 6, 4, 4, 55, "female");
    return chart;
}

std::string zhi(int b) { return std::string(DI_ZHI[b]); }
std::string gan(int g) { return std::string(TIAN_GAN[g]); }

std::vector<std::string> sihua(const YunxianLayer& l) { return {l.sihua.begin(), l.sihua.end()}; }

std::map<std::string, std::string> stars(const MovingStars& s, const std::array<std::string_view, 10>& names) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < 10; ++i) out[std::string(names[i])] = zhi(s[i]);
    return out;
}

// The natal palace name standing on a branch.
std::string natal_name(const Chart& chart, int branch) {
    return std::string(chart.palace_by_branch(DI_ZHI[branch]).name);
}

// A date in the lunar year where the person has `age`.
Date at_age(const Chart& chart, int age) { return lunar_to_solar(chart.lunar.year + age - 1, 6, 1); }

// A spread of births over two centuries, both genders and every hour.
std::vector<Chart> many_births(int count) {
    std::vector<Chart> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.push_back(cast(1900 + (i * 37) % 200, 1 + (i * 5) % 12, 1 + (i * 11) % 28, (i * 7) % 24, (i * 13) % 60,
                           i % 2 ? "male" : "female"));
    return out;
}

}  // namespace

TEST(Yunxian, WorkedExample) {
    const Chart& chart = example();
    ASSERT_EQ(chart.palaces[0].branch, "辰");
    ASSERT_EQ(chart.ju, 4);
    ASSERT_EQ(chart.daxian_direction, "逆");

    const Yunxian y = yunxian(chart, ymd(2025, 6, 1));
    EXPECT_EQ(y.lunar_year, 2025);
    EXPECT_EQ(JIA_ZI[y.year_ganzhi], "乙巳");
    EXPECT_EQ(y.nominal_age, 36);

    ASSERT_TRUE(y.decade);
    const DaxianLayer& d = *y.decade;
    EXPECT_EQ(d.start_age, 34);
    EXPECT_EQ(d.end_age, 43);
    EXPECT_FALSE(d.childhood);
    EXPECT_EQ(zhi(d.branch), "丑");
    EXPECT_EQ(gan(d.stem), "己");
    EXPECT_EQ(sihua(d), (std::vector<std::string>{"武曲", "贪狼", "天梁", "文曲"}));
    EXPECT_EQ(stars(d.stars, DAXIAN_STAR_NAMES), (std::map<std::string, std::string>{{"运禄", "午"},
                                                                                     {"运羊", "未"},
                                                                                     {"运陀", "巳"},
                                                                                     {"运魁", "子"},
                                                                                     {"运钺", "申"},
                                                                                     {"运昌", "酉"},
                                                                                     {"运曲", "巳"},
                                                                                     {"运马", "亥"},
                                                                                     {"运鸾", "寅"},
                                                                                     {"运喜", "申"}}));

    EXPECT_EQ(zhi(y.minor.branch), "巳");
    EXPECT_EQ(gan(y.minor.stem), "辛");
    EXPECT_EQ(sihua(y.minor), (std::vector<std::string>{"巨门", "太阳", "文曲", "文昌"}));

    EXPECT_EQ(zhi(y.year.branch), "巳");
    EXPECT_EQ(gan(y.year.stem), "乙");
    EXPECT_EQ(sihua(y.year), (std::vector<std::string>{"天机", "天梁", "紫微", "太阴"}));
    EXPECT_EQ(stars(y.year.stars, LIUNIAN_STAR_NAMES), (std::map<std::string, std::string>{{"流禄", "卯"},
                                                                                           {"流羊", "辰"},
                                                                                           {"流陀", "寅"},
                                                                                           {"流魁", "子"},
                                                                                           {"流钺", "申"},
                                                                                           {"流昌", "午"},
                                                                                           {"流曲", "申"},
                                                                                           {"流马", "亥"},
                                                                                           {"流鸾", "戌"},
                                                                                           {"流喜", "辰"}}));

    // The decade's names run around its 命宫 on 丑: 兄弟 on 子, 父母 on 寅.
    EXPECT_EQ(d.palace_names[1], "命宫");
    EXPECT_EQ(d.palace_names[0], "兄弟");
    EXPECT_EQ(d.palace_names[2], "父母");
}

TEST(Yunxian, ChildhoodLimitAndTheYearBoundary) {
    const Chart& chart = example();
    const Yunxian two = yunxian(chart, ymd(1991, 3, 1));
    EXPECT_EQ(two.nominal_age, 2);
    ASSERT_TRUE(two.decade);
    EXPECT_TRUE(two.decade->childhood);
    EXPECT_EQ(zhi(two.decade->branch), "子");
    EXPECT_EQ(natal_name(chart, two.decade->branch), "财帛");
    EXPECT_EQ(two.decade->start_age, 2);
    EXPECT_EQ(two.decade->end_age, 2);

    // The lunar year 1990 began on 1990-01-27: the day before is the year
    // before birth, that day itself is age 1 (before the birthday).
    EXPECT_EQ(yunxian(chart, ymd(1990, 1, 27)).nominal_age, 1);
    try {
        yunxian(chart, ymd(1990, 1, 26));
        FAIL() << "no error for a date before the year of birth";
    } catch (const ziwei::Error& e) {
        EXPECT_STREQ(e.what(), "流年日期早于出生年份");
    }
    // 1991-02-14 is still lunar 1990 (new year 1991-02-15).
    EXPECT_EQ(yunxian(chart, ymd(1991, 2, 14)).nominal_age, 1);
    EXPECT_EQ(yunxian(chart, ymd(1991, 2, 15)).nominal_age, 2);

    // Past the twelfth decade (4 + 119 = 123) there is no decade layer.
    EXPECT_TRUE(yunxian(chart, at_age(chart, 123)).decade);
    EXPECT_FALSE(yunxian(chart, at_age(chart, 124)).decade);

    EXPECT_THROW(yunxian(chart, ymd(2300, 1, 1)), ziwei::Error);  // beyond the lunar calendar
}

TEST(Yunxian, LayerStemBranchTablesByStem) {
    // 昌 and 曲 of a layer by its stem 甲 … 癸.
    const std::string chang = "巳午申酉申酉亥子寅卯";
    const std::string qu = "酉申午巳午巳卯寅子亥";
    for (int g = 0; g < 10; ++g) {
        EXPECT_EQ(zhi(LAYER_CHANG[g]), chang.substr(g * 3, 3)) << gan(g);
        EXPECT_EQ(zhi(LAYER_QU[g]), qu.substr(g * 3, 3)) << gan(g);
    }
}

// Invariants over many births, each read at every age of its life.
TEST(Yunxian, InvariantsOverManyBirthsAndAges) {
    const std::vector<std::string> childhood = {"命宫", "财帛", "疾厄", "夫妻", "福德"};
    int checked = 0;
    for (const Chart& chart : many_births(1500)) {
        const int start = *chart.daxian_start_age;
        const int last = start + 119;
        const int birth_zhi = zhi_index(chart.four_pillars.year_zhi());
        std::optional<DaxianLayer> previous;
        const int step = chart.daxian_direction == "顺" ? 1 : -1;
        // Up to one year past the last decade, while the lunar calendar reaches twelve years further.
        for (int age = 1; age <= last + 1 && chart.lunar.year + age + 11 <= 2200; ++age) {
            const Yunxian y = yunxian(chart, at_age(chart, age));
            ASSERT_EQ(y.nominal_age, age);
            ++checked;

            // Every layer's names are the twelve, 命宫 on the layer's branch, running against the branches.
            for (const YunxianLayer* l : {static_cast<const YunxianLayer*>(y.decade ? &*y.decade : &y.minor), &y.minor,
                                          static_cast<const YunxianLayer*>(&y.year)})
                for (int i = 0; i < 12; ++i) ASSERT_EQ(l->palace_names[mod(l->branch - i, 12)], PALACE_NAMES[i]);

            // The year layer stands on the year's branch, with the year's stem.
            EXPECT_EQ(y.year.branch, liunian_branch_index(age, birth_zhi));
            EXPECT_EQ(JIA_ZI[y.year_ganzhi], std::string(TIAN_GAN[y.year.stem]) + std::string(DI_ZHI[y.year.branch]));
            // The minor limit carries the natal stem of its palace.
            EXPECT_EQ(TIAN_GAN[y.minor.stem], chart.palace_by_branch(DI_ZHI[y.minor.branch]).stem);

            // 羊 and 陀 either side of 禄, 喜 opposite 鸾, in both layers with stars.
            for (const MovingStars* s : {y.decade ? &y.decade->stars : &y.year.stars, &y.year.stars}) {
                EXPECT_EQ((*s)[5], mod((*s)[4] + 1, 12));
                EXPECT_EQ((*s)[6], mod((*s)[4] - 1, 12));
                EXPECT_EQ((*s)[9], mod((*s)[8] + 6, 12));
            }

            if (age < start) {
                // Childhood: the fixed sequence of natal palaces, one age each.
                ASSERT_TRUE(y.decade && y.decade->childhood);
                EXPECT_EQ(natal_name(chart, y.decade->branch), childhood[age - 1]);
                EXPECT_EQ(y.decade->start_age, age);
                EXPECT_EQ(y.decade->end_age, age);
            } else if (age <= last) {
                ASSERT_TRUE(y.decade);
                const DaxianLayer& d = *y.decade;
                EXPECT_FALSE(d.childhood);
                EXPECT_LE(d.start_age, age);
                EXPECT_GE(d.end_age, age);
                EXPECT_EQ(d.end_age, d.start_age + 9);
                EXPECT_EQ((d.start_age - start) % 10, 0);
                EXPECT_EQ(TIAN_GAN[d.stem], chart.palace_by_branch(DI_ZHI[d.branch]).stem);
                // The decade changes exactly at a boundary, one branch on in the decades' direction.
                if (previous && !previous->childhood) {
                    if (age == d.start_age) EXPECT_EQ(d.branch, mod(previous->branch + step, 12)) << age;
                    else EXPECT_EQ(d, *previous) << age;
                } else {
                    EXPECT_EQ(age, start);
                    EXPECT_EQ(d.branch, chart.ming_index);
                }
            } else {
                EXPECT_FALSE(y.decade) << age;
            }
            previous = y.decade;

            // Twelve years later the year layer stands on the same branch with the same
            // names, and the minor limit is the same layer.
            const Yunxian later = yunxian(chart, at_age(chart, age + 12));
            EXPECT_EQ(later.year.branch, y.year.branch);
            EXPECT_EQ(later.year.palace_names, y.year.palace_names);
            EXPECT_EQ(later.minor, y.minor);
        }
    }
    EXPECT_GT(checked, 150000);
}

// The decade list of the worked example, worked out by hand: 金四局 starts the
// first decade at 4, so ages 1 to 3 are the childhood limit; a woman born in
// a yang year (庚午) walks the decades backward from 命宫 on 辰.
TEST(Yunxian, DecadeListWorkedExample) {
    const std::vector<DaxianSpan> spans = daxian_spans(example());
    const std::vector<std::string> expected = {"1-3",      "4-13辰",    "14-23卯",  "24-33寅", "34-43丑",
                                               "44-53子",  "54-63亥",   "64-73戌",  "74-83酉", "84-93申",
                                               "94-103未", "104-113午", "114-123巳"};
    std::vector<std::string> actual;
    for (const DaxianSpan& s : spans) {
        actual.push_back(std::to_string(s.start_age) + "-" + std::to_string(s.end_age) +
                         (s.branch < 0 ? "" : zhi(s.branch)));
        EXPECT_EQ(s.childhood, s.branch < 0);
    }
    EXPECT_EQ(actual, expected);

    const auto years = [](const DaxianSpan& s) {
        std::string out;
        for (const LifeYear& y : s.years)
            out += (out.empty() ? "" : " ") + std::to_string(y.year) + JIA_ZI[y.ganzhi] + std::to_string(y.age);
        return out;
    };
    EXPECT_EQ(years(spans[0]), "1990庚午1 1991辛未2 1992壬申3");
    EXPECT_EQ(years(spans[4]),
              "2023癸卯34 2024甲辰35 2025乙巳36 2026丙午37 2027丁未38 2028戊申39 2029己酉40 2030庚戌41 2031辛亥42 "
              "2032壬子43");
}

// Over many births: each bureau's number is its first decade's age and the
// ages before it are the childhood limit, the periods follow each other
// without a gap, and every year of the list is read by yunxian() as that
// age in that period.
TEST(Yunxian, DecadeListAgreesWithTheLayersOfEveryAge) {
    std::set<int> bureaus;
    int checked = 0;
    for (const Chart& chart : many_births(300)) {
        const std::vector<DaxianSpan> spans = daxian_spans(chart);
        ASSERT_EQ(spans.size(), 13u);
        bureaus.insert(chart.ju);
        EXPECT_TRUE(spans[0].childhood);
        EXPECT_EQ(spans[0].branch, -1);
        EXPECT_EQ(spans[0].start_age, 1);
        EXPECT_EQ(spans[0].end_age, chart.ju - 1);
        EXPECT_EQ(spans[1].start_age, chart.ju);
        EXPECT_EQ(spans[1].branch, chart.ming_index);

        int next = 1;
        for (const DaxianSpan& s : spans) {
            ASSERT_EQ(s.start_age, next);
            ASSERT_EQ(static_cast<int>(s.years.size()), s.end_age - s.start_age + 1);
            if (!s.childhood) {
                EXPECT_EQ(s.end_age, s.start_age + 9);
            }
            next = s.end_age + 1;
            for (const LifeYear& ly : s.years) {
                if (ly.year > 2200) continue;  // beyond the lunar calendar
                const Yunxian y = yunxian(chart, lunar_to_solar(ly.year, 6, 1));
                ++checked;
                ASSERT_EQ(y.nominal_age, ly.age);
                EXPECT_EQ(y.lunar_year, ly.year);
                EXPECT_EQ(y.year_ganzhi, ly.ganzhi);
                ASSERT_TRUE(y.decade) << ly.age;
                EXPECT_EQ(y.decade->childhood, s.childhood) << ly.age;
                if (s.childhood) continue;
                EXPECT_EQ(y.decade->start_age, s.start_age);
                EXPECT_EQ(y.decade->end_age, s.end_age);
                EXPECT_EQ(y.decade->branch, s.branch);
            }
        }
        EXPECT_EQ(next, chart.ju + 120);
        // The year after the list has no decade.
        if (chart.lunar.year + next - 1 <= 2200) {
            EXPECT_FALSE(yunxian(chart, lunar_to_solar(chart.lunar.year + next - 1, 6, 1)).decade);
        }
    }
    EXPECT_EQ(bureaus, (std::set<int>{2, 3, 4, 5, 6}));
    EXPECT_GT(checked, 30000);
}

// ------------------------------------------------ month, day and hour layers

namespace {

std::string pillar(const FineLayer& l) { return JIA_ZI[static_cast<std::size_t>(l.ganzhi)]; }

Chart cast_with(int y, int mo, int d, int h, int mi, const char* gender, LeapMonthRule rule, YearBoundary boundary) {
    BirthInput in;
    in.solar_datetime = make_datetime(y, mo, d, h, mi);
    in.gender = gender;
    in.config.leap_month_rule = rule;
    in.config.year_boundary = boundary;
    return build_chart(in);
}

// Every transformation and moving star of a finer layer is the year layer's
// of a year with the same pillar: one rule for all the layers.
void expect_like_a_year(const Chart& chart, const FineLayer& layer) {
    int year = 1984 + layer.ganzhi;  // 1984 is 甲子
    while (year - chart.lunar.year < 1) year += 60;
    const Yunxian y = yunxian(chart, lunar_to_solar(year, 6, 1));
    ASSERT_EQ(y.year_ganzhi, layer.ganzhi);
    EXPECT_EQ(layer.stem, y.year.stem);
    EXPECT_EQ(layer.sihua, y.year.sihua);
    EXPECT_EQ(layer.stars, y.year.stars);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(layer.palace_names[mod(layer.branch - i, 12)], PALACE_NAMES[i]);
}

}  // namespace

// The example birth (lunar month 5, 寅 hour) at 2025-06-01 (乙巳年五月初六).
TEST(FineLayers, WorkedExample) {
    const Chart& chart = example();
    ASSERT_EQ(chart.lunar_month_used, 5);
    const Yunxian y = yunxian(chart, ymd(2025, 6, 1), std::chrono::minutes{9 * 60 + 30});
    EXPECT_EQ(y.lunar.month, 5);
    EXPECT_EQ(y.lunar.day, 6);
    EXPECT_EQ(zhi(y.doujun), "卯");

    EXPECT_EQ(zhi(y.month.branch), "未");
    EXPECT_EQ(gan(y.month.stem), "壬");
    EXPECT_EQ(pillar(y.month), "壬午");
    EXPECT_EQ(sihua(y.month), (std::vector<std::string>{"天梁", "紫微", "左辅", "武曲"}));
    EXPECT_EQ(stars(y.month.stars, LIUYUE_STAR_NAMES), (std::map<std::string, std::string>{{"月魁", "卯"},
                                                                                           {"月钺", "巳"},
                                                                                           {"月昌", "寅"},
                                                                                           {"月曲", "子"},
                                                                                           {"月禄", "亥"},
                                                                                           {"月羊", "子"},
                                                                                           {"月陀", "戌"},
                                                                                           {"月马", "申"},
                                                                                           {"月鸾", "酉"},
                                                                                           {"月喜", "卯"}}));
    EXPECT_EQ(y.month.palace_names[7], "命宫");
    EXPECT_EQ(y.month.palace_names[6], "兄弟");

    EXPECT_EQ(zhi(y.day.branch), "子");
    EXPECT_EQ(pillar(y.day), "辛丑");
    EXPECT_EQ(sihua(y.day), (std::vector<std::string>{"巨门", "太阳", "文曲", "文昌"}));

    ASSERT_TRUE(y.hour);
    EXPECT_EQ(zhi(y.hour->branch), "巳");
    EXPECT_EQ(pillar(*y.hour), "癸巳");

    const Yunxian early = yunxian(chart, ymd(2025, 6, 1), std::chrono::minutes{6 * 60 + 30});
    ASSERT_TRUE(early.hour);
    EXPECT_EQ(zhi(early.hour->branch), "卯");
    EXPECT_EQ(pillar(*early.hour), "辛卯");
    EXPECT_EQ(early.day, y.day);

    // 23:00 and later is the 子 hour of the same date: the day layer stays.
    const Yunxian late = yunxian(chart, ymd(2025, 6, 1), std::chrono::minutes{23 * 60 + 30});
    ASSERT_TRUE(late.hour);
    EXPECT_EQ(late.day, y.day);
    EXPECT_EQ(late.hour->branch, y.day.branch);
    EXPECT_EQ(pillar(*late.hour), "戊子");

    // Without a clock time there is no hour layer, and the rest is the same.
    const Yunxian dated = yunxian(chart, ymd(2025, 6, 1));
    EXPECT_FALSE(dated.hour);
    EXPECT_EQ(dated.month, y.month);
    EXPECT_EQ(dated.day, y.day);
}

// Over many births and moments: the month layer one palace on per lunar
// month from the 斗君, the day layer one per day from its month, the hour
// layer one per double hour from its day, each with its own pillar; the 斗君
// keeps its distance from the year layer in every year.
TEST(FineLayers, InvariantsOverManyBirthsAndMoments) {
    int checked = 0;
    const std::vector<Chart> births = many_births(2000);
    for (std::size_t i = 0; i < births.size(); ++i) {
        const Chart& chart = births[i];
        const int k = static_cast<int>(i);
        const int year = chart.lunar.year + 1 + (k * 7) % 80;
        if (year + 1 > 2200) continue;
        const int hour_zhi = zhi_index(chart.four_pillars.hour_zhi());
        const int offset = mod(hour_zhi - (chart.lunar_month_used - 1), 12);
        int previous_month = -1;
        for (int m = 1; m <= 12; ++m) {
            const int d = 1 + (k + m * 7) % 28;  // every lunar month has 29 days at least: d + 1 is in it
            const int h = (k + m) % 12;
            const Date at = lunar_to_solar(year, m, d);
            // The middle of the double hour h (子 at 00:00).
            const Yunxian y = yunxian(chart, at, std::chrono::minutes{h == 0 ? 0 : h * 120});
            ASSERT_EQ(y.lunar_year, year);
            ASSERT_FALSE(y.lunar.is_leap_month);
            EXPECT_EQ(y.doujun, mod(y.year.branch + offset, 12));
            EXPECT_EQ(y.month.branch, mod(y.doujun + m - 1, 12));
            if (previous_month >= 0) {
                EXPECT_EQ(y.month.branch, mod(previous_month + 1, 12));
            }
            previous_month = y.month.branch;
            EXPECT_EQ(pillar(y.month), month_ganzhi(TIAN_GAN[y.year.stem], m));

            EXPECT_EQ(y.day.branch, mod(y.month.branch + d - 1, 12)) << year << "-" << m << "-" << d;
            EXPECT_EQ(pillar(y.day), day_ganzhi(at));
            const Yunxian next_day = yunxian(chart, lunar_to_solar(year, m, d + 1));
            EXPECT_EQ(next_day.month, y.month);
            EXPECT_EQ(next_day.day.branch, mod(y.day.branch + 1, 12));

            ASSERT_TRUE(y.hour);
            EXPECT_EQ(y.hour->branch, mod(y.day.branch + h, 12));
            EXPECT_EQ(pillar(*y.hour), hour_ganzhi(TIAN_GAN[y.day.stem], h));
            const Yunxian next_hour = yunxian(chart, at, std::chrono::minutes{h * 120 + 90});
            ASSERT_TRUE(next_hour.hour);
            EXPECT_EQ(next_hour.hour->branch, mod(y.hour->branch + 1, 12));

            if ((k + m) % 50 == 0) {
                expect_like_a_year(chart, y.month);
                expect_like_a_year(chart, y.day);
                expect_like_a_year(chart, *y.hour);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 20000);
}

// 2025 has a leap sixth month (2025-07-25 to 2025-08-22): its dates count as
// the month the chart's leap-month rule gives.
TEST(FineLayers, LeapMonthUnderEachRule) {
    struct Case {
        LeapMonthRule rule;
        Date at;
        int month;
    };
    const std::vector<Case> cases = {
        {LeapMonthRule::next_month, ymd(2025, 7, 30), 7}, {LeapMonthRule::next_month, ymd(2025, 8, 20), 7},
        {LeapMonthRule::same_month, ymd(2025, 7, 30), 6}, {LeapMonthRule::same_month, ymd(2025, 8, 20), 6},
        {LeapMonthRule::split, ymd(2025, 7, 30), 6},      {LeapMonthRule::split, ymd(2025, 8, 20), 7},
    };
    for (const Case& c : cases) {
        const Chart chart = cast_with(1990, 6, 4, 4, 55, "female", c.rule, YearBoundary::lunar_newyear);
        const Yunxian y = yunxian(chart, c.at);
        ASSERT_TRUE(y.lunar.is_leap_month) << rule_text(c.rule);
        ASSERT_EQ(y.lunar.month, 6);
        EXPECT_EQ(y.lunar_month, c.month) << rule_text(c.rule);
        EXPECT_EQ(zhi(y.doujun), "卯") << rule_text(c.rule);
        EXPECT_EQ(y.month.branch, mod(y.doujun + c.month - 1, 12)) << rule_text(c.rule);
        EXPECT_EQ(pillar(y.month), month_ganzhi("乙", c.month)) << rule_text(c.rule);
        EXPECT_EQ(y.day.branch, mod(y.month.branch + y.lunar.day - 1, 12)) << rule_text(c.rule);
    }
}

// 2024: 立春 on 02-04, the lunar new year on 02-10. Under the 立春 boundary a
// date between them is month 12 counted from the new year's 斗君.
TEST(FineLayers, SpringStartBoundary) {
    const Chart lunar = cast_with(1990, 6, 4, 4, 55, "female", LeapMonthRule::next_month, YearBoundary::lunar_newyear);
    const Chart lichun = cast_with(1990, 6, 4, 4, 55, "female", LeapMonthRule::next_month, YearBoundary::lichun);
    ASSERT_EQ(lichun.lunar_month_used, 5);
    for (const Date at : {ymd(2024, 2, 4), ymd(2024, 2, 6), ymd(2024, 2, 9)}) {
        const Yunxian old_year = yunxian(lunar, at);
        const Yunxian new_year = yunxian(lichun, at);
        ASSERT_EQ(new_year.lunar.month, 12);
        EXPECT_EQ(JIA_ZI[old_year.year_ganzhi], "癸卯");
        EXPECT_EQ(JIA_ZI[new_year.year_ganzhi], "甲辰");
        // 斗君: back four from the year's branch, forward two for 寅.
        EXPECT_EQ(zhi(old_year.doujun), "丑");
        EXPECT_EQ(zhi(new_year.doujun), "寅");
        EXPECT_EQ(zhi(new_year.month.branch), "丑");
        EXPECT_EQ(zhi(old_year.month.branch), "子");
        EXPECT_EQ(pillar(old_year.month), "乙丑");
        EXPECT_EQ(pillar(new_year.month), "丁丑");
        // The day keeps its own pillar and counts on from its month.
        EXPECT_EQ(new_year.day.ganzhi, old_year.day.ganzhi);
        EXPECT_EQ(new_year.day.branch, mod(new_year.month.branch + new_year.lunar.day - 1, 12));
    }
    // The day before 立春 is still the old year under either boundary.
    EXPECT_EQ(yunxian(lichun, ymd(2024, 2, 3)).doujun, yunxian(lunar, ymd(2024, 2, 3)).doujun);
}

// The minor limit's ages by palace are the ages yunxian() reads its minor
// layer at, for many births and every age of a long life; each age stands on
// one palace, twelve years apart.
TEST(Yunxian, MinorLimitAgesAreTheMinorLayerOfEachAge) {
    int checked = 0;
    for (const Chart& chart : many_births(40)) {
        const auto ages = xiaoxian_ages(chart, 120);
        std::map<int, int> branch_of_age;
        for (const Palace& p : chart.palaces) {
            const std::vector<int>& list = ages[static_cast<std::size_t>(p.index)];
            ASSERT_EQ(list.size(), 10u);
            for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i] - list[i - 1], 12);
            for (const int a : list) branch_of_age[a] = zhi_index(p.branch);
        }
        ASSERT_EQ(branch_of_age.size(), 120u);
        for (int age = 1; age <= 120; age += 3) {
            const LifeYear ly = life_year(chart, age);
            if (ly.year > 2200) break;  // the calendar's end
            const Yunxian y = yunxian(chart, lunar_to_solar(ly.year, 6, 1));
            ASSERT_EQ(y.nominal_age, age);
            EXPECT_EQ(y.minor.branch, branch_of_age[age]) << age;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    // The example, by hand: a 午 year starts on 辰, a woman walks backward.
    const auto ages = xiaoxian_ages(example(), 24);
    EXPECT_EQ(ages[0], (std::vector<int>{1, 13}));    // 命宫 on 辰
    EXPECT_EQ(ages[1], (std::vector<int>{2, 14}));    // 兄弟 on 卯
    EXPECT_EQ(ages[11], (std::vector<int>{12, 24}));  // 父母 on 巳
}

// A decade of the list carries its palace's stem; the childhood limit none.
TEST(Yunxian, DecadeListCarriesThePalaceStem) {
    for (const Chart& chart : many_births(40))
        for (const DaxianSpan& s : daxian_spans(chart)) {
            if (s.childhood) {
                EXPECT_EQ(s.stem, -1);
                continue;
            }
            const Palace* on = nullptr;
            for (const Palace& p : chart.palaces)
                if (zhi_index(p.branch) == s.branch) on = &p;
            ASSERT_NE(on, nullptr);
            EXPECT_EQ(gan(s.stem), on->stem);
        }
}
