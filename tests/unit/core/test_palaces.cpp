#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"

using namespace ziwei::core;

namespace {

int branch(std::string_view z) { return zhi_index(z); }

std::vector<std::string> names_of(const std::array<int, 12>& branches) {
    std::vector<std::string> out;
    for (int b : branches) out.emplace_back(DI_ZHI[b]);
    return out;
}

// The stems of the twelve palaces, in palace order, as the cast lays them
// out: the palace on each branch of palace_branches carries the stem
// palace_stem_index gives that branch.
std::vector<std::string> stems_in_palace_order(int year_gan, int life) {
    std::vector<std::string> out;
    for (int b : palace_branches(life)) out.emplace_back(TIAN_GAN[palace_stem_index(year_gan, b)]);
    return out;
}

}  // namespace

TEST(Palaces, BranchConstantsFollowDiZhi) {
    // The constants serve as indexes into DI_ZHI and the branch arrays, so they must match its
    // order, not merely be distinct.
    const std::array<int, 12> all = {ZI, CHOU, YIN, MAO, CHEN, SI, WU, WEI, SHEN, YOU, XU, HAI};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(all[i], i) << DI_ZHI[i];
}

TEST(Palaces, LifeAndBodyPalaceWorkedExamples) {
    struct Case {
        int month;
        const char* hour;
        const char* life;
        const char* body;
        const char* body_palace;  // name of the palace holding the body palace
    };
    // The rows agree with counting from 寅 (2): life = 2 + (month - 1) - hour and body = 2 + (month
    // - 1) + hour, modulo 12. Month 12 with 亥 (11) gives life 2 (寅) and body 24 -> 0 (子). 子 lies
    // two branches back from 寅, hence palace 2, 夫妻.
    const Case cases[] = {
        {1, "子", "寅", "寅", "命宫"},
        {5, "午", "子", "子", "命宫"},
        {12, "亥", "寅", "子", "夫妻"},
        {8, "卯", "午", "子", "迁移"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + c.hour);
        const int life = ming_gong(c.month, branch(c.hour));
        const int body = shen_gong(c.month, branch(c.hour));
        EXPECT_EQ(DI_ZHI[life], c.life);
        EXPECT_EQ(DI_ZHI[body], c.body);
        const auto map = branch_palace_map(life);
        EXPECT_EQ(PALACE_NAMES[map[body]], c.body_palace);
    }
}

TEST(Palaces, BodyPalaceFollowsTheHourTableForEveryMonth) {
    // Hour branch index -> palace holding the body palace.
    const std::array<const char*, 12> by_hour = {"命宫", "福德", "官禄", "迁移", "财帛", "夫妻",
                                                 "命宫", "福德", "官禄", "迁移", "财帛", "夫妻"};
    for (int m = 1; m <= 12; ++m) {
        for (int h = 0; h < 12; ++h) {
            const int life = ming_gong(m, h);
            const int body = shen_gong(m, h);
            EXPECT_EQ(PALACE_NAMES[branch_palace_map(life)[body]], by_hour[h]) << m << "/" << h;
            // The alternative body method lands on the life palace itself.
            EXPECT_EQ(shen_gong(m, h, ShenGongMethod::reverse), life);
        }
    }
}

TEST(Palaces, AlternativeMethods) {
    EXPECT_EQ(DI_ZHI[ming_gong(1, ZI, MingGongMethod::quicktable)], "亥");
    EXPECT_EQ(DI_ZHI[shen_gong(1, MAO, ShenGongMethod::reverse)], "亥");
    EXPECT_EQ(ming_gong(12, HAI, MingGongMethod::quicktable), mod(12 - 12 - 11, 12));
}

