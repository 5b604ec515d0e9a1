// The star set, the palace the chart is laid from, the nominal age's count,
// the layers' own year boundary and 庚's 魁钺, in the engine. Every expected
// value is worked out by hand from the rule it checks; the comment of each
// table says how.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/extras.hpp"
#include "core/lunisolar.hpp"
#include "core/palaces.hpp"
#include "core/yunxian.hpp"

namespace {

using namespace ziwei::core;
using std::chrono::local_days;

BirthInput birth(int y, int mo, int d, int h, int mi, const char* gender = "male") {
    BirthInput inp;
    inp.solar_datetime = make_datetime(y, mo, d, h, mi);
    inp.gender = gender;
    return inp;
}

// The worked birth: female, 1990-06-04 04:55 at 120°E, 庚午, 金四局, 命宫 辰, 身宫 申.
BirthInput worked(StarRules stars = StarRules::quanshu, Pan pan = Pan::tian) {
    BirthInput inp = birth(1990, 6, 4, 4, 55, "female");
    inp.config.star_rules = stars;
    inp.config.pan = pan;
    return inp;
}

Date ymd(int y, int m, int d) {
    return Date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                std::chrono::day{static_cast<unsigned>(d)}};
}

// The branches of the palaces holding a star named `name`, in palace order.
std::vector<std::string> branches_of(const Chart& chart, std::string_view name) {
    std::vector<std::string> out;
    for (const Palace& p : chart.palaces)
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const Star& s : *list)
                if (s.name == name) out.emplace_back(p.branch);
    return out;
}

std::string branch_of(const Chart& chart, std::string_view name) {
    const auto all = branches_of(chart, name);
    return all.size() == 1 ? all.front() : "";
}

// The branch index of a branch character.
int zhi(std::string_view b) { return zhi_index(b); }

// ------------------------------------------------------------ the 中州 star set

TEST(ZhongzhouStars, TheWorkedBirth) {
    const Chart c = build_chart(worked(StarRules::zhongzhou));
    // 命主 from the year branch 午: 破军 (by the 命宫 辰 it would be 廉贞).
    EXPECT_EQ(chart_extras(c).ming_zhu, "破军");
    EXPECT_EQ(chart_extras(build_chart(worked())).ming_zhu, "廉贞");
    // 庚 is yang: 截空 on the yang branch of the pair 午未, where 截路 stood.
    EXPECT_EQ(branch_of(c, "截空"), "午");
    EXPECT_TRUE(branches_of(c, "截路").empty());
    EXPECT_TRUE(branches_of(c, "空亡").empty());
    // 午 is of 寅午戌: 劫杀 on 亥. Opposite 午 is 子, one step forward for
    // the yang 午: 大耗 on 丑. The 岁前 ring from 午 has 龙德 eighth: 丑.
    EXPECT_EQ(branch_of(c, "劫杀"), "亥");
    EXPECT_EQ(branch_of(c, "大耗"), "丑");
    EXPECT_EQ(branch_of(c, "龙德"), "丑");
    // Its seventh god, on 子, is 岁破.
    const ChartExtras e = chart_extras(c);
    EXPECT_EQ(e.palaces[ZI].suiqian, "岁破");
    EXPECT_EQ(e.palaces[1].suiqian, "龙德");
    EXPECT_EQ(chart_extras(build_chart(worked())).palaces[ZI].suiqian, "大耗");
    // 阳女: 天使 in 仆役 (酉), 天伤 in 疾厄 (亥).
    EXPECT_EQ(branch_of(c, "天使"), "酉");
    EXPECT_EQ(branch_of(c, "天伤"), "亥");
    EXPECT_EQ(c.palace_by_branch("酉").name, "仆役");
    EXPECT_EQ(c.palace_by_branch("亥").name, "疾厄");
    // The new stars are minor stars without a grade.
    for (const char* name : {"截空", "劫杀", "大耗", "龙德"}) {
        for (const Star& s : c.palace_by_branch(branch_of(c, name)).minor_stars) {
            if (s.name != name) continue;
            EXPECT_EQ(s.kind, "minor") << name;
            EXPECT_EQ(s.brightness, "") << name;
        }
    }
    // Nothing else moves: the major stars, the helpers, the 四化 marks.
    const Chart q = build_chart(worked());
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(c.palaces[i].major_stars, q.palaces[i].major_stars);
        for (const Star& s : q.palaces[i].minor_stars)
            if (s.kind == "helper") {
                EXPECT_EQ(branch_of(c, s.name), std::string(q.palaces[i].branch)) << s.name;
            }
    }
    // Under 全书 none of the four stands, and 截路 and 空亡 do.
    for (const char* name : {"截空", "劫杀", "大耗", "龙德"}) EXPECT_TRUE(branches_of(q, name).empty()) << name;
    EXPECT_EQ(branch_of(q, "截路"), "午");
    EXPECT_EQ(branch_of(q, "空亡"), "未");
}

