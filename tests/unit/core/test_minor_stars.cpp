// Placement of the 52 non-major stars: the registry, worked births, keys
// outside their domains, and relations that must hold for every birth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/stars/catalog.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core;
using namespace ziwei::core::stars;
using Positions = std::vector<std::pair<std::string, std::string>>;

// A written copy of the order of RULES. minor_star_branches reports a star by its position in that
// order, so a moved entry must fail here instead of quietly giving one star's branch to another.
// The list has fifty sorted names, then 恩光 and 天贵, then the four of the 中州 set, 56 in total.
const std::vector<std::string> REGISTRY_ORDER = {
    "三台", "八座", "凤阁", "华盖", "台辅", "右弼", "咸池", "地劫", "地空", "天伤", "天使", "天刑", "天厨", "天哭",
    "天喜", "天姚", "天官", "天寿", "天巫", "天德", "天才", "天月", "天福", "天空", "天虚", "天钺", "天马", "天魁",
    "孤辰", "寡宿", "封诰", "左辅", "年解", "截路", "擎羊", "文昌", "文曲", "旬空", "月德", "火星", "破碎", "禄存",
    "空亡", "红鸾", "蜚廉", "解神", "铃星", "阴煞", "陀罗", "龙池", "恩光", "天贵",
    // The 中州 star set's own, after the others.
    "截空", "龙德", "劫杀", "大耗"};

// Registry position of a star, for reading the fast-path array.
int at(std::string_view name) {
    for (int i = 0; i < MINOR_STAR_COUNT; ++i)
        if (RULES[i].name == name) return i;
    ADD_FAILURE() << "no registry entry " << name;
    // Position 0 is a valid index, so the calling test can go on reading its array after the
    // failure has been recorded.
    return 0;
}

std::string branch_of(const Positions& p, std::string_view name) {
    for (const auto& [n, b] : p)
        if (n == name) return b;
    // Empty text is not a branch, so a caller can tell a star that was left out from one that was
    // placed.
    return "";
}

// ---------------------------------------------------------------- registry

TEST(MinorRegistry, OrderIsFixedAndFirstFiftyAreInCodePointOrder) {
    std::vector<std::string> names;
    for (const auto& r : RULES) names.emplace_back(r.name);
    EXPECT_EQ(names, REGISTRY_ORDER);
    // The sorted part stops at 50 because 恩光, which comes next, sorts before 龙池.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + 50));
    // A repeated name would shrink the set below 56.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 56u);
}

// The kind decides which birth values a star is looked up by, and so which stars drop out when a
// value is invalid. Names are gathered in registry order, so 截空 comes last among the stem stars
// although its fellows stand far earlier.
TEST(MinorRegistry, RuleKindOfEveryStar) {
    const std::map<RuleKind, std::vector<std::string>> by_kind = {
        {RuleKind::year_gan, {"天厨", "天官", "天福", "天钺", "天魁", "截路", "擎羊", "禄存", "空亡", "陀罗", "截空"}},
        {RuleKind::year_zhi, {"凤阁", "华盖", "咸池", "天哭", "天喜", "天德", "天空", "天虚", "天马", "孤辰",
                              "寡宿", "年解", "月德", "破碎", "红鸾", "蜚廉", "龙池", "龙德", "劫杀", "大耗"}},
        {RuleKind::lunar_month, {"右弼", "天刑", "天姚", "天巫", "天月", "左辅", "解神", "阴煞"}},
        {RuleKind::hour_index, {"台辅", "地劫", "地空", "封诰", "文昌", "文曲"}},
        {RuleKind::ming_branch, {"天伤", "天使"}},
        {RuleKind::year_zhi_hour, {"火星", "铃星"}},
        {RuleKind::ming_yz, {"天才"}},
        {RuleKind::shen_yz, {"天寿"}},
        {RuleKind::year_gz, {"旬空"}},
        {RuleKind::month_day, {"三台", "八座"}},
        {RuleKind::ming_offset, {"恩光"}},
        {RuleKind::shen_offset, {"天贵"}},
    };
    std::map<RuleKind, std::vector<std::string>> actual;
    for (const auto& r : RULES) actual[r.kind].emplace_back(r.name);
    EXPECT_EQ(actual, by_kind);
}

TEST(MinorRegistry, EveryTableCoversItsWholeDomainWithBranches) {
    // Keys in the domain of each rule kind.
    const std::map<RuleKind, int> keys = {
        {RuleKind::year_gan, 10},   {RuleKind::year_zhi, 12},     {RuleKind::lunar_month, 12},
        {RuleKind::hour_index, 12}, {RuleKind::ming_branch, 12},  {RuleKind::year_zhi_hour, 144},
        {RuleKind::ming_yz, 144},   {RuleKind::shen_yz, 144},     {RuleKind::year_gz, 60},
        {RuleKind::month_day, 360}, {RuleKind::ming_offset, 360}, {RuleKind::shen_offset, 360},
    };
    // The two-key kinds have one entry per combination: 12 by 12 gives 144, and 12 months by 30
    // days gives 360. For the two offset kinds the value is a distance from the life or body
    // palace instead of a branch, but it keeps to the same range of 0 to 11.
    for (const auto& r : RULES) {
        ASSERT_EQ(static_cast<int>(r.table.size()), keys.at(r.kind)) << r.name;
        for (auto v : r.table) {
            EXPECT_GE(v, 0) << r.name;
            EXPECT_LT(v, 12) << r.name;
        }
    }
}

