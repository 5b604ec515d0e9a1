// `ziwei-cast --at` and `--flying`: the time layers and the flights under the
// text drawing, or the routes' replies as JSON.
#include <gtest/gtest.h>

#include "app/doc/document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"
#include "core/feixing.hpp"
#include "core/render.hpp"
#include "core/render_layers.hpp"
#include "core/yunxian.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using ziwei::app::ParamMap;

// BIRTH and PARAMS describe one birth in two forms and must be changed together. The literal lines
// expected below depend on it too.
const std::vector<std::string> BIRTH = {"--date", "1990-06-04", "--time", "04:55", "--gender", "female"};
const ParamMap PARAMS = {{"date", {"1990-06-04"}}, {"time", {"04:55"}}, {"gender", {"female"}}};

// Works on a copy of BIRTH, putting the extra options after the birth's own.
std::vector<std::string> with(std::vector<std::string> extra) {
    std::vector<std::string> args = BIRTH;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

TEST(CastLayers, JsonIsTheRoutesReply) {
    // A copy, because the flying half of this test needs PARAMS without a date.
    ParamMap at = PARAMS;
    at["at"] = {"2025-06-01"};
    RunResult luck = run_cast(with({"--format", "json", "--at", "2025-06-01"}));
    ASSERT_EQ(luck.status, 0) << luck.err;
    EXPECT_EQ(luck.out, ziwei::app::to_json_text(ziwei::app::luck_from_params(at)) + "\n");

    RunResult flying = run_cast(with({"--format", "json", "--flying"}));
    ASSERT_EQ(flying.status, 0) << flying.err;
    EXPECT_EQ(flying.out, ziwei::app::to_json_text(ziwei::app::flying_from_params(PARAMS)) + "\n");
}

TEST(CastLayers, TextGoesUnderTheDrawing) {
    const auto chart = ziwei::core::build_chart(ziwei::app::read_chart_params(PARAMS).input);
    const std::string drawing = ziwei::core::render_text(chart);

    RunResult luck = run_cast(with({"--at", "2025-06-01"}));
    ASSERT_EQ(luck.status, 0) << luck.err;
    const std::string layers = ziwei::core::render_yunxian_text(
        ziwei::core::yunxian(chart, *ziwei::app::read_date("2025-06-01")));
    // One empty line separates the drawing from the layers, and the caster closes the output with
    // a single line feed.
    EXPECT_EQ(luck.out, drawing + "\n\n" + layers + "\n");
    // Counting the birth year as one, the age in 2025 is 2025 - 1990 + 1 = 36, which falls in the
    // span 34-43.
    EXPECT_NE(layers.find("大限 34-43岁 己丑  化禄 武曲  化权 贪狼  化科 天梁  化忌 文曲"), std::string::npos)
        << layers;

    RunResult flying = run_cast(with({"--flying"}));
    ASSERT_EQ(flying.status, 0) << flying.err;
    const std::string table = ziwei::core::render_feixing_text(ziwei::core::feixing(chart));
    EXPECT_EQ(flying.out, drawing + "\n\n" + table + "\n");
    // Compares the table's first row, cut at its first line feed. Its 忌 lands in 亥 and its 忌冲 is
    // 巳, the branch six places on: with 子 as 0, (11 + 6) mod 12 is 5.
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "命宫 庚辰  禄 太阳→丑(子女)  权 武曲→子(财帛)  科 太阴→丑(子女)  忌 天同→亥(疾厄)  自化 —  忌冲 巳");
}

TEST(CastLayers, Failures) {
    // The last day of the year before the birth year, so the date is well formed but too early.
    RunResult early = run_cast(with({"--at", "1989-12-31"}));
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.err, "流年日期早于出生年份\n");
    RunResult bad = run_cast(with({"--format", "json", "--at", "2025/06/01"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "流年日期格式不正确：2025/06/01\n");
    // A date and the flights cannot be asked for together: this is a usage error with status 2,
    // while the two bad dates above give status 1.
    RunResult both = run_cast(with({"--at", "2025-06-01", "--flying"}));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("Usage"), std::string::npos);
}

// A clock time adds the hour layer; the 斗君, month and day come with any date.
TEST(CastLayers, MonthDayAndHourLayers) {
    RunResult text = run_cast(with({"--at", "2025-06-01T09:30"}));
    ASSERT_EQ(text.status, 0) << text.err;
    // The last seven lines of the output, written out in full. The leading line feed makes 斗君
    // start a line of its own, and 09:30 falls in the 巳 hour, which runs from 09:00 to 11:00.
    const std::string tail =
        "\n斗君 卯\n"
        "流月 5月 壬午 命宫 未  化禄 天梁  化权 紫微  化科 左辅  化忌 武曲\n"
        "    月魁 卯  月钺 巳  月昌 寅  月曲 子  月禄 亥  月羊 子  月陀 戌  月马 申  月鸾 酉  月喜 卯\n"
        "流日 6日 辛丑 命宫 子  化禄 巨门  化权 太阳  化科 文曲  化忌 文昌\n"
        "    日魁 午  日钺 寅  日昌 子  日曲 寅  日禄 酉  日羊 戌  日陀 申  日马 亥  日鸾 寅  日喜 申\n"
        "流时 巳时 癸巳 命宫 巳  化禄 破军  化权 巨门  化科 太阴  化忌 贪狼\n"
        "    时魁 卯  时钺 巳  时昌 卯  时曲 亥  时禄 子  时羊 丑  时陀 亥  时马 亥  时鸾 戌  时喜 辰\n";
    // Must stop the test on failure: with a shorter output the unsigned subtraction below would
    // wrap around and substr would throw.
    ASSERT_GT(text.out.size(), tail.size());
    EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail) << text.out;

    // A blank between date and time is read like the T and gives the same text.
    RunResult spaced = run_cast(with({"--at", "2025-06-01 09:30"}));
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_EQ(spaced.out, text.out);

    ParamMap at = PARAMS;
    at["at"] = {"2025-06-01T09:30"};
    RunResult json = run_cast(with({"--format", "json", "--at", "2025-06-01T09:30"}));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, ziwei::app::to_json_text(ziwei::app::luck_from_params(at)) + "\n");
    // Here "branch" is 未, the month's 命宫 in the text above, and not the 午 of its own pillar 壬午.
    EXPECT_NE(
        json.out.find("\"doujun\": \"卯\", \"month\": {\"branch\": \"未\", \"stem\": \"壬\", \"ganzhi\": \"壬午\""),
        std::string::npos)
        << json.out;

    RunResult dated = run_cast(with({"--at", "2025-06-01"}));
    ASSERT_EQ(dated.status, 0) << dated.err;
    // Without a clock time there is no hour layer, though the day layer is still drawn.
    EXPECT_EQ(dated.out.find("流时"), std::string::npos);
    EXPECT_NE(dated.out.find("流日 6日 辛丑 命宫 子"), std::string::npos);

    // The date part is good and the hour is not, so the message speaks of the time and quotes the
    // whole value.
    RunResult bad = run_cast(with({"--at", "2025-06-01T25:00"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "流年时间格式不正确：2025-06-01T25:00\n");
}