TEST(ZhongzhouStars, JieshaAndDahaoForEveryYearBranch) {
    // 劫杀 by triad: 申子辰 → 巳, 亥卯未 → 申, 寅午戌 → 亥, 巳酉丑 → 寅. 大耗:
    // the branch opposite (six on), then one on for a yang branch (子寅辰午申
    // 戌) and one back for a yin one. 龙德: seven on (the 岁前 ring's eighth).
    struct Case {
        int year;  // a year whose branch is `branch`, cast on 06-15
        const char* branch;
        const char* jiesha;
        const char* dahao;
        const char* longde;
    };
    const Case cases[] = {
        {1984, "子", "巳", "未", "未"}, {1985, "丑", "寅", "午", "申"}, {1986, "寅", "亥", "酉", "酉"},
        {1987, "卯", "申", "申", "戌"}, {1988, "辰", "巳", "亥", "亥"}, {1989, "巳", "寅", "戌", "子"},
        {1990, "午", "亥", "丑", "丑"}, {1991, "未", "申", "子", "寅"}, {1992, "申", "巳", "卯", "卯"},
        {1993, "酉", "寅", "寅", "辰"}, {1994, "戌", "亥", "巳", "巳"}, {1995, "亥", "申", "辰", "午"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.branch);
        BirthInput inp = birth(k.year, 6, 15, 12, 0);
        inp.config.star_rules = StarRules::zhongzhou;
        const Chart c = build_chart(inp);
        ASSERT_EQ(c.four_pillars.year_zhi(), k.branch);
        EXPECT_EQ(branch_of(c, "劫杀"), k.jiesha);
        EXPECT_EQ(branch_of(c, "大耗"), k.dahao);
        EXPECT_EQ(branch_of(c, "龙德"), k.longde);
        // 龙德 the star stands where the ring has 龙德, and no ring god is 大耗.
        const ChartExtras e = chart_extras(c);
        EXPECT_EQ(e.palaces[zhi(k.longde)].suiqian, "龙德");
        for (const PalaceExtras& p : e.palaces) EXPECT_NE(p.suiqian, "大耗");
    }
}

TEST(ZhongzhouStars, JiekongForEveryStem) {
    // 截路 and 空亡 stand on the pairs 甲己 申酉, 乙庚 午未, 丙辛 辰巳, 丁壬
    // 寅卯, 戊癸 子丑; 截空 takes the yang branch (the first) for a yang stem,
    // the yin one for a yin stem.
    struct Case {
        int year;  // a year of that stem, cast on 06-15
        const char* stem;
        const char* jielu;
        const char* kongwang;
        const char* jiekong;
    };
    const Case cases[] = {
        {1984, "甲", "申", "酉", "申"}, {1985, "乙", "午", "未", "未"}, {1986, "丙", "辰", "巳", "辰"},
        {1987, "丁", "寅", "卯", "卯"}, {1988, "戊", "子", "丑", "子"}, {1989, "己", "申", "酉", "酉"},
        {1990, "庚", "午", "未", "午"}, {1991, "辛", "辰", "巳", "巳"}, {1992, "壬", "寅", "卯", "寅"},
        {1993, "癸", "子", "丑", "丑"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stem);
        BirthInput inp = birth(k.year, 6, 15, 12, 0);
        const Chart quanshu = build_chart(inp);
        ASSERT_EQ(quanshu.four_pillars.year_gan(), k.stem);
        EXPECT_EQ(branch_of(quanshu, "截路"), k.jielu);
        EXPECT_EQ(branch_of(quanshu, "空亡"), k.kongwang);
        EXPECT_TRUE(branches_of(quanshu, "截空").empty());
        inp.config.star_rules = StarRules::zhongzhou;
        const Chart zhongzhou = build_chart(inp);
        EXPECT_EQ(branch_of(zhongzhou, "截空"), k.jiekong);
        EXPECT_TRUE(branches_of(zhongzhou, "截路").empty());
        EXPECT_TRUE(branches_of(zhongzhou, "空亡").empty());
    }
}

