// Stems, branches, the sixty-pair cycle, nayin and the derivation tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/error.hpp"
#include "core/constants.hpp"

using namespace ziwei::core;

namespace {

// Does no parity check, so it also builds combinations outside the cycle, such as 甲丑 from (0, 1),
// which the failure cases depend on. The subscripts are unchecked: s must be 0 to 9 and b 0 to 11.
std::string pair_text(int s, int b) { return std::string(TIAN_GAN[s]) + std::string(DI_ZHI[b]); }

}  // namespace

// Differs from the built-in % for negative input: -13 % 12 is -1 in C++, while mod gives 11, which
// can be used directly as a branch index.
TEST(Mod, WrapsToNonNegativeRemainder) {
    struct Case {
        long long a, n, want;
    };
    const Case cases[] = {
        {-1, 12, 11}, {-8, 12, 4}, {-12, 12, 0}, {-13, 12, 11}, {0, 12, 0},   {11, 12, 11},
        {12, 12, 0},  {25, 12, 1}, {-1, 10, 9},  {-61, 60, 59}, {59, 60, 59},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mod(c.a, c.n), c.want) << c.a << " mod " << c.n;
        EXPECT_EQ(mod(static_cast<int>(c.a), static_cast<int>(c.n)), c.want) << c.a << " mod " << c.n;
    }
}