// Read while this file's statics are set up, before any test runs: the
// registry must already be complete then.
const std::string FIRST_STAR_AT_LOAD(RULES[0].name);
// The arguments are stem, year branch, cycle pair, month, day, hour, life palace and body palace.
// These are the first worked birth in index form: 甲子, month 1, day 1, hour 0, both palaces on 寅.
const std::array<std::int8_t, MINOR_STAR_COUNT> PLACED_AT_LOAD = minor_star_branches(0, 0, 0, 1, 1, 0, 2, 2);

TEST(MinorRegistry, UsableFromStaticInitialisers) {
    EXPECT_EQ(FIRST_STAR_AT_LOAD, "三台");
    // Repeating the call after start-up must give the same array. A table filled only by another
    // file's initialiser could still have been empty when the first call ran, since C++ does not
    // fix the order between files.
    EXPECT_EQ(PLACED_AT_LOAD, minor_star_branches(0, 0, 0, 1, 1, 0, 2, 2));
    EXPECT_EQ(PLACED_AT_LOAD[0], 4);  // 三台 on 辰 for month 1, day 1
}

// ---------------------------------------------------------------- worked births

struct Birth {
    std::string gan, zhi;
    // Month and day count from 1, while hour and the two palace branches are indices from 0 to 11.
    int month, day, hour, ming, shen;
    Positions expected;  // all 52, in registry order
};

// The first birth uses the first value of each calendar key and the last one the final values (癸亥,
// month 12, day 30, hour 11), so both ends of the tables are read. The palaces agree with month +
// 1 minus or plus hour, modulo 12: month 8 and hour 4 give 5 and 13, which wraps to 1.
const std::vector<Birth> BIRTHS = {
    {"甲",
     "子",
     1,
     1,
     0,
     2,
     2,
     {
         {"三台", "辰"}, {"八座", "戌"}, {"凤阁", "戌"}, {"华盖", "辰"}, {"台辅", "午"}, {"右弼", "戌"}, {"咸池", "酉"},
         {"地劫", "亥"}, {"地空", "亥"}, {"天伤", "未"}, {"天使", "酉"}, {"天刑", "酉"}, {"天厨", "巳"}, {"天哭", "午"},
         {"天喜", "酉"}, {"天姚", "丑"}, {"天官", "未"}, {"天寿", "寅"}, {"天巫", "巳"}, {"天德", "酉"}, {"天才", "寅"},
         {"天月", "戌"}, {"天福", "酉"}, {"天空", "丑"}, {"天虚", "午"}, {"天钺", "未"}, {"天马", "寅"}, {"天魁", "丑"},
         {"孤辰", "寅"}, {"寡宿", "戌"}, {"封诰", "寅"}, {"左辅", "辰"}, {"年解", "戌"}, {"截路", "申"}, {"擎羊", "卯"},
         {"文昌", "戌"}, {"文曲", "辰"}, {"旬空", "戌"}, {"月德", "巳"}, {"火星", "寅"}, {"破碎", "巳"}, {"禄存", "寅"},
         {"空亡", "酉"}, {"红鸾", "卯"}, {"蜚廉", "申"}, {"解神", "申"}, {"铃星", "戌"}, {"阴煞", "寅"}, {"陀罗", "丑"},
         {"龙池", "辰"}, {"恩光", "酉"}, {"天贵", "卯"},
     }},
    {"丁",
     "巳",
     8,
     15,
     4,
     5,
     1,
     {
         {"三台", "丑"}, {"八座", "丑"}, {"凤阁", "巳"}, {"华盖", "丑"}, {"台辅", "戌"}, {"右弼", "卯"}, {"咸池", "午"},
         {"地劫", "卯"}, {"地空", "未"}, {"天伤", "戌"}, {"天使", "子"}, {"天刑", "辰"}, {"天厨", "巳"}, {"天哭", "丑"},
         {"天喜", "辰"}, {"天姚", "申"}, {"天官", "寅"}, {"天寿", "午"}, {"天巫", "亥"}, {"天德", "寅"}, {"天才", "戌"},
         {"天月", "未"}, {"天福", "亥"}, {"天空", "午"}, {"天虚", "亥"}, {"天钺", "酉"}, {"天马", "亥"}, {"天魁", "亥"},
         {"孤辰", "申"}, {"寡宿", "辰"}, {"封诰", "午"}, {"左辅", "亥"}, {"年解", "巳"}, {"截路", "寅"}, {"擎羊", "未"},
         {"文昌", "午"}, {"文曲", "申"}, {"旬空", "丑"}, {"月德", "戌"}, {"火星", "未"}, {"破碎", "酉"}, {"禄存", "午"},
         {"空亡", "卯"}, {"红鸾", "戌"}, {"蜚廉", "未"}, {"解神", "寅"}, {"铃星", "寅"}, {"阴煞", "子"}, {"陀罗", "巳"},
         {"龙池", "酉"}, {"恩光", "未"}, {"天贵", "酉"},
     }},
    {"癸",
     "亥",
     12,
     30,
     11,
     2,
     0,
     {
         {"三台", "申"}, {"八座", "午"}, {"凤阁", "亥"}, {"华盖", "未"}, {"台辅", "巳"}, {"右弼", "亥"}, {"咸池", "子"},
         {"地劫", "戌"}, {"地空", "子"}, {"天伤", "未"}, {"天使", "酉"}, {"天刑", "申"}, {"天厨", "亥"}, {"天哭", "未"},
         {"天喜", "戌"}, {"天姚", "子"}, {"天官", "午"}, {"天寿", "亥"}, {"天巫", "亥"}, {"天德", "申"}, {"天才", "丑"},
         {"天月", "寅"}, {"天福", "巳"}, {"天空", "子"}, {"天虚", "巳"}, {"天钺", "巳"}, {"天马", "巳"}, {"天魁", "卯"},
         {"孤辰", "寅"}, {"寡宿", "戌"}, {"封诰", "丑"}, {"左辅", "卯"}, {"年解", "亥"}, {"截路", "子"}, {"擎羊", "丑"},
         {"文昌", "亥"}, {"文曲", "卯"}, {"旬空", "丑"}, {"月德", "辰"}, {"火星", "申"}, {"破碎", "酉"}, {"禄存", "子"},
         {"空亡", "丑"}, {"红鸾", "辰"}, {"蜚廉", "丑"}, {"解神", "午"}, {"铃星", "酉"}, {"阴煞", "辰"}, {"陀罗", "亥"},
         {"龙池", "卯"}, {"恩光", "卯"}, {"天贵", "未"},
     }},
};