TEST(ZhongzhouStars, TianshangAndTianshiByPolarity) {
    // Today: 天伤 in 仆役, 天使 in 疾厄. 中州 swaps them for 阴男 and 阳女.
    struct Case {
        int year;  // 1984 甲 (yang), 1985 乙 (yin)
        const char* gender;
        StarRules stars;
        const char* tianshang;  // palace names
        const char* tianshi;
    };
    const Case cases[] = {
        {1984, "male", StarRules::zhongzhou, "仆役", "疾厄"}, {1985, "female", StarRules::zhongzhou, "仆役", "疾厄"},
        {1985, "male", StarRules::zhongzhou, "疾厄", "仆役"}, {1984, "female", StarRules::zhongzhou, "疾厄", "仆役"},
        {1985, "male", StarRules::quanshu, "仆役", "疾厄"},   {1984, "female", StarRules::quanshu, "仆役", "疾厄"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.year) + k.gender + (k.stars == StarRules::zhongzhou ? " 中州" : " 全书"));
        BirthInput inp = birth(k.year, 6, 15, 12, 0, k.gender);
        inp.config.star_rules = k.stars;
        const Chart c = build_chart(inp);
        EXPECT_EQ(c.palace_by_branch(branch_of(c, "天伤")).name, k.tianshang);
        EXPECT_EQ(c.palace_by_branch(branch_of(c, "天使")).name, k.tianshi);
    }
}

// ------------------------------------------------------------ 天盘・地盘・人盘

TEST(Pan, TheWorkedBirthOnTheThreePlates) {
    // 地盘 lays the 命宫 on the 身宫 申 (甲申: 水二局, so 紫微 for day 12 on
    // 未 with 破军, the first decade 2-11); 人盘 on the 福德 午 (壬午: 木三局,
    // the first decade 3-12).
    struct Case {
        Pan pan;
        const char* ming;
        int ju;
        int first_decade_start;
        const char* ziwei_with;  // the other major star in 紫微's palace, or ""
        const char* ziwei;
        const char* changsheng;  // the branch of 长生 for the bureau: 水 申, 木 亥, 金 巳
        const char* tiancai;     // 天才: the 命宫 counted on by the year branch 午 (six)
        const char* tianshang;   // 天伤: the 仆役 palace, five on from the 命宫
        const char* mingzhu;     // 命主 by the 命宫's branch (全书)
    };
    const Case cases[] = {
        {Pan::tian, "辰", 4, 4, "天相", "辰", "巳", "戌", "酉", "廉贞"},
        {Pan::di, "申", 2, 2, "破军", "未", "申", "寅", "丑", "廉贞"},
        {Pan::ren, "午", 3, 3, "七杀", "巳", "亥", "子", "亥", "破军"},
    };
    const Chart natal = build_chart(worked());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ming);
        const Chart c = build_chart(worked(StarRules::quanshu, k.pan));
        EXPECT_EQ(c.palaces[0].branch, k.ming);
        EXPECT_EQ(c.palaces[0].name, "命宫");
        EXPECT_EQ(c.ju, k.ju);
        EXPECT_EQ(c.palaces[0].daxian_start, k.first_decade_start);
        EXPECT_EQ(c.palaces[0].daxian_end, k.first_decade_start + 9);
        EXPECT_EQ(branch_of(c, "紫微"), k.ziwei);
        const auto& majors = c.palace_by_branch(k.ziwei).major_stars;
        ASSERT_EQ(majors.size(), 2u);
        EXPECT_EQ(majors[1].name, k.ziwei_with);
        EXPECT_EQ(chart_extras(c).palaces[zhi(k.changsheng)].changsheng, "长生");
        EXPECT_EQ(branch_of(c, "天才"), k.tiancai);
        EXPECT_EQ(branch_of(c, "天伤"), k.tianshang);
        EXPECT_EQ(chart_extras(c).ming_zhu, k.mingzhu);
        // The 身宫 keeps its branch and mark; the palace stems belong to the branches.
        EXPECT_EQ(c.shen_branch(), "申");
        for (const Palace& p : c.palaces) EXPECT_EQ(p.stem, natal.palace_by_branch(p.branch).stem) << p.branch;
        // Stars placed by the year, month, day or hour keep their places,
        // 恩光 (from 文昌 by the day) among them.
        for (const char* name : {"禄存", "擎羊", "陀罗", "天魁", "天钺", "文昌", "文曲", "左辅", "右弼", "地空", "地劫",
                                 "火星", "铃星", "恩光", "天贵", "天寿", "红鸾"})
            EXPECT_EQ(branch_of(c, name), branch_of(natal, name)) << name;
        // The 博士, 岁前 and 将前 rings too, and the minor limit's start.
        const ChartExtras e = chart_extras(c);
        const ChartExtras n = chart_extras(natal);
        for (int b = 0; b < 12; ++b) {
            EXPECT_EQ(e.palaces[b].boshi, n.palaces[b].boshi);
            EXPECT_EQ(e.palaces[b].suiqian, n.palaces[b].suiqian);
            EXPECT_EQ(e.palaces[b].jiangqian, n.palaces[b].jiangqian);
        }
        EXPECT_EQ(c.xiaoxian_start_index, natal.xiaoxian_start_index);
    }
    // Either star set: under 中州 地盘 still has 命主 by the year, 破军.
    EXPECT_EQ(chart_extras(build_chart(worked(StarRules::zhongzhou, Pan::di))).ming_zhu, "破军");
}