TEST(Palaces, BranchesNamesAndMapFromLifePalaceYin) {
    EXPECT_EQ(palace_branches(YIN), (std::array<int, 12>{2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
    const auto named = palace_names(YIN);
    EXPECT_EQ(named[1], (std::pair<int, std::string>{CHOU, "兄弟"}));
    EXPECT_EQ(named[2], (std::pair<int, std::string>{ZI, "夫妻"}));
    EXPECT_EQ(named[11], (std::pair<int, std::string>{MAO, "父母"}));
    const auto map = branch_palace_map(YIN);
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[0], 2);
    EXPECT_EQ(map[11], 3);
    EXPECT_EQ(map[3], 11);
}

TEST(Palaces, MapIsTheInverseOfBranchesForEveryLifePalace) {
    for (int life = 0; life < 12; ++life) {
        const auto branches = palace_branches(life);
        const auto map = branch_palace_map(life);
        const auto named = palace_names(life);
        std::set<int> seen(branches.begin(), branches.end());
        // Twelve distinct branches mean none is used twice; otherwise the inverse map could not
        // give each palace back.
        EXPECT_EQ(seen.size(), 12u);
        EXPECT_EQ(branches[0], life);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(map[branches[i]], i);
            EXPECT_EQ(named[i].first, branches[i]);
            EXPECT_EQ(named[i].second, PALACE_NAMES[i]);
        }
    }
}

TEST(Palaces, StemsByFiveTigers) {
    const std::vector<std::string> expected = {"丙", "丁", "丙", "乙", "甲", "癸", "壬", "辛", "庚", "己", "戊", "丁"};
    EXPECT_EQ(stems_in_palace_order(gan_index("甲"), YIN), expected);
    EXPECT_EQ(names_of(palace_branches(YIN)),
              (std::vector<std::string>{"寅", "丑", "子", "亥", "戌", "酉", "申", "未", "午", "巳", "辰", "卯"}));
    // "子" and "丑" repeat the stems of "寅" and "卯" for every year stem.
    for (int g = 0; g < 10; ++g) {
        // Life palace on 子: palace 0 on 子, 11 on 丑, 10 on 寅, 9 on 卯.
        const auto stems = stems_in_palace_order(g, ZI);
        EXPECT_EQ(stems[10], TIAN_GAN[(2 * (g % 5) + 2) % 10]) << TIAN_GAN[g];  // five tigers
        EXPECT_EQ(stems[0], stems[10]);
        EXPECT_EQ(stems[11], stems[9]);
        EXPECT_EQ(stems[9], TIAN_GAN[(2 * (g % 5) + 3) % 10]) << TIAN_GAN[g];
        EXPECT_EQ(palace_stem_index(g, CHOU), palace_stem_index(g, MAO));
    }
}

TEST(Palaces, LifePalacePairAndBureau) {
    const int jia = gan_index("甲");
    const int bing = gan_index("丙");
    EXPECT_EQ(TIAN_GAN[palace_stem_index(jia, YIN)], "丙");  // 甲 year, life palace 丙寅
    EXPECT_EQ(five_element_ju_index(bing, YIN), 6);
    EXPECT_EQ(ju_name(6), "火六局");
    EXPECT_EQ(five_element_ju_index(jia, ZI), 4);
    // The cast uses the life palace's own stem, not the year stem.
    EXPECT_EQ(TIAN_GAN[palace_stem_index(jia, ZI)], "丙");  // life palace 丙子
    // 甲 with 子 gave 4 above, while the palace's own stem 丙 gives 2: passing the year stem by
    // mistake changes the bureau without raising an error.
    EXPECT_EQ(five_element_ju_index(bing, ZI), 2);
}

TEST(Palaces, BureauTableByYearStemAndLifeBranch) {
    // Rows: year stems 甲/己, 乙/庚, 丙/辛, 丁/壬, 戊/癸; columns 子 ... 亥.
    const int table[5][12] = {
        {2, 2, 6, 6, 3, 3, 5, 5, 4, 4, 6, 6}, {6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 5, 5},
        {5, 5, 3, 3, 2, 2, 4, 4, 6, 6, 3, 3}, {3, 3, 4, 4, 6, 6, 2, 2, 5, 5, 4, 4},
        {4, 4, 2, 2, 5, 5, 6, 6, 3, 3, 2, 2},
    };
    for (int g = 0; g < 10; ++g) {
        for (int b = 0; b < 12; ++b) {
            EXPECT_EQ(five_element_ju_index(palace_stem_index(g, b), b), table[g % 5][b]) << TIAN_GAN[g] << DI_ZHI[b];
        }
    }
}

TEST(Palaces, BureauNames) {
    const std::pair<int, const char*> names[] = {
        {2, "水二局"}, {3, "木三局"}, {4, "金四局"}, {5, "土五局"}, {6, "火六局"}};
    for (const auto& [ju, name] : names) EXPECT_EQ(ju_name(ju), name);
    // Values on both sides of 2 to 6 fail, and -4 is not read as 4.
    for (int bad : {0, 1, 7, -4}) EXPECT_THROW(ju_name(bad), ziwei::LookupError) << bad;
}

TEST(Palaces, BadStemsAndPairsFailWithLookupErrors) {
    // Not a stem ("子", "", "X" have no stem index).
    for (int bad : {gan_index("子"), gan_index(""), gan_index("X"), 10})
        EXPECT_THROW(palace_stem_index(bad, 0), ziwei::LookupError) << bad;
    EXPECT_THROW(five_element_ju_index(0, 1), ziwei::LookupError);  // 甲丑 is no pair
    // Here the stem, and in the next check the branch, is one past its last index; both must be
    // rejected, not wrapped round.
    EXPECT_THROW(five_element_ju_index(10, 0), ziwei::LookupError);
    EXPECT_THROW(five_element_ju_index(0, 12), ziwei::LookupError);
    try {
        five_element_ju_index(0, 1);
        FAIL() << "no error";
    } catch (const ziwei::LookupError& e) {
        EXPECT_NE(std::string(e.what()).find("甲丑"), std::string::npos);
    }
}
