/*
 * Checks three calculations that turn an age into a place on the chart: the ten-year periods
 * spread over twelve palaces, the branch of a given year of life, and the palace reached by a
 * twelve-year count. Period results are indexed by palace and carry their own sequence number, so
 * they are put in time order before being compared. The yearly and twelve-year counts step along
 * branches first and reach a palace only through a branch-to-palace map, here one with the life
 * palace on 寅.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/luck.hpp"
#include "core/palaces.hpp"

using namespace ziwei::core;

namespace {

// Palace names in decade order, with the first age of each decade.
std::vector<std::pair<std::string, int>> by_sequence(const DaxianResult& r) {
    std::vector<std::pair<std::string, int>> out(12);
    for (int i = 0; i < 12; ++i) {
        const auto& p = r.periods[i];
        // seq counts from 1, so it must lie in 1 to 12 to name a slot. If two palaces shared a
        // number, one slot would keep its empty name and age 0, and the comparison would fail.
        out[p.seq - 1] = {std::string(PALACE_NAMES[i]), p.start_age};
    }
    return out;
}

// Life palace on 寅 for the yearly and minor-limit examples.
const BranchMap YIN_MAP = branch_palace_map(YIN);

std::string palace_name(int palace_index) { return std::string(PALACE_NAMES[palace_index]); }

}  // namespace

// The direction is forward when "male" and a yang stem are both true or both false. Only the exact
// text "male" counts as male, and a stem that is not yang counts as yin: "Male" with 戊 is false
// and true, so backward, while "female" with an empty stem is false twice, so forward.
TEST(Daxian, DirectionByStemPolarityAndGender) {
    struct Case {
        const char* gender;
        const char* stem;
        const char* direction;
    };
    const Case cases[] = {
        {"male", "甲", "顺"}, {"male", "乙", "逆"}, {"female", "甲", "逆"}, {"female", "乙", "顺"},
        {"male", "壬", "顺"}, {"male", "癸", "逆"}, {"", "丙", "逆"},       {"Male", "戊", "逆"},
        {"女", "辛", "顺"},   {"male", "X", "逆"},  {"female", "", "顺"},   {"male", "子", "逆"},
    };
    for (const auto& c : cases) EXPECT_EQ(daxian_direction(c.gender, c.stem), c.direction) << c.gender << "/" << c.stem;
}

TEST(Daxian, ForwardFromAgeFour) {
    const auto r = daxian_periods(4, "male", "甲");
    EXPECT_EQ(r.direction, "顺");
    EXPECT_EQ(r.start_age, 4);
    const std::vector<std::pair<std::string, int>> expected = {
        {"命宫", 4},  {"父母", 14}, {"福德", 24}, {"田宅", 34}, {"官禄", 44},  {"仆役", 54},
        {"迁移", 64}, {"疾厄", 74}, {"财帛", 84}, {"子女", 94}, {"夫妻", 104}, {"兄弟", 114}};
    EXPECT_EQ(by_sequence(r), expected);
    // In the example chart (life palace on 寅) the forward order climbs the branches.
    const auto branches = palace_branches(YIN);
    std::vector<std::string> climbed(12);
    // Palace i lies i branches back from the life palace, so 父母 at index 11 is on 卯, one past 寅.
    // Forward order therefore runs down the palace indices while it climbs the branches.
    for (int i = 0; i < 12; ++i) climbed[r.periods[i].seq - 1] = std::string(DI_ZHI[branches[i]]);
    EXPECT_EQ(climbed,
              (std::vector<std::string>{"寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥", "子", "丑"}));
}

TEST(Daxian, BackwardFromAgeFour) {
    const auto r = daxian_periods(4, "female", "甲");
    EXPECT_EQ(r.direction, "逆");
    const std::vector<std::pair<std::string, int>> expected = {
        {"命宫", 4},  {"兄弟", 14}, {"夫妻", 24}, {"子女", 34}, {"财帛", 44},  {"疾厄", 54},
        {"迁移", 64}, {"仆役", 74}, {"官禄", 84}, {"田宅", 94}, {"福德", 104}, {"父母", 114}};
    EXPECT_EQ(by_sequence(r), expected);
}

// A period holds its sequence number, first age and last age. The twelfth starts 110 years after
// the first: bureau 2 gives 112 to 121 and bureau 6 gives 116 to 125.
TEST(Daxian, YinStemsAndOtherBureaus) {
    const auto fwd = daxian_periods(2, "", "乙");
    EXPECT_EQ(fwd.direction, "顺");
    EXPECT_EQ(fwd.start_age, 2);
    EXPECT_EQ(fwd.periods[0], (DaxianPeriod{1, 2, 11}));
    EXPECT_EQ(fwd.periods[PALACE_FUMU], (DaxianPeriod{2, 12, 21}));
    EXPECT_EQ(fwd.periods[PALACE_XIONGDI], (DaxianPeriod{12, 112, 121}));

    const auto back = daxian_periods(6, "male", "乙");
    EXPECT_EQ(back.direction, "逆");
    EXPECT_EQ(back.periods[0], (DaxianPeriod{1, 6, 15}));
    EXPECT_EQ(back.periods[PALACE_XIONGDI], (DaxianPeriod{2, 16, 25}));
    EXPECT_EQ(back.periods[PALACE_FUMU], (DaxianPeriod{12, 116, 125}));

    // A bureau without a start-age entry starts at its own number.
    EXPECT_EQ(daxian_periods(7, "male", "甲").start_age, 7);
}

TEST(Daxian, PeriodsCoverOneHundredTwentyYearsWithoutGaps) {
    for (int ju = 2; ju <= 6; ++ju) {
        for (const char* gender : {"male", "female"}) {
            for (int g = 0; g < 10; ++g) {
                const auto r = daxian_periods(ju, gender, TIAN_GAN[g]);
                const bool forward = r.direction == "顺";
                // Thirteen slots let seq index directly, leaving slot 0 unused; -1 marks a number
                // not yet seen.
                std::vector<int> start_by_seq(13, -1);
                for (int i = 0; i < 12; ++i) {
                    const auto& p = r.periods[i];
                    // The two range assertions must come before the lookup, since they stop the
                    // test before a bad seq can index the vector.
                    ASSERT_GE(p.seq, 1);
                    ASSERT_LE(p.seq, 12);
                    EXPECT_EQ(start_by_seq[p.seq], -1) << "seq used twice";
                    start_by_seq[p.seq] = p.start_age;
                    EXPECT_EQ(p.end_age, p.start_age + 9);
                    // Closed form on palace indices.
                    EXPECT_EQ(p.seq, forward ? (i == 0 ? 1 : 13 - i) : i + 1);
                }
                EXPECT_EQ(start_by_seq[1], ju);
                // Starts ten years apart, with each end nine years after its start, leave no gap
                // or overlap between periods.
                for (int s = 2; s <= 12; ++s) EXPECT_EQ(start_by_seq[s], start_by_seq[s - 1] + 10);
            }
        }
    }
}

// Age 1 stands on the birth branch and each further year moves one branch forward. Ages below 1
// count as 1: without that, age 0 would fall on 亥 instead of 子.
TEST(Liunian, YearlyPalaceFollowsTheYearBranch) {
    struct Case {
        int age;
        const char* branch;
        const char* palace;
    };
    const Case cases[] = {{1, "子", "夫妻"},  {3, "寅", "命宫"}, {5, "辰", "福德"},
                          {13, "子", "夫妻"}, {0, "子", "夫妻"}, {-4, "子", "夫妻"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DI_ZHI[liunian_branch_index(c.age, ZI)], c.branch) << c.age;
        // The yearly life palace is the natal palace on the year's branch.
        EXPECT_EQ(palace_name(YIN_MAP[zhi_index(c.branch)]), c.palace) << c.age;
    }
    // Starting on 亥 (11), age 2 steps to 12, which wraps to 子 (0).
    EXPECT_EQ(liunian_branch_index(2, HAI), ZI);
}

// The start depends on the year branch modulo 4, so 子, 辰 and 申 share 戌. Indices outside 0 to 11
// give 5, which is 巳, rather than being wrapped.
TEST(Xiaoxian, StartBranchByYearTriad) {
    const char* const start[12] = {"戌", "未", "辰", "丑", "戌", "未", "辰", "丑", "戌", "未", "辰", "丑"};
    for (int y = 0; y < 12; ++y) EXPECT_EQ(DI_ZHI[xiaoxian_start_branch_index(y)], start[y]) << DI_ZHI[y];
    EXPECT_EQ(xiaoxian_start_branch_index(12), 5);
    EXPECT_EQ(xiaoxian_start_branch_index(-1), 5);
}

// Male counts forward on the branches and any other gender text used here counts backward. For a 子
// year both start on 戌, the 财帛 palace; male then goes to 亥 (子女), female to 酉 (疾厄). The palace
// index moves opposite to the branch, so stepping on palaces directly would swap the directions.
TEST(Xiaoxian, StepsOnBranchesThenMapsToPalaces) {
    struct Case {
        int year_branch;
        const char* gender;
        std::vector<const char*> palaces;  // ages 1, 2, 3
    };
    const Case cases[] = {
        {ZI, "male", {"财帛", "子女", "夫妻"}},
        {ZI, "female", {"财帛", "疾厄", "迁移"}},
        {WU, "male", {"福德", "田宅", "官禄"}},
        {WU, "", {"福德", "父母", "命宫"}},
    };
    for (const auto& c : cases) {
        for (int age = 1; age <= 3; ++age)
            EXPECT_EQ(palace_name(xiaoxian_palace_index(age, c.gender, c.year_branch, YIN_MAP)), c.palaces[age - 1])
                << c.gender << " age " << age;
        // Twelve-year cycle; ages below 1 count as 1.
        EXPECT_EQ(xiaoxian_palace_index(13, c.gender, c.year_branch, YIN_MAP),
                  xiaoxian_palace_index(1, c.gender, c.year_branch, YIN_MAP));
        EXPECT_EQ(xiaoxian_palace_index(-7, c.gender, c.year_branch, YIN_MAP),
                  xiaoxian_palace_index(1, c.gender, c.year_branch, YIN_MAP));
    }
    // An unknown year branch starts on 巳.
    EXPECT_EQ(xiaoxian_palace_index(1, "male", 12, YIN_MAP), YIN_MAP[SI]);
}