// ------------------------------------------------------------ the age from the birthday

TEST(AgeRule, TheWorkedBirthAroundItsBirthday) {
    // Born 五月十二 1990 (lunar year 1990). In 2025 五月十二 is 06-07: before
    // it the 虚岁 is 2025 - 1990 = 35, from it 36; the minor limit of a
    // 寅午戌 year starts on 辰 at age 1 and for a woman goes back a palace a
    // year: age 35 on 午, 36 on 巳.
    struct Case {
        AgeRule rule;
        Date at;
        int age;
        const char* minor;
    };
    const Case cases[] = {
        {AgeRule::birthday, ymd(2025, 6, 5), 35, "午"},      {AgeRule::birthday, ymd(2025, 6, 6), 35, "午"},
        {AgeRule::birthday, ymd(2025, 6, 7), 36, "巳"},      {AgeRule::birthday, ymd(2025, 6, 8), 36, "巳"},
        {AgeRule::lunar_newyear, ymd(2025, 6, 5), 36, "巳"}, {AgeRule::birthday, ymd(2025, 1, 30), 35, "午"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(format_minutes(local_days{k.at}));
        BirthInput inp = worked();
        inp.config.age_rule = k.rule;
        const Chart c = build_chart(inp);
        const Yunxian y = yunxian(c, k.at);
        EXPECT_EQ(y.nominal_age, k.age);
        EXPECT_EQ(DI_ZHI[y.minor.branch], k.minor);
        // The 流年 is the year's, whatever the age.
        EXPECT_EQ(JIA_ZI[y.year_ganzhi], "乙巳");
    }
}

TEST(AgeRule, BirthsOnTheThirtiethAndInLeapMonths) {
    // Each birth's birthday in a later lunar year is the same day of the
    // ordinary month of its number (of a 29-day month, the 29th for a 30th).
    // The dates are found with the lunar calendar; the ages are by the rule:
    // (that lunar year - the birth's) on the day before, one more on the day.
    struct Case {
        int year, month, day;
        bool leap;
        int in_year;  // the later lunar year
        int on_day;   // the birthday's day in that year's month
    };
    std::vector<Case> cases;
    std::string why;
    // A 30th of a month, in a later year whose month of that number has 29
    // days, and in one where it has 30.
    bool short_found = false;
    bool long_found = false;
    for (int y = 1990; y < 2000 && !(short_found && long_found); ++y)
        for (int m = 1; m <= 12 && !(short_found && long_found); ++m) {
            if (!lunar_to_solar(y, m, 30, false, why)) continue;
            const bool later_long = lunar_to_solar(y + 3, m, 30, false, why).has_value();
            if (later_long ? long_found : short_found) continue;
            cases.push_back({y, m, 30, false, y + 3, later_long ? 30 : 29});
            (later_long ? long_found : short_found) = true;
        }
    ASSERT_TRUE(short_found && long_found);
    // A leap month's birth: 2020 闰四月二十 has its birthdays on 四月二十.
    cases.push_back({2020, 4, 20, true, 2021, 20});
    cases.push_back({2020, 4, 20, true, 2030, 20});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.year) + (k.leap ? "-闰" : "-") + std::to_string(k.month) + "-" +
                     std::to_string(k.day) + " in " + std::to_string(k.in_year));
        BirthInput inp;
        inp.solar_datetime = local_days{lunar_to_solar(k.year, k.month, k.day, k.leap)} + std::chrono::hours{12};
        inp.config.age_rule = AgeRule::birthday;
        const Chart c = build_chart(inp);
        ASSERT_EQ(c.lunar.is_leap_month, k.leap);
        const Date birthday = lunar_to_solar(k.in_year, k.month, k.on_day);
        const int years = k.in_year - k.year;
        EXPECT_EQ(yunxian(c, Date{local_days{birthday} - std::chrono::days{1}}).nominal_age, years);
        EXPECT_EQ(yunxian(c, birthday).nominal_age, years + 1);
        // On the day of the birth itself the age is 1.
        EXPECT_EQ(yunxian(c, date_of(c.solar_time)).nominal_age, 1);
    }
}

