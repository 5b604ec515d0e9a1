#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/feixing.hpp"
#include "core/sihua.hpp"
#include "unit/core/chart_reading.hpp"

using namespace ziwei::core;
using core_test::star_branch;

namespace {

Chart cast(int y, int mo, int d, int h, int mi, const char* gender, bool minor_stars = true) {
    BirthInput in;
    in.solar_datetime = make_datetime(y, mo, d, h, mi);
    in.gender = gender;
    in.config.include_minor_stars = minor_stars;
    return build_chart(in);
}

std::string zhi(int b) { return b < 0 ? "" : std::string(DI_ZHI[b]); }

const PalaceFlights& of(const std::array<PalaceFlights, 12>& all, std::string_view palace) {
    for (const auto& f : all)
        if (PALACE_NAMES[f.palace] == palace) return f;
    throw std::logic_error("no such palace");
}

// "star branch" of 禄 权 科 忌, blank-separated.
std::string landings(const PalaceFlights& f) {
    std::string out;
    for (const Flight& fl : f.flies) out += (out.empty() ? "" : " ") + std::string(fl.star) + zhi(fl.branch);
    return out;
}

}  // namespace

TEST(Feixing, WorkedExample) {
    // Female, 1990-06-04 04:55 at 120°E: 命宫 on 辰, year stem 庚.
    const Chart chart = cast(1990, 6, 4, 4, 55, "female");
    const auto all = feixing(chart);

    const PalaceFlights& fuqi = of(all, "夫妻");
    EXPECT_EQ(zhi(fuqi.branch), "寅");
    EXPECT_EQ(TIAN_GAN[fuqi.stem], "戊");
    EXPECT_EQ(landings(fuqi), "贪狼寅 太阴丑 右弼午 天机卯");
    EXPECT_EQ(fuqi.self, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(zhi(fuqi.chong), "酉");
    EXPECT_EQ(PALACE_NAMES[fuqi.flies[3].palace], "兄弟");  // 卯 is 兄弟 next to 命宫 on 辰

    const PalaceFlights& guanlu = of(all, "官禄");
    EXPECT_EQ(zhi(guanlu.branch), "申");
    EXPECT_EQ(TIAN_GAN[guanlu.stem], "甲");
    EXPECT_EQ(guanlu.flies[0].star, "廉贞");
    EXPECT_TRUE(guanlu.self[0]);

    const PalaceFlights& jie = of(all, "疾厄");
    EXPECT_EQ(zhi(jie.branch), "亥");
    EXPECT_EQ(TIAN_GAN[jie.stem], "丁");
    EXPECT_EQ(jie.flies[1].star, "天同");
    EXPECT_TRUE(jie.self[1]);

    const PalaceFlights& ming = all[0];
    EXPECT_EQ(PALACE_NAMES[ming.palace], "命宫");
    EXPECT_EQ(zhi(ming.branch), "辰");
    EXPECT_EQ(TIAN_GAN[ming.stem], "庚");
    EXPECT_EQ(landings(ming), "太阳丑 武曲子 太阴丑 天同亥");
    EXPECT_EQ(ming.self, (std::array<bool, 4>{}));
    EXPECT_EQ(zhi(ming.chong), "巳");
}

TEST(Feixing, InvariantsOverManyBirths) {
    int self_marks = 0;
    for (int i = 0; i < 3000; ++i) {
        const Chart chart = cast(1900 + (i * 37) % 200, 1 + (i * 5) % 12, 1 + (i * 11) % 28, (i * 7) % 24,
                                 (i * 13) % 60, i % 2 ? "male" : "female");
        const auto all = feixing(chart);
        for (int p = 0; p < 12; ++p) {
            const PalaceFlights& f = all[p];
            const Palace& palace = chart.palaces[p];
            ASSERT_EQ(f.palace, p);
            ASSERT_EQ(DI_ZHI[f.branch], palace.branch);
            ASSERT_EQ(TIAN_GAN[f.stem], palace.stem);
            const auto row = birth_year_sihua(palace.stem);
            for (int k = 0; k < 4; ++k) {
                const Flight& fl = f.flies[k];
                // The palace stem transforms this star with this mark …
                EXPECT_EQ(row.at(std::string(fl.star)), SIHUA_ORDER[k]);
                // … and the flight lands where the star stands.
                ASSERT_GE(fl.branch, 0) << fl.star;
                EXPECT_EQ(fl.branch, star_branch(chart, fl.star));
                EXPECT_EQ(DI_ZHI[fl.branch], chart.palaces[fl.palace].branch);
                // Self-transformed exactly when it lands in its own palace.
                EXPECT_EQ(f.self[k], fl.palace == p);
                self_marks += f.self[k];
            }
            EXPECT_EQ(f.chong, mod(f.flies[3].branch + 6, 12));
        }
    }
    EXPECT_GT(self_marks, 0);
}

TEST(Feixing, StarsMissingFromTheChartLandNowhere) {
    // Without minor stars 文昌, 文曲, 左辅 and 右弼 are not on the chart.
    const Chart chart = cast(1990, 6, 4, 4, 55, "female", false);
    const auto all = feixing(chart);
    const PalaceFlights& fuqi = all[2];  // stem 戊: 科 falls on 右弼
    EXPECT_EQ(fuqi.flies[2].star, "右弼");
    EXPECT_EQ(fuqi.flies[2].branch, -1);
    EXPECT_EQ(fuqi.flies[2].palace, -1);
    EXPECT_FALSE(fuqi.self[2]);
    EXPECT_EQ(zhi(fuqi.flies[0].branch), "寅");  // the major stars still land
}

// A layer's 命宫 flies from the layer's stem, every other palace as natal. The
// year 2025 (乙巳) of the worked example has its 命宫 on 巳 (父母, natal stem
// 辛): 乙 turns 天机 禄 on 卯, 天梁 权 on 巳 itself, 紫微 科 on 辰 and 太阴 忌
// on 丑, which strikes 未.
TEST(Feixing, ALayerStemFliesFromOnePalace) {
    const Chart chart = cast(1990, 6, 4, 4, 55, "female");
    const auto natal = feixing(chart);
    const auto year = feixing(chart, StemOverride{zhi_index("巳"), gan_index("乙")});
    for (int p = 0; p < 12; ++p) {
        if (zhi(natal[p].branch) != "巳") {
            EXPECT_EQ(year[p], natal[p]) << PALACE_NAMES[p];
            continue;
        }
        const PalaceFlights& f = year[p];
        EXPECT_EQ(PALACE_NAMES[f.palace], "父母");
        EXPECT_EQ(TIAN_GAN[natal[p].stem], "辛");
        EXPECT_EQ(TIAN_GAN[f.stem], "乙");
        EXPECT_EQ(landings(f), "天机卯 天梁巳 紫微辰 太阴丑");
        EXPECT_EQ(f.self, (std::array<bool, 4>{false, true, false, false}));
        EXPECT_EQ(zhi(f.chong), "未");
        EXPECT_EQ(PALACE_NAMES[f.flies[0].palace], "兄弟");
    }

    // A palace given its own natal stem flies as before: the decade layer's case.
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(feixing(chart, StemOverride{natal[p].branch, natal[p].stem}), natal) << PALACE_NAMES[p];

    for (const StemOverride bad : {StemOverride{12, 0}, StemOverride{-1, 0}, StemOverride{0, 10}, StemOverride{0, -1}})
        EXPECT_THROW(feixing(chart, bad), ziwei::LookupError) << bad.branch << " " << bad.stem;
}