// Joins stem and branch into the pillar text, so the pillar agrees with its two parts. Tests that
// need a pillar that disagrees call minor_star_positions directly.
Positions cast(const Birth& b) {
    return minor_star_positions(b.gan, b.zhi, b.gan + b.zhi, b.month, b.day, b.hour, b.ming, b.shen);
}

// Comparing the full list checks names, branches and order at once. This call names no star set
// and gives 52 entries, so the last four registry stars are absent from it.
TEST(MinorPlacement, WorkedBirthsPlaceAll52InRegistryOrder) {
    for (const auto& b : BIRTHS) {
        SCOPED_TRACE(b.gan + b.zhi);
        ASSERT_EQ(b.expected.size(), 52u);
        EXPECT_EQ(cast(b), b.expected);
    }
}

TEST(MinorPlacement, FastPathAgreesWithNamedForm) {
    for (const auto& b : BIRTHS) {
        SCOPED_TRACE(b.gan + b.zhi);
        // The indices are taken from the same text that the named form receives, so a difference
        // between the two results cannot come from a different birth.
        const auto fast = minor_star_branches(gan_index(b.gan), zhi_index(b.zhi), jiazi_index(b.gan + b.zhi), b.month,
                                              b.day, b.hour, b.ming, b.shen);
        // The worked births list the 全书 set; the 中州 set's own four close
        // the registry (their cases are in the star set's tests).
        ASSERT_EQ(b.expected.size(), static_cast<std::size_t>(MINOR_STAR_COUNT - 4));
        for (std::size_t i = 0; i < b.expected.size(); ++i) {
            // A star left out is marked -1, which must not reach DI_ZHI as an index, so this check
            // has to stop the test first.
            ASSERT_GE(fast[i], 0) << RULES[i].name;
            EXPECT_EQ(b.expected[i].first, RULES[i].name);
            EXPECT_EQ(b.expected[i].second, DI_ZHI[fast[i]]) << RULES[i].name;
        }
    }
}

// Two equal calls must agree, so no result may depend on an earlier placement.
TEST(MinorPlacement, SameArgumentsGiveEqualResults) {
    const auto& b = BIRTHS[1];
    EXPECT_EQ(cast(b), cast(b));
}