// ------------------------------------------------------------ the layers' year boundary

TEST(LayerYearBoundary, MomentsAroundTheNewYearAndLichun) {
    // 2025: 正月初一 on 01-29, 立春 on 02-03 (the day of 立春 is the new
    // year). The 流年 changes where the layers' boundary says; the 虚岁 (born
    // 1990) counts at the chart's own boundary: 35 in 甲辰, 36 in 乙巳.
    struct Case {
        YearBoundary chart;
        LayerYearBoundary layers;
        Date at;
        const char* liunian;
        int age;
    };
    using enum LayerYearBoundary;
    const Case cases[] = {
        {YearBoundary::lunar_newyear, lichun, ymd(2025, 1, 28), "甲辰", 35},
        {YearBoundary::lunar_newyear, lichun, ymd(2025, 1, 29), "甲辰", 36},
        {YearBoundary::lunar_newyear, lichun, ymd(2025, 2, 2), "甲辰", 36},
        {YearBoundary::lunar_newyear, lichun, ymd(2025, 2, 3), "乙巳", 36},
        {YearBoundary::lunar_newyear, follow, ymd(2025, 1, 29), "乙巳", 36},
        {YearBoundary::lichun, lunar_newyear, ymd(2025, 1, 28), "甲辰", 35},
        {YearBoundary::lichun, lunar_newyear, ymd(2025, 1, 29), "乙巳", 35},
        {YearBoundary::lichun, lunar_newyear, ymd(2025, 2, 2), "乙巳", 35},
        {YearBoundary::lichun, lunar_newyear, ymd(2025, 2, 3), "乙巳", 36},
        {YearBoundary::lichun, follow, ymd(2025, 1, 29), "甲辰", 35},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(format_minutes(local_days{k.at}) + (k.chart == YearBoundary::lichun ? " 立春" : " 初一"));
        BirthInput inp = worked();
        inp.config.year_boundary = k.chart;
        inp.config.layer_year_boundary = k.layers;
        const Chart c = build_chart(inp);
        const Yunxian y = yunxian(c, k.at);
        EXPECT_EQ(JIA_ZI[y.year_ganzhi], k.liunian);
        EXPECT_EQ(DI_ZHI[y.year.branch], std::string(k.liunian).substr(3));
        EXPECT_EQ(y.nominal_age, k.age);
        EXPECT_EQ(JIA_ZI[year_ganzhi_index(layer_year(c, k.at))], k.liunian);
    }
}

// ------------------------------------------------------------ 庚's 魁钺

TEST(Kuiyue, OnlyGengYearsDiffer) {
    // 甲戊庚 丑未 by default; with 午寅 庚 takes 辛's 午寅. The other stems
    // keep theirs: 甲 丑未, 辛 午寅.
    struct Case {
        int year;
        Kuiyue rule;
        const char* kui;
        const char* yue;
    };
    const Case cases[] = {
        {1990, Kuiyue::niu_yang, "丑", "未"}, {1990, Kuiyue::ma_hu, "午", "寅"},    {1984, Kuiyue::ma_hu, "丑", "未"},
        {1991, Kuiyue::ma_hu, "午", "寅"},    {1991, Kuiyue::niu_yang, "午", "寅"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.year));
        BirthInput inp = birth(k.year, 6, 15, 12, 0);
        inp.config.kuiyue = k.rule;
        const Chart c = build_chart(inp);
        EXPECT_EQ(branch_of(c, "天魁"), k.kui);
        EXPECT_EQ(branch_of(c, "天钺"), k.yue);
    }
    // A layer of a 庚 stem reads the same table: the 流年 of 2030 (庚戌) has
    // its 流魁 and 流钺 on 午 and 寅 under 午寅, on 丑 and 未 otherwise.
    for (const Kuiyue rule : {Kuiyue::niu_yang, Kuiyue::ma_hu}) {
        BirthInput inp = birth(1984, 6, 15, 12, 0);
        inp.config.kuiyue = rule;
        const Yunxian y = yunxian(build_chart(inp), ymd(2030, 6, 1));
        ASSERT_EQ(JIA_ZI[y.year_ganzhi], "庚戌");
        EXPECT_EQ(DI_ZHI[y.year.stars[0]], rule == Kuiyue::ma_hu ? "午" : "丑");
        EXPECT_EQ(DI_ZHI[y.year.stars[1]], rule == Kuiyue::ma_hu ? "寅" : "未");
    }
}

}  // namespace
