/*
 * Checks how the fourteen major stars are placed, as a chain: bureau and lunar day give the branch
 * of 紫微, that branch gives 天府, and the two together give the other stars. The first step is
 * compared with a written table and with a separate counting method. The later steps are checked
 * with whole boards for two starting branches and with fixed distances for twelve.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/constants.hpp"
#include "core/stars/major.hpp"
#include "core/ziwei_tianfu.hpp"

using namespace ziwei::core;
using ziwei::core::stars::major_star_branches;
using ziwei::core::stars::MAJOR_STARS;

namespace {

int branch(std::string_view z) { return zhi_index(z); }

// Zi Wei's branch by lunar day (rows 1-30) and bureau (columns 2, 3, 4, 5, 6).
const char* const ZIWEI_BY_DAY[30][5] = {
    {"丑", "辰", "亥", "午", "酉"}, {"寅", "丑", "辰", "亥", "午"}, {"寅", "寅", "丑", "辰", "亥"},
    {"卯", "巳", "寅", "丑", "辰"}, {"卯", "寅", "子", "寅", "丑"}, {"辰", "卯", "巳", "未", "寅"},
    {"辰", "午", "寅", "子", "戌"}, {"巳", "卯", "卯", "巳", "未"}, {"巳", "辰", "丑", "寅", "子"},
    {"午", "未", "午", "卯", "巳"}, {"午", "辰", "卯", "申", "寅"}, {"未", "巳", "辰", "丑", "卯"},
    {"未", "申", "寅", "午", "亥"}, {"申", "巳", "未", "卯", "申"}, {"申", "午", "辰", "辰", "丑"},
    {"酉", "酉", "巳", "酉", "午"}, {"酉", "午", "卯", "寅", "卯"}, {"戌", "未", "申", "未", "辰"},
    {"戌", "戌", "巳", "辰", "子"}, {"亥", "未", "午", "巳", "酉"}, {"亥", "申", "辰", "戌", "寅"},
    {"子", "亥", "酉", "卯", "未"}, {"子", "申", "午", "申", "辰"}, {"丑", "酉", "未", "巳", "巳"},
    {"丑", "子", "巳", "午", "丑"}, {"寅", "酉", "戌", "亥", "戌"}, {"寅", "戌", "未", "辰", "卯"},
    {"卯", "丑", "申", "酉", "申"}, {"卯", "戌", "午", "午", "巳"}, {"辰", "亥", "亥", "未", "午"},
};

// Branch -> the major stars standing there, in MAJOR_STARS order.
using Board = std::map<std::string, std::vector<std::string>>;

// Branch at[i] belongs to MAJOR_STARS[i], so the two must keep the same order. A branch with no
// star gets no key, and comparing boards therefore also checks which branches are empty.
Board board_of(int zw, int tf) {
    Board out;
    const auto at = major_star_branches(zw, tf);
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i) out[std::string(DI_ZHI[at[i]])].emplace_back(MAJOR_STARS[i]);
    return out;
}

// Where a star stands among the branches major_star_branches gives.
int where(const std::array<int, 14>& at, std::string_view name) {
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i)
        if (MAJOR_STARS[i] == name) return at[i];
    // The failure is recorded and -1 returned, which cannot equal a branch index in the calling
    // check.
    ADD_FAILURE() << "not a major star: " << name;
    return -1;
}

}  // namespace

TEST(ZiWei, WorkedExamples) {
    EXPECT_EQ(ziwei_index(6, 5), 1);
    EXPECT_EQ(ziwei_index(2, 1), 1);
    EXPECT_EQ(ziwei_index(4, 5), 0);
    EXPECT_EQ(ziwei_index(3, 30), 11);
    EXPECT_EQ(ziwei_index(6, 30), 6);
}

TEST(ZiWei, FullTableForEveryBureauAndDay) {
    for (int ju = 2; ju <= 6; ++ju) {
        for (int d = 1; d <= 30; ++d)
            EXPECT_EQ(DI_ZHI[ziwei_index(ju, d)], ZIWEI_BY_DAY[d - 1][ju - 2]) << "bureau " << ju << " day " << d;
    }
}

TEST(ZiWei, CustomaryCountingGivesTheSameBranches) {
    // Count q = ceil(d / k) palaces from 寅 (寅 itself first), then move
    // x = q*k - d palaces: forward when x is even, backward when odd.
    for (int k = 2; k <= 6; ++k) {
        for (int d = 1; d <= 30; ++d) {
            // Adding k - 1 before the integer division rounds up: day 5 in bureau 4 gives 8 / 4 =
            // 2.
            const int q = (d + k - 1) / k;
            const int x = q * k - d;
            // The 2 is 寅, and the - 1 is there because 寅 itself counts as the first palace. Day 1
            // in bureau 6 has q = 1 and x = 5, so 2 - 5 = -3, which mod turns into 9, 酉.
            const int at = mod(2 + q - 1 + (x % 2 == 0 ? x : -x), 12);
            EXPECT_EQ(ziwei_index(k, d), at) << k << "/" << d;
        }
    }
}

TEST(ZiWei, BureauOutsideTheTableFails) {
    for (int bad : {0, 1, 7, 8}) EXPECT_THROW(ziwei_index(bad, 1), ziwei::LookupError) << bad;
}

// The two indices add up to 4 modulo 12. 寅 (2 + 2 = 4) and 申 (8 + 8 = 16) are therefore the
// branches where both stars stand together.
TEST(TianFu, MirrorsZiWeiAcrossYinShen) {
    EXPECT_EQ(tianfu_index(0), 4);
    EXPECT_EQ(tianfu_index(2), 2);
    EXPECT_EQ(tianfu_index(6), 10);
    EXPECT_EQ(tianfu_index(11), 5);
    const char* const mirror[12] = {"辰", "卯", "寅", "丑", "子", "亥", "戌", "酉", "申", "未", "午", "巳"};
    for (int zw = 0; zw < 12; ++zw) {
        EXPECT_EQ(DI_ZHI[tianfu_index(zw)], mirror[zw]) << DI_ZHI[zw];
        EXPECT_EQ(mod(zw + tianfu_index(zw), 12), 4);
    }
}

// 丑 and 卯 are left out because no major star stands there with 紫微 on 子.
TEST(MajorStars, ZiWeiOnZi) {
    const Board expected = {
        {"子", {"紫微"}},         {"亥", {"天机"}},         {"酉", {"太阳", "天梁"}}, {"申", {"武曲", "天相"}},
        {"未", {"天同", "巨门"}}, {"辰", {"廉贞", "天府"}}, {"巳", {"太阴"}},         {"午", {"贪狼"}},
        {"戌", {"七杀"}},         {"寅", {"破军"}},
    };
    EXPECT_EQ(board_of(branch("子"), tianfu_index(branch("子"))), expected);
}

// 紫微 and 天府 share 寅 here, and the fourteen stars leave no branch empty.
TEST(MajorStars, ZiWeiOnYin) {
    const Board expected = {
        {"寅", {"紫微", "天府"}}, {"丑", {"天机"}},         {"亥", {"太阳"}}, {"戌", {"武曲"}},
        {"酉", {"天同"}},         {"午", {"廉贞", "天相"}}, {"卯", {"太阴"}}, {"辰", {"贪狼"}},
        {"巳", {"巨门"}},         {"未", {"天梁"}},         {"申", {"七杀"}}, {"子", {"破军"}},
    };
    EXPECT_EQ(board_of(branch("寅"), tianfu_index(branch("寅"))), expected);
}

// 廉贞 counts back from 紫微 and 破军 forward from 天府. With 紫微 on 子, 廉贞 is at -8, or 4, and 破军 at 4 + 10
// = 14, or 2.
TEST(MajorStars, EveryPlacementCountsFromZiWeiAndTianFu) {
    for (int zw = 0; zw < 12; ++zw) {
        const int tf = tianfu_index(zw);
        const auto at = major_star_branches(zw, tf);
        for (int b : at) {
            EXPECT_GE(b, 0);
            EXPECT_LT(b, 12);
        }
        EXPECT_EQ(where(at, "紫微"), zw);
        EXPECT_EQ(where(at, "天府"), tf);
        EXPECT_EQ(where(at, "廉贞"), mod(zw - 8, 12));
        EXPECT_EQ(where(at, "破军"), mod(tf + 10, 12));
    }
}