TEST(MinorPlacement, StablePalaceOrderPutsHelpersFirst) {
    // The branch 戌 of the first birth, as chart assembly files it.
    std::vector<std::string> in_xu;
    for (const auto& [name, branch] : cast(BIRTHS[0]))
        if (branch == "戌") in_xu.push_back(name);
    EXPECT_EQ(in_xu,
              (std::vector<std::string>{"八座", "凤阁", "右弼", "天月", "寡宿", "年解", "文昌", "旬空", "铃星"}));
    auto rank = [](const std::string& n) { return group_of(n) == "helper" ? 1 : 2; };
    // The rank has only two values, so many names compare equal. A stable sort keeps those in
    // registry order, moving 右弼, 文昌 and 铃星 to the front without mixing the rest; a plain sort
    // would not promise that.
    std::stable_sort(in_xu.begin(), in_xu.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    EXPECT_EQ(in_xu,
              (std::vector<std::string>{"右弼", "文昌", "铃星", "八座", "凤阁", "天月", "寡宿", "年解", "旬空"}));
}

// ---------------------------------------------------------------- tables by single key

// Branch index of the i-th character of a run of branch characters.
int branch_in(std::string_view run, int i) { return zhi_index(run.substr(i * 3, 3)); }

// Each run has one branch character per key, and each character takes three bytes in UTF-8, so key
// i begins at byte 3 * i. 禄存 for the third stem, 丙, is read at byte 6 and gives 巳.
TEST(MinorPlacement, SingleKeyTablesReadAsTheReference) {
    // Star -> its branch for each key in order: stems 甲…癸, year branches 子…亥, months 1…12, hours 子…亥.
    const std::vector<std::pair<std::string, std::string>> by_stem = {
        {"禄存", "寅卯巳午巳午申酉亥子"}, {"擎羊", "卯辰午未午未酉戌子丑"}, {"陀罗", "丑寅辰巳辰巳未申戌亥"},
        {"天魁", "丑子亥亥丑子丑午卯卯"}, {"天钺", "未申酉酉未申未寅巳巳"}, {"天官", "未辰巳寅卯酉亥酉戌午"},
        {"天福", "酉申子亥卯寅午巳午巳"}, {"天厨", "巳午子巳午申寅午酉亥"}, {"截路", "申午辰寅子申午辰寅子"},
        {"空亡", "酉未巳卯丑酉未巳卯丑"}};
    const std::vector<std::pair<std::string, std::string>> by_year = {
        {"天马", "寅亥申巳寅亥申巳寅亥申巳"}, {"华盖", "辰丑戌未辰丑戌未辰丑戌未"},
        {"咸池", "酉午卯子酉午卯子酉午卯子"}, {"孤辰", "寅寅巳巳巳申申申亥亥亥寅"},
        {"寡宿", "戌戌丑丑丑辰辰辰未未未戌"}, {"破碎", "巳丑酉巳丑酉巳丑酉巳丑酉"},
        {"蜚廉", "申酉戌巳午未寅卯辰亥子丑"}};
    const std::vector<std::pair<std::string, std::string>> by_month = {{"解神", "申申戌戌子子寅寅辰辰午午"},
                                                                       {"阴煞", "寅子戌申午辰寅子戌申午辰"},
                                                                       {"天巫", "巳申寅亥巳申寅亥巳申寅亥"},
                                                                       {"天月", "戌巳辰寅未卯亥未寅午戌寅"}};
    // The cycle index is -1 because stem g with branch 子 is not a valid pair for odd g. Only 旬空
    // uses that index, so the stars read here are unaffected.
    for (const auto& [star, run] : by_stem)
        for (int g = 0; g < 10; ++g)
            EXPECT_EQ(minor_star_branches(g, 0, -1, 1, 1, 0, 0, 0)[at(star)], branch_in(run, g)) << star << g;
    for (const auto& [star, run] : by_year)
        for (int y = 0; y < 12; ++y)
            EXPECT_EQ(minor_star_branches(0, y, -1, 1, 1, 0, 0, 0)[at(star)], branch_in(run, y)) << star << y;
    for (const auto& [star, run] : by_month)
        for (int m = 1; m <= 12; ++m)
            EXPECT_EQ(minor_star_branches(0, 0, 0, m, 1, 0, 0, 0)[at(star)], branch_in(run, m - 1)) << star << m;
}

// These stars move one branch per key, so a starting branch and a sign describe their whole table.
// Twenty rows thus stand for twenty tables of twelve entries.
TEST(MinorPlacement, CountingStarsStartAndStepAsTheReference) {
    // Star, the key its count runs on, its place for the first key, and its step per key.
    enum Key { YEAR, MONTH, HOUR };
    struct Case {
        const char* star;
        Key key;
        const char* first;
        int step;
    };
    const Case cases[] = {
        {"凤阁", YEAR, "戌", -1}, {"年解", YEAR, "戌", -1}, {"天哭", YEAR, "午", -1}, {"天虚", YEAR, "午", 1},
        {"红鸾", YEAR, "卯", -1}, {"天喜", YEAR, "酉", -1}, {"天德", YEAR, "酉", 1},  {"月德", YEAR, "巳", 1},
        {"天空", YEAR, "丑", 1},  {"龙池", YEAR, "辰", 1},  {"左辅", MONTH, "辰", 1}, {"右弼", MONTH, "戌", -1},
        {"天刑", MONTH, "酉", 1}, {"天姚", MONTH, "丑", 1}, {"文昌", HOUR, "戌", -1}, {"文曲", HOUR, "辰", 1},
        {"地劫", HOUR, "亥", 1},  {"地空", HOUR, "亥", -1}, {"台辅", HOUR, "午", 1},  {"封诰", HOUR, "寅", 1}};
    for (const auto& c : cases) {
        for (int k = 0; k < 12; ++k) {
            // Only the key under test varies and the others keep their first value. The month
            // receives k + 1 because it counts from 1, while year branch and hour count from 0.
            const auto p = minor_star_branches(0, c.key == YEAR ? k : 0, -1, c.key == MONTH ? k + 1 : 1, 1,
                                               c.key == HOUR ? k : 0, 0, 0);
            // For 右弼 in month 12, k is 11 and 戌 is 10, so 10 - 11 = -1 wraps to 亥. That agrees
            // with the third worked birth.
            EXPECT_EQ(p[at(c.star)], mod(zhi_index(c.first) + c.step * k, 12)) << c.star << " key " << k;
        }
    }
}

// ---------------------------------------------------------------- keys outside a domain

struct OutOfDomain {
    std::string label;
    // The pillar text is kept apart from stem and branch so that each can be broken alone. 旬空
    // reads only the pillar, and so survives an invalid stem or branch as long as the pillar is
    // valid.
    std::string gan, zhi, gz;
    int month, day, hour;
    std::set<std::string> missing;
};

// A star looked up by two values appears in the set of each: 火星 and 铃星 fall with either the hour
// or the year branch, and the four day stars with either the day or the month. An invalid value
// drops stars without failing the call.
TEST(MinorPlacement, KeyOutsideItsDomainDropsOnlyTheStarsThatUseIt) {
    const std::set<std::string> by_month = {"右弼", "天刑", "天姚", "天巫", "天月", "左辅",
                                            "解神", "阴煞", "三台", "八座", "恩光", "天贵"};
    const std::set<std::string> by_hour = {"台辅", "地劫", "地空", "封诰", "文昌", "文曲", "火星", "铃星"};
    const std::set<std::string> by_day = {"三台", "八座", "恩光", "天贵"};
    const std::set<std::string> by_stem = {"天厨", "天官", "天福", "天钺", "天魁",
                                           "截路", "擎羊", "禄存", "空亡", "陀罗"};
    const std::set<std::string> by_branch = {"凤阁", "华盖", "咸池", "天哭", "天喜", "天德", "天空",
                                             "天虚", "天马", "孤辰", "寡宿", "年解", "月德", "破碎",
                                             "红鸾", "蜚廉", "龙池", "火星", "铃星", "天才", "天寿"};
    // Each case changes one value of the second worked birth. 子 as a stem and 甲 as a branch are
    // valid characters in the wrong role, so the check must go by role and not just by known
    // characters.
    const std::vector<OutOfDomain> cases = {
        {"month 13", "丁", "巳", "丁巳", 13, 15, 4, by_month},
        {"month 0", "丁", "巳", "丁巳", 0, 15, 4, by_month},
        {"hour 12", "丁", "巳", "丁巳", 8, 15, 12, by_hour},
        {"hour -1", "丁", "巳", "丁巳", 8, 15, -1, by_hour},
        {"day 31", "丁", "巳", "丁巳", 8, 31, 4, by_day},
        {"day 0", "丁", "巳", "丁巳", 8, 0, 4, by_day},
        {"pillar off the cycle", "丁", "巳", "丁午", 8, 15, 4, {"旬空"}},
        {"pillar text empty", "丁", "巳", "", 8, 15, 4, {"旬空"}},
        {"pillar of three characters", "丁", "巳", "丁巳子", 8, 15, 4, {"旬空"}},
        {"stem not a stem", "子", "巳", "丁巳", 8, 15, 4, by_stem},
        {"stem empty", "", "巳", "丁巳", 8, 15, 4, by_stem},
        {"branch not a branch", "丁", "甲", "丁巳", 8, 15, 4, by_branch},
        {"branch of two characters", "丁", "巳巳", "丁巳", 8, 15, 4, by_branch},
    };
    const Positions full = cast(BIRTHS[1]);  // 丁巳, month 8, day 15, hour 4, 巳 / 丑
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The 5 and 1 repeat the life and body palaces of that birth, so a difference from the
        // full list can come only from the changed value.
        const auto got = minor_star_positions(c.gan, c.zhi, c.gz, c.month, c.day, c.hour, 5, 1);
        EXPECT_EQ(got.size(), 52 - c.missing.size());
        // Every other star keeps both its branch and its place in the order.
        Positions expected;
        // The expected list is the full one with the missing names filtered out. A bad month
        // removes twelve stars and must leave the other 40 in their old order.
        for (const auto& [name, branch] : full)
            if (!c.missing.count(name)) expected.emplace_back(name, branch);
        EXPECT_EQ(got, expected);
    }
}

