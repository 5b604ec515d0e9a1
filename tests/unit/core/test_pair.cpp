#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/feixing.hpp"
#include "core/pair.hpp"
#include "core/sihua.hpp"
#include "unit/core/chart_reading.hpp"

using namespace ziwei::core;
using core_test::star_branch;

namespace {

Chart cast(int y, int mo, int d, int h, int mi, const char* gender) {
    BirthInput in;
    in.solar_datetime = make_datetime(y, mo, d, h, mi);
    in.gender = gender;
    return build_chart(in);
}

// The couple: she is 庚午 with 命宫 on 辰 and 身宫 on 申, he is 戊辰 with
// 命宫 on 辰 and 身宫 on 午.
const Chart& her() {
    static const Chart c = cast(1990, 6, 4, 4, 55, "female");
    return c;
}
const Chart& him() {
    static const Chart c = cast(1988, 11, 20, 14, 10, "male");
    return c;
}

int palace_index(std::string_view name) {
    for (int i = 0; i < 12; ++i)
        if (PALACE_NAMES[i] == name) return i;
    return -1;
}

std::string zhi(int b) { return b < 0 ? "-" : std::string(DI_ZHI[b]); }

// "star branch palace" of one flight across.
std::string landing(const Flight& f) {
    return std::string(f.star) + zhi(f.branch) + (f.palace < 0 ? "-" : std::string(PALACE_NAMES[f.palace]));
}

}  // namespace

TEST(Pair, CoupleFlightsAcrossReadOffTheBoards) {
    const Pairing p = pair_charts(her(), him(), 2027, 2027);
    struct Case {
        int person;
        const char* palace;
        int mark;
        const char* expect;  // star, branch and palace in the other's chart
        std::uint8_t marks;
    };
    // Read by hand off the two boards: her 夫妻 戊寅 flies 贪狼 太阴 右弼 天机;
    // his 命宫 丙辰 flies 天同 天机 文昌 廉贞, his 夫妻 甲寅 廉贞 破军 武曲 太阳.
    const Case cases[] = {
        {0, "夫妻", 0, "贪狼巳父母", 0},          {0, "夫妻", 1, "太阴辰命宫", LANDS_MING},
        {0, "夫妻", 3, "天机子财帛", 0},          {0, "命宫", 0, "太阳戌迁移", 0},
        {0, "命宫", 3, "天同申官禄", 0},          {0, "福德", 1, "紫微丑子女", 0},
        {1, "命宫", 0, "天同亥疾厄", 0},          {1, "命宫", 3, "廉贞申官禄", LANDS_SHEN},
        {1, "夫妻", 0, "廉贞申官禄", LANDS_SHEN}, {1, "夫妻", 3, "太阳丑子女", 0},
        {1, "兄弟", 3, "太阴丑子女", 0},
    };
    for (const Case& c : cases) {
        const int i = palace_index(c.palace);
        SCOPED_TRACE(std::to_string(c.person) + c.palace + std::to_string(c.mark));
        EXPECT_EQ(landing(p.side[c.person].across[i].flies[c.mark]), c.expect);
        EXPECT_EQ(p.side[c.person].marks[i][c.mark], c.marks);
    }
    // Both 命宫 stand on 辰, so every palace lies over its namesake.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p.side[0].overlay[i], i);
    // Her 天同 忌 (亥, 申 in his) and his 天机 忌 (卯 in hers, 子) never
    // share a branch, nor does either 禄 (太阳, 贪狼) stand with the other's 忌.
    EXPECT_TRUE(p.mutual.both_ji.empty());
    EXPECT_TRUE(p.mutual.lu_ji.empty());
    EXPECT_EQ(landing(p.side[0].birth[1][3]), "天同申官禄");
    EXPECT_EQ(landing(p.side[1].birth[0][0]), "贪狼寅夫妻");
}

TEST(Pair, CoupleYears) {
    const Pairing p = pair_charts(her(), him(), 1988, 2027);
    ASSERT_EQ(p.years.size(), 40u);
    // 1988 戊辰: he is 1, she is not yet born.
    EXPECT_FALSE(p.years[0].side[0]);
    ASSERT_TRUE(p.years[0].side[1]);
    EXPECT_EQ(p.years[0].side[1]->age, 1);
    EXPECT_FALSE(p.years[0].both_ji);
    // 2027 丁未: 命宫 on 未, each one's 田宅; 丁 transforms 太阴 天同 天机 巨门.
    const PairYear& y = p.years.back();
    EXPECT_EQ(JIA_ZI[static_cast<std::size_t>(y.ganzhi)], "丁未");
    EXPECT_EQ(zhi(y.branch), "未");
    ASSERT_TRUE(y.side[0] && y.side[1]);
    EXPECT_EQ(y.side[0]->age, 38);
    EXPECT_EQ(y.side[1]->age, 40);
    EXPECT_EQ(PALACE_NAMES[y.side[0]->palace], "田宅");
    EXPECT_EQ(landing(y.side[0]->flies[3]), "巨门卯兄弟");
    EXPECT_EQ(landing(y.side[1]->flies[3]), "巨门午福德");
    EXPECT_EQ(landing(y.side[1]->flies[0]), "太阴辰命宫");
    EXPECT_FALSE(y.side[0]->ji_in_ming);
    // A year is marked exactly when both 命宫 hold the year's star.
    for (const PairYear& py : p.years) {
        const bool both = py.side[0] && py.side[1];
        for (int k : {0, 3}) {
            const bool expect = both && py.side[0]->flies[k].branch == py.branch &&
                                py.side[1]->flies[k].branch == py.branch;
            EXPECT_EQ(k == 0 ? py.both_lu : py.both_ji, expect) << py.year;
        }
    }
}