// The built-in division truncates toward zero, so -7 / 2 would be -3 where -4 is wanted. Exact
// quotients such as -8 / 2 must not be lowered further, and a negative divisor follows the same
// rule.
TEST(FloorDiv, RoundsTowardMinusInfinity) {
    struct Case {
        long long a, n, want;
    };
    const Case cases[] = {
        {7, 2, 3}, {-7, 2, -4}, {-8, 2, -4}, {0, 5, 0}, {-1, 12, -1}, {7, -2, -4}, {-7, -2, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(floor_div(c.a, c.n), c.want) << c.a << " div " << c.n;
}

TEST(JiaZi, SixtyPairsInCycleOrder) {
    // Fatal on purpose: the lines below subscript up to 59 and would read past the end of a
    // shorter table.
    ASSERT_EQ(JIA_ZI.size(), 60u);
    struct Case {
        int i;
        const char* pair;
    };
    const Case cases[] = {{0, "甲子"},  {1, "乙丑"},  {10, "甲戌"}, {11, "乙亥"}, {12, "丙子"},
                          {40, "甲辰"}, {42, "丙午"}, {54, "戊午"}, {59, "癸亥"}};
    for (const auto& c : cases) EXPECT_EQ(JIA_ZI[c.i], c.pair) << c.i;

    std::set<std::string> distinct(JIA_ZI.begin(), JIA_ZI.end());
    EXPECT_EQ(distinct.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        // Stem and branch advance together, each wrapping at its own length. Index 42 gives stem 2
        // (丙) and branch 6 (午), hence 丙午; the pairs first repeat after 60, the least common
        // multiple of 10 and 12.
        EXPECT_EQ(JIA_ZI[i], pair_text(i % 10, i % 12)) << i;
        EXPECT_EQ(jiazi_index(JIA_ZI[i]), i);
    }
}

TEST(JiaziIndex, PositionOfEveryPairAndFailures) {
    EXPECT_EQ(jiazi_index("甲子"), 0);
    EXPECT_EQ(jiazi_index("癸亥"), 59);
    EXPECT_EQ(jiazi_index("丙午"), 42);
    // Every stem-branch combination: same parity is a pair, different parity is none.
    for (int s = 0; s < 10; ++s) {
        for (int b = 0; b < 12; ++b) {
            const int i = jiazi_index(pair_text(s, b));
            if (s % 2 == b % 2) {
                // The two remainders together fix one index below 60. A wrong -1 fails here too,
                // because -1 % 10 is -1 and no stem has that index.
                EXPECT_EQ(i % 10, s) << pair_text(s, b);
                EXPECT_EQ(i % 12, b) << pair_text(s, b);
            } else {
                EXPECT_EQ(i, -1) << pair_text(s, b);
            }
        }
    }
    EXPECT_EQ(jiazi_index("甲丑"), -1);
    EXPECT_EQ(jiazi_index("A子"), -1);
    EXPECT_EQ(jiazi_index(""), -1);
}

TEST(StemAndBranchIndex, TextsAndNonTexts) {
    for (int s = 0; s < 10; ++s) EXPECT_EQ(gan_index(TIAN_GAN[s]), s);
    for (int b = 0; b < 12; ++b) EXPECT_EQ(zhi_index(DI_ZHI[b]), b);
    EXPECT_EQ(gan_index("子"), -1);
    EXPECT_EQ(zhi_index("甲"), -1);
    // The whole text has to match: a valid stem followed by more text is no stem, just as a
    // trailing blank spoils a pair below.
    EXPECT_EQ(gan_index("甲乙"), -1);
    EXPECT_EQ(jiazi_index("甲丑"), -1);
    EXPECT_EQ(jiazi_index("甲子 "), -1);
    EXPECT_EQ(zhi_index(""), -1);
    EXPECT_EQ(gan_index_checked("癸"), 9);
    // The checked form throws where gan_index returns -1, so a failed lookup can't end up as a
    // subscript.
    EXPECT_THROW(gan_index_checked("x"), ziwei::LookupError);
}

TEST(Nayin, WorkedPairs) {
    struct Case {
        const char* pair;
        const char* element;
    };
    const Case cases[] = {{"甲子", "金"}, {"丙寅", "火"}, {"戊辰", "木"}, {"壬戌", "水"},
                          {"庚午", "土"}, {"丙子", "水"}, {"戊午", "火"}, {"癸亥", "水"}};
    for (const auto& c : cases) EXPECT_EQ(nayin_wuxing(c.pair), c.element) << c.pair;
    EXPECT_THROW(nayin_wuxing("甲丑"), ziwei::LookupError);
    EXPECT_THROW(nayin_wuxing("甲"), ziwei::LookupError);
}

TEST(Nayin, EveryPairFollowsTheClosedRuleAndCouplesShareTheirName) {
    constexpr std::string_view ORDER[] = {"金", "水", "火", "土", "木"};
    std::map<std::string, int> couples_per_element;
    for (int i = 0; i < 60; ++i) {
        const int s = i % 10, b = i % 12;
        const std::string& gz = JIA_ZI[i];
        // Integer halving gives both members of a couple the same value. For 丙午, s = 2 and b = 6
        // give 1 + 3 % 3 = 1, which is 水 and agrees with 天河水 below.
        EXPECT_EQ(nayin_wuxing(gz), ORDER[(s / 2 + (b / 2) % 3) % 5]) << gz;
        const std::string& name = NAYIN_NAME.at(gz);
        // The element is the last character of the name, and these characters take three bytes
        // each in UTF-8.
        EXPECT_EQ(name.substr(name.size() - 3), nayin_wuxing(gz)) << gz;
        // Couples start at even indexes, so i + 1 is at most 59. The 30 couples spread evenly over
        // five elements, six each.
        if (i % 2 == 0) {
            EXPECT_EQ(name, NAYIN_NAME.at(JIA_ZI[i + 1])) << gz;
            ++couples_per_element[nayin_wuxing(gz)];
        }
    }
    EXPECT_EQ(NAYIN_NAME.size(), 60u);
    EXPECT_EQ(NAYIN_WU_XING.size(), 30u);
    for (auto element : ORDER) EXPECT_EQ(couples_per_element[std::string(element)], 6) << element;
    EXPECT_EQ(NAYIN_NAME.at("甲子"), "海中金");
    EXPECT_EQ(NAYIN_NAME.at("丙午"), "天河水");
    EXPECT_EQ(NAYIN_NAME.at("癸亥"), "大海水");
}

TEST(StemTables, FiveTigersAndFiveRats) {
    EXPECT_EQ(TIAN_GAN[WU_HU_DUN_INDEX[gan_index("甲")]], "丙");
    EXPECT_EQ(TIAN_GAN[WU_HU_DUN_INDEX[gan_index("己")]], "丙");
    EXPECT_EQ(TIAN_GAN[WU_SHU_DUN_INDEX[gan_index("戊")]], "壬");
    EXPECT_EQ(TIAN_GAN[WU_SHU_DUN_INDEX[gan_index("癸")]], "壬");
    for (int s = 0; s < 10; ++s) {
        // Stems five apart share a value: 甲 (0) and 己 (5) both give 2, 丙. The outer remainder
        // matters for 戊 (4), where 8 + 2 wraps to 0, 甲.
        EXPECT_EQ(WU_HU_DUN_INDEX[s], (2 * (s % 5) + 2) % 10) << TIAN_GAN[s];
        EXPECT_EQ(WU_SHU_DUN_INDEX[s], (2 * (s % 5)) % 10) << TIAN_GAN[s];
    }
}

TEST(StemTables, Polarity) {
    for (int s = 0; s < 10; ++s) EXPECT_EQ(GAN_YIN_YANG[s], s % 2 == 0 ? "阳" : "阴") << s;
}

TEST(BranchTables, Animals) {
    const char* const animals[] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
    for (int b = 0; b < 12; ++b) EXPECT_EQ(SHENG_XIAO[b], animals[b]) << DI_ZHI[b];
}

TEST(Palaces, NamesAndIndexConstants) {
    const std::pair<int, const char*> cases[] = {
        {PALACE_MING, "命宫"},   {PALACE_XIONGDI, "兄弟"},  {PALACE_FUQI, "夫妻"},   {PALACE_ZINV, "子女"},
        {PALACE_CAIBO, "财帛"},  {PALACE_JIE, "疾厄"},      {PALACE_QIANYI, "迁移"}, {PALACE_PUYI, "仆役"},
        {PALACE_GUANLU, "官禄"}, {PALACE_TIANZHAI, "田宅"}, {PALACE_FUDE, "福德"},   {PALACE_FUMU, "父母"}};
    for (int i = 0; i < 12; ++i) {
        // Ties each constant to its row, so the constants can serve as subscripts into
        // PALACE_NAMES; reordering either one alone fails here or on the next line.
        EXPECT_EQ(cases[i].first, i);
        EXPECT_EQ(PALACE_NAMES[i], cases[i].second) << i;
    }
}

TEST(Bureaus, NamesElementsAndStartAges) {
    struct Case {
        int n;
        const char* name;
        const char* element;
    };
    const Case cases[] = {
        {2, "水二局", "水"}, {3, "木三局", "木"}, {4, "金四局", "金"}, {5, "土五局", "土"}, {6, "火六局", "火"}};
    // With five cases looked up below, this size rules out extra bureaus.
    EXPECT_EQ(JU_NAME.size(), 5u);
    for (const auto& c : cases) {
        EXPECT_EQ(JU_NAME.at(c.n), c.name);
        EXPECT_EQ(JU_NUMBER.at(c.element), c.n);
        // The bureau number is also the starting age, so 水二局 starts at 2 and 火六局 at 6.
        EXPECT_EQ(DAXIAN_START_AGE.at(c.n), c.n);
    }
}