TEST(MinorPlacement, FastPathMarksOutOfRangeIndicesAsMissing) {
    // This is the second worked birth as indices: 丁 is 3, 巳 is 5, and 丁巳 is pair 53 of the cycle.
    const auto full = minor_star_branches(3, 5, 53, 8, 15, 4, 5, 1);
    struct Case {
        const char* label;
        std::array<int, 8> args;
        std::set<std::string> missing;
    };
    // The array has a fixed length, so a star that cannot be placed keeps its position and holds
    // -1 instead of being removed. It covers the full registry, which is why a bad stem also takes
    // 截空 here, a star absent from the 52 of the named form.
    const std::vector<Case> cases = {
        {"stem 10",
         {10, 5, 53, 8, 15, 4, 5, 1},
         {"天厨", "天官", "天福", "天钺", "天魁", "截路", "擎羊", "禄存", "空亡", "陀罗", "截空"}},
        {"cycle 60", {3, 5, 60, 8, 15, 4, 5, 1}, {"旬空"}},
        {"cycle -1", {3, 5, -1, 8, 15, 4, 5, 1}, {"旬空"}},
        {"life palace 12", {3, 5, 53, 8, 15, 4, 12, 1}, {"天伤", "天使", "天才", "恩光"}},
        {"body palace -1", {3, 5, 53, 8, 15, 4, 5, -1}, {"天寿", "天贵"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto& a = c.args;
        const auto got = minor_star_branches(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        for (int i = 0; i < MINOR_STAR_COUNT; ++i) {
            if (c.missing.count(std::string(RULES[i].name))) EXPECT_EQ(got[i], -1) << RULES[i].name;
            else EXPECT_EQ(got[i], full[i]) << RULES[i].name;
        }
    }
}

// ---------------------------------------------------------------- offsets

TEST(MinorPlacement, OffsetZeroPutsEnGuangAndTianGuiInTheirOwnPalace) {
    // Lists the days of each month on which the distance from the palace is zero. For 恩光 that is
    // when the day equals the month plus 5 modulo 12, giving 6, 18 and 30 in month 1. For 天贵 it is
    // the month minus 1, so its rows are the same ones moved by six months.
    const std::map<int, std::set<int>> en_guang = {
        {1, {6, 18, 30}}, {2, {7, 19}},     {3, {8, 20}},     {4, {9, 21}},      {5, {10, 22}},     {6, {11, 23}},
        {7, {12, 24}},    {8, {1, 13, 25}}, {9, {2, 14, 26}}, {10, {3, 15, 27}}, {11, {4, 16, 28}}, {12, {5, 17, 29}}};
    const std::map<int, std::set<int>> tian_gui = {
        {1, {12, 24}},    {2, {1, 13, 25}}, {3, {2, 14, 26}}, {4, {3, 15, 27}}, {5, {4, 16, 28}}, {6, {5, 17, 29}},
        {7, {6, 18, 30}}, {8, {7, 19}},     {9, {8, 20}},     {10, {9, 21}},    {11, {10, 22}},   {12, {11, 23}}};
    const int eg = at("恩光"), tg = at("天贵");
    // Two different life palaces must give the same days, which shows that the distance depends on
    // month and day and not on where the palace lies. The body palace differs from the life palace
    // in both rounds, so a star counted from the wrong one would be noticed.
    for (int ming : {0, 7}) {
        const int shen = 11 - ming;
        std::map<int, std::set<int>> at_ming, at_shen;
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 30; ++d) {
                const auto p = minor_star_branches(0, 0, 0, m, d, 0, ming, shen);
                if (p[eg] == ming) at_ming[m].insert(d);
                if (p[tg] == shen) at_shen[m].insert(d);
            }
        }
        EXPECT_EQ(at_ming, en_guang);
        EXPECT_EQ(at_shen, tian_gui);
    }
}

// ---------------------------------------------------------------- 旬空 and 空亡

TEST(MinorPlacement, XunKongFollowsTheDecadeOfThePillar) {
    const std::string even = "戌申午辰寅子", odd = "亥酉未巳卯丑";  // by decade of ten pairs
    for (int n = 0; n < 60; ++n) {
        const int y = n % 12;
        const std::string& col = y % 2 == 0 ? even : odd;
        // The decade selects the character, and the parity of the branch selects the run. 丁巳 is
        // pair 53, so decade 5 of the odd run gives 丑; 甲戌 is pair 10, so decade 1 of the even run
        // gives 申.
        const std::string expected = col.substr((n / 10) * 3, 3);
        const auto p = minor_star_positions(TIAN_GAN[n % 10], DI_ZHI[y], JIA_ZI[n], 1, 1, 0, 0, 0);
        EXPECT_EQ(branch_of(p, "旬空"), expected) << JIA_ZI[n];
    }
    const std::vector<std::pair<std::string, std::string>> named = {
        {"甲子", "戌"}, {"乙丑", "亥"}, {"甲戌", "申"}, {"丁巳", "丑"}, {"癸亥", "丑"}};
    for (const auto& [gz, branch] : named) {
        // The pillar is two characters of three bytes each, so the stem ends and the branch begins
        // at byte 3.
        const auto p = minor_star_positions(gz.substr(0, 3), gz.substr(3), gz, 1, 1, 0, 0, 0);
        EXPECT_EQ(branch_of(p, "旬空"), branch) << gz;
    }
}

// 空亡 follows the stem alone and 旬空 the whole pillar, so they meet only where both rules happen to
// agree. 己卯 is pair 15: its stem gives 酉, and decade 1 of the odd run gives 酉 too.
TEST(MinorPlacement, KongWangAndXunKongShareABranchForFivePillarsOnly) {
    std::set<std::string> shared;
    for (int n = 0; n < 60; ++n) {
        const auto p = minor_star_positions(TIAN_GAN[n % 10], DI_ZHI[n % 12], JIA_ZI[n], 1, 1, 0, 0, 0);
        const auto kong = branch_of(p, "空亡"), xun = branch_of(p, "旬空");
        // If both stars were left out, two empty texts would compare equal and the pillar would
        // count as shared, so both must be present first.
        ASSERT_FALSE(kong.empty());
        ASSERT_FALSE(xun.empty());
        if (kong == xun) shared.insert(JIA_ZI[n]);
    }
    EXPECT_EQ(shared, (std::set<std::string>{"己卯", "乙酉", "辛丑", "丁未", "癸亥"}));
    const auto jz = minor_star_positions("甲", "子", "甲子", 1, 1, 0, 0, 0);
    EXPECT_EQ(branch_of(jz, "空亡"), "酉");
    EXPECT_EQ(branch_of(jz, "旬空"), "戌");
}

// ---------------------------------------------------------------- relations for every birth

// Counts the births that break one relation and remembers the first.
struct Relation {
    // The sweep covers 10 * 12 * 12 * 12 * 30 = 518,400 combinations. Counting the failures and
    // keeping the first gives one short report per relation, where an expectation inside the loop
    // could print one for each birth.
    long failures = 0;
    std::string first;
    void check(bool ok, int g, int y, int m, int d, int h) {
        if (ok) return;
        // The old value of the counter is compared, so this is true for the first failure only,
        // while later ones still add to the count.
        if (failures++ == 0)
            first = std::to_string(g) + "/" + std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d) +
                    "/" + std::to_string(h);
    }
};