TEST(Pair, PersonWithThemself) {
    for (const Chart* c : {&her(), &him()}) {
        const Pairing p = pair_charts(*c, *c, 2000, 2010);
        const auto own = feixing(*c);
        for (int s = 0; s < 2; ++s) {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(p.side[s].overlay[i], i);
            EXPECT_EQ(p.side[s].across, own);
        }
        // One person's 化忌 always meets itself, in each chart.
        ASSERT_EQ(p.mutual.both_ji.size(), 2u);
        for (int chart = 0; chart < 2; ++chart) {
            const PairMeeting& m = p.mutual.both_ji[static_cast<std::size_t>(chart)];
            EXPECT_EQ(m.chart, chart);
            EXPECT_EQ(m.branch, star_branch(*c, SIHUA_TABLE[gan_index(c->four_pillars.year.substr(0, 3))][3]));
        }
        for (const PairYear& y : p.years) {
            ASSERT_TRUE(y.side[0] && y.side[1]);
            EXPECT_EQ(y.side[0]->flies, y.side[1]->flies);
            EXPECT_EQ(y.both_ji, y.side[0]->ji_in_ming);
            EXPECT_EQ(y.both_lu, y.side[0]->lu_in_ming);
        }
    }
    // Her 廉贞 stands on 申: 丙申 (2016) brings its 忌, 甲申 (2004) its 禄,
    // into her 命宫 of that year, so with herself both are marked.
    const Pairing p = pair_charts(her(), her(), 2004, 2016);
    EXPECT_TRUE(p.years.front().both_lu);
    EXPECT_FALSE(p.years.front().both_ji);
    EXPECT_TRUE(p.years.back().both_ji);
    EXPECT_FALSE(p.years.back().both_lu);
    // With him (廉贞 on 巳) neither year is.
    const Pairing q = pair_charts(her(), him(), 2004, 2016);
    EXPECT_FALSE(q.years.front().both_lu);
    EXPECT_FALSE(q.years.back().both_ji);
}

TEST(Pair, FlightsAcrossAreEachChartsOwnLookedUpInTheOther) {
    std::mt19937 rng(20270103);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int n = 0; n < 400; ++n) {
        std::array<Chart, 2> c;
        const bool zhongzhou = pick(0, 3) == 0;
        for (Chart& chart : c) {
            BirthInput in;
            in.solar_datetime = make_datetime(pick(1901, 2090), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59));
            in.gender = pick(0, 1) ? "male" : "female";
            in.config.include_minor_stars = pick(0, 4) != 0;
            if (zhongzhou) in.config.sihua_table = SIHUA_ZHONGZHOU;
            chart = build_chart(in);
        }
        const Pairing p = pair_charts(c[0], c[1], 2020, 2021);
        for (int s = 0; s < 2; ++s) {
            const Chart& self = c[static_cast<std::size_t>(s)];
            const Chart& other = c[static_cast<std::size_t>(1 - s)];
            const auto own = feixing(self);
            const auto theirs = feixing(other);
            for (int i = 0; i < 12; ++i)
                for (int k = 0; k < 4; ++k) {
                    const Flight& got = p.side[s].across[i].flies[k];
                    EXPECT_EQ(got.star, own[i].flies[k].star);
                    // The same star flown by the other's own palaces lands where it stands there.
                    int where = -2;
                    for (const PalaceFlights& f : theirs)
                        for (const Flight& fl : f.flies)
                            if (fl.star == got.star) where = fl.branch;
                    if (where == -2) where = star_branch(other, got.star);
                    ASSERT_EQ(got.branch, where) << n;
                    const int expect_palace = where < 0 ? -1 : other.palace_by_branch(DI_ZHI[where]).index;
                    EXPECT_EQ(got.palace, expect_palace);
                    const std::uint8_t marks = p.side[s].marks[i][k];
                    EXPECT_EQ((marks & LANDS_MING) != 0, got.palace == PALACE_MING);
                    EXPECT_EQ((marks & LANDS_FUQI) != 0, got.palace == PALACE_FUQI);
                    EXPECT_EQ((marks & LANDS_SHEN) != 0, got.branch >= 0 && got.branch == other.shen_index);
                }
        }
    }
}