TEST(MinorPlacement, RelationsHoldOverTheWholeDomain) {
    const int lucun = at("禄存"), qingyang = at("擎羊"), tuoluo = at("陀罗"), jielu = at("截路"), kongwang = at("空亡"),
              fengge = at("凤阁"), nianjie = at("年解"), hongluan = at("红鸾"), tianxi = at("天喜"),
              tianshang = at("天伤"), tianshi = at("天使"), tiancai = at("天才"), tianshou = at("天寿"),
              guchen = at("孤辰"), guasu = at("寡宿"), wenchang = at("文昌"), wenqu = at("文曲"), taifu = at("台辅"),
              fenggao = at("封诰"), zuofu = at("左辅"), youbi = at("右弼"), santai = at("三台"), bazuo = at("八座"),
              enguang = at("恩光"), tiangui = at("天贵"), xunkong = at("旬空"), huoxing = at("火星"),
              lingxing = at("铃星"), tianma = at("天马");
    // The keys are views of string literals, which live as long as the program, so they stay valid
    // until the report at the end.
    std::map<std::string_view, Relation> rel;
    // These are declared outside the loops because check captures them by reference and records
    // their current values when a relation breaks. Loop variables declared inside would not be
    // visible to it.
    int g = 0, y = 0, m = 0, d = 0, h = 0;
    auto check = [&](const char* name, bool ok) { rel[name].check(ok, g, y, m, d, h); };
    // The first three tables are indexed by the year branch modulo 4, so the order within each is
    // 子, 丑, 寅, 卯 and the branches of their classes.
    const int huo_start[4] = {2, 3, 1, 9}, ling_start[4] = {10, 10, 3, 10}, ma[4] = {2, 11, 8, 5};

    for (g = 0; g < 10; ++g) {
        for (y = 0; y < 12; ++y) {
            const bool pair = g % 2 == y % 2;
            // Stem and branch form a pair only when their parity agrees. The formula then gives
            // the one number below 60 with remainder g by 10 and y by 12: for 丁巳, 18 - 25 = -7,
            // which wraps to 53. The value -1 marks the combinations without a pair.
            const int n = pair ? mod(6 * g - 5 * y, 60) : -1;
            for (m = 1; m <= 12; ++m) {
                for (h = 0; h < 12; ++h) {
                    // The palace layout's own life and body palaces for this month and hour.
                    const int L = mod(m + 1 - h, 12), B = mod(m + 1 + h, 12);
                    for (d = 1; d <= 30; ++d) {
                        const auto p = minor_star_branches(g, y, n, m, d, h, L, B);
                        // Only a stem and branch that form no cycle pair leave a star out (旬空).
                        bool placed = true;
                        // The comparison works both ways: it fails if a star is missing, and also
                        // if 旬空 is placed for a stem and branch that form no pair.
                        for (int i = 0; i < MINOR_STAR_COUNT; ++i)
                            if ((p[i] >= 0) != (pair || i != xunkong)) placed = false;
                        check("every star placed", placed);
                        check("擎羊 one forward of 禄存", p[qingyang] == mod(p[lucun] + 1, 12));
                        check("陀罗 one back of 禄存", p[tuoluo] == mod(p[lucun] - 1, 12));
                        check("空亡 one forward of 截路", p[kongwang] == mod(p[jielu] + 1, 12));
                        check("凤阁 with 年解", p[fengge] == p[nianjie]);
                        check("天喜 opposite 红鸾", p[tianxi] == mod(p[hongluan] + 6, 12));
                        // Palace number i lies i branches back from the life palace, so
                        // subtracting the palace constant from L gives the branch of that palace.
                        check("天伤 in 仆役", p[tianshang] == mod(L - PALACE_PUYI, 12));
                        check("天使 in 疾厄", p[tianshi] == mod(L - PALACE_JIE, 12));
                        // The first half makes the relation apply only to 子 years; for other years
                        // the check passes without looking at the star. The later test of life and
                        // body palaces covers the remaining years.
                        check("天才 in life palace in 子 years", y != 0 || p[tiancai] == L);
                        check("天寿 in body palace in 子 years", y != 0 || p[tianshou] == B);
                        check("寡宿 four back of 孤辰", p[guasu] == mod(p[guchen] - 4, 12));
                        check("台辅 two forward of 文曲", p[taifu] == mod(p[wenqu] + 2, 12));
                        check("封诰 two back of 文曲", p[fenggao] == mod(p[wenqu] - 2, 12));
                        check("三台 from 左辅", p[santai] == mod(p[zuofu] + d - 1, 12));
                        check("八座 from 右弼", p[bazuo] == mod(p[youbi] - (d - 1), 12));
                        // The count starts on 文昌 with day 1 and then goes one branch back, hence d
                        // - 2. In the first worked birth 文昌 is on 戌 (10), so day 1 gives 9, 酉. 三台
                        // and 八座 do not step back and use d - 1.
                        check("恩光 from 文昌", p[enguang] == mod(p[wenchang] + d - 2, 12));
                        check("天贵 from 文曲", p[tiangui] == mod(p[wenqu] + d - 2, 12));
                        // For 丁巳 this is 5 - 3 + 10 + 1 = 13, which wraps to 丑. The last term
                        // moves odd branches one further, and combinations without a pair are
                        // excused because 旬空 is absent there.
                        check("旬空 closed form", !pair || p[xunkong] == mod(y - g + 10 + y % 2, 12));
                        check("火星 start", p[huoxing] == mod(huo_start[y % 4] + h, 12));
                        check("铃星 start", p[lingxing] == mod(ling_start[y % 4] + h, 12));
                        check("天马 by class", p[tianma] == ma[y % 4]);
                    }
                }
            }
        }
    }
    // The map gains an entry when a name is first checked, so 21 confirms that each relation ran
    // and that no two share a name. A new check above needs this number raised.
    EXPECT_EQ(rel.size(), 21u);
    for (const auto& [name, r] : rel) EXPECT_EQ(r.failures, 0) << name << ", first at g/y/m/d/h " << r.first;
}

// Life and body palace vary independently here, including combinations that no month and hour
// produce. The step of 5 equals going back 7 palaces, and 7 equals going back 5, so this agrees
// with the relations for 天伤 and 天使.
TEST(MinorPlacement, LifeAndBodyPalaceStarsForEveryPalace) {
    const int tianshang = at("天伤"), tianshi = at("天使"), tiancai = at("天才"), tianshou = at("天寿");
    for (int L = 0; L < 12; ++L) {
        for (int B = 0; B < 12; ++B) {
            for (int y = 0; y < 12; ++y) {
                const auto p = minor_star_branches(0, y, -1, 1, 1, 0, L, B);
                EXPECT_EQ(p[tianshang], mod(L + 5, 12));
                EXPECT_EQ(p[tianshi], mod(L + 7, 12));
                EXPECT_EQ(p[tiancai], mod(L + y, 12));
                EXPECT_EQ(p[tianshou], mod(B + y, 12));
            }
        }
    }
}

// ---------------------------------------------------------------- star types

TEST(MinorRegistry, StarTypesLabelEveryNonMajorStarOnce) {
    // Type label of every star that has one, as the star table writes it.
    std::map<std::string, std::string> type_of;
    for (const auto& star : STARS) {
        if (star.type.empty()) continue;
        // emplace reports false when the name is already there, so a star listed with a type twice
        // fails instead of having one label silently win.
        EXPECT_TRUE(type_of.emplace(star.name, star.type).second) << star.name;
    }
    std::set<std::string> registry(REGISTRY_ORDER.begin(), REGISTRY_ORDER.end());
    std::set<std::string> typed;
    std::map<std::string, int> per_label;
    for (const auto& [name, label] : type_of) {
        typed.insert(name);
        ++per_label[label];
    }
    // Set equality works both ways: each registry star needs a type, and a type may not belong to
    // a star outside the registry. The label counts below add up to the same 56.
    EXPECT_EQ(typed, registry);
    EXPECT_EQ(
        per_label,
        (std::map<std::string, int>{
            {"adjective", 36}, {"flower", 4}, {"helper", 2}, {"lucun", 1}, {"soft", 6}, {"tianma", 1}, {"tough", 6}}));
    for (auto major : groups::MAJOR_STARS) EXPECT_EQ(type_of.count(std::string(major)), 0u) << major;
    // The label "helper" is not the group "helper".
    EXPECT_EQ(type_of.at("年解"), "helper");
    EXPECT_EQ(type_of.at("解神"), "helper");
    EXPECT_EQ(group_of("年解"), "minor");
    // The stars of this group carry four different labels, none of them "helper", so the type text
    // cannot be used in place of group_of.
    for (auto name : groups::HELPER_STARS) {
        const std::string& label = type_of.at(std::string(name));
        EXPECT_TRUE(label == "soft" || label == "tough" || label == "lucun" || label == "tianma") << name;
    }
    EXPECT_EQ(type_of.at("天马"), "tianma");
    EXPECT_EQ(type_of.at("禄存"), "lucun");
    EXPECT_EQ(type_of.at("红鸾"), "flower");
    EXPECT_EQ(type_of.at("火星"), "tough");
    EXPECT_EQ(type_of.at("文昌"), "soft");
}

}  // namespace
