#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/extras.hpp"
#include "core/render.hpp"

using namespace ziwei::core;

namespace {

BirthInput birth(int y, int mo, int d, int h, int mi, const char* gender, double longitude = 120.0) {
    BirthInput in;
    in.solar_datetime = make_datetime(y, mo, d, h, mi);
    in.gender = gender;
    in.longitude = longitude;
    return in;
}

int branch(std::string_view text) { return zhi_index(text); }

// Branch on which `name` stands in the ring `member` of the palaces.
int where(const ChartExtras& e, std::string_view PalaceExtras::*member, std::string_view name) {
    for (int b = 0; b < 12; ++b)
        if (e.palaces[static_cast<std::size_t>(b)].*member == name) return b;
    return -1;
}

std::string_view month_branch(std::string_view pillar) { return pillar.substr(3); }

// The rules as a practitioner states them, by groups of branches.
struct Rule {
    const char* branches;
    const char* value;
};
std::string_view rule_for(std::initializer_list<Rule> rules, std::string_view key) {
    for (const Rule& r : rules)
        if (std::string_view(r.branches).find(key) != std::string_view::npos) return r.value;
    return {};
}
const std::initializer_list<Rule> MING_ZHU_RULE = {{"子", "贪狼"},   {"丑亥", "巨门"}, {"寅戌", "禄存"},
                                                   {"卯酉", "文曲"}, {"辰申", "廉贞"}, {"巳未", "武曲"},
                                                   {"午", "破军"}};
const std::initializer_list<Rule> SHEN_ZHU_RULE = {{"子午", "火星"}, {"丑未", "天相"}, {"寅申", "天梁"},
                                                   {"卯酉", "天同"}, {"辰戌", "文昌"}, {"巳亥", "天机"}};
const std::initializer_list<Rule> JIANG_XING_RULE = {
    {"申子辰", "子"}, {"亥卯未", "卯"}, {"寅午戌", "午"}, {"巳酉丑", "酉"}};
// 长生 by bureau.
const std::initializer_list<Rule> CHANG_SHENG_RULE = {
    {"水二局土五局", "申"}, {"木三局", "亥"}, {"金四局", "巳"}, {"火六局", "寅"}};

const std::array<const char*, 12> JIE = {"立春", "惊蛰", "清明", "立夏", "芒种", "小暑",
                                         "立秋", "白露", "寒露", "立冬", "大雪", "小寒"};

}  // namespace

TEST(Extras, FirstWorkedExample) {
    const Chart c = build_chart(birth(1990, 6, 4, 4, 55, "female"));
    ASSERT_EQ(c.four_pillars.year, "庚午");
    ASSERT_EQ(c.ju_name(), "金四局");
    ASSERT_EQ(c.daxian_direction, "逆");
    const ChartExtras e = chart_extras(c);
    EXPECT_EQ(where(e, &PalaceExtras::changsheng, "长生"), branch("巳"));
    EXPECT_EQ(where(e, &PalaceExtras::changsheng, "临官"), branch("寅"));
    EXPECT_EQ(where(e, &PalaceExtras::boshi, "博士"), branch("申"));
    EXPECT_EQ(where(e, &PalaceExtras::suiqian, "岁建"), branch("午"));
    EXPECT_EQ(where(e, &PalaceExtras::suiqian, "白虎"), branch("寅"));
    EXPECT_EQ(where(e, &PalaceExtras::jiangqian, "将星"), branch("午"));
    EXPECT_EQ(where(e, &PalaceExtras::jiangqian, "指背"), branch("寅"));
    EXPECT_EQ(e.ming_zhu, "廉贞");
    EXPECT_EQ(e.shen_zhu, "火星");
    EXPECT_EQ(e.laiyin, branch("辰"));
    EXPECT_EQ(e.shengxiao, "马");
    EXPECT_EQ(e.nayin, "路旁土");
    EXPECT_EQ((std::vector<std::string_view>(e.bazi.begin(), e.bazi.end())),
              (std::vector<std::string_view>{"庚午", "辛巳", "庚子", "戊寅"}));
    EXPECT_EQ(c.four_pillars.month, "壬午");  // the lunar month the chart counts
    EXPECT_FALSE(e.year.has_value());
}

TEST(Extras, SecondWorkedExampleBeforeLichun) {
    const Chart c = build_chart(birth(1984, 2, 2, 23, 30, "male", 116.4));
    EXPECT_EQ(c.four_pillars.year, "甲子");
    EXPECT_EQ(c.four_pillars.month, "丙寅");
    const ChartExtras e = chart_extras(c);
    EXPECT_EQ(e.bazi[0], "癸亥");
    EXPECT_EQ(e.bazi[1], "乙丑");
    EXPECT_EQ(e.bazi[2], c.four_pillars.day);
    EXPECT_EQ(e.bazi[3], c.four_pillars.hour);
    // The rings follow the chart's own year pillar, 甲子.
    EXPECT_EQ(where(e, &PalaceExtras::suiqian, "岁建"), branch("子"));
    EXPECT_EQ(e.shengxiao, "鼠");
    EXPECT_EQ(e.nayin, "海中金");
}

TEST(Extras, YearRingsForAYearBranch) {
    const Chart c = build_chart(birth(1990, 6, 4, 4, 55, "female"));
    const ChartExtras e = chart_extras(c, branch("巳"));  // 2025, 乙巳
    ASSERT_TRUE(e.year.has_value());
    EXPECT_EQ(e.year->branch, branch("巳"));
    auto at = [](const std::array<std::string_view, 12>& ring, std::string_view name) {
        for (int b = 0; b < 12; ++b)
            if (ring[static_cast<std::size_t>(b)] == name) return b;
        return -1;
    };
    EXPECT_EQ(at(e.year->suiqian, "岁建"), branch("巳"));
    EXPECT_EQ(at(e.year->suiqian, "天德"), branch("寅"));
    EXPECT_EQ(at(e.year->jiangqian, "将星"), branch("酉"));
    EXPECT_EQ(at(e.year->jiangqian, "劫煞"), branch("寅"));
    // The natal rings stay the birth year's.
    EXPECT_EQ(where(e, &PalaceExtras::suiqian, "岁建"), branch("午"));
    EXPECT_THROW(chart_extras(c, 12), ziwei::LookupError);
}

// Two minutes either side of each 节, at the moments the engine gives them:
// before, the month of the term before and (for 小寒 and 立春) the year
// before; from the term on, its own month, and the new year from 立春.
TEST(Extras, BaziAroundTheJie) {
    using std::chrono::microseconds;
    using std::chrono::minutes;
    for (int year : {1900, 1984, 2024, 2033, 2100}) {
        for (int k = 0; k < 12; ++k) {
            const LocalDateTime t = solar_term_datetime(year, JIE[static_cast<std::size_t>(k)]);
            const int here = (k + 2) % 12;
            const int before = (k + 1) % 12;
            // Terms of January (小寒) and of February before 立春 belong to the year before.
            const int year_after = k == 11 ? year - 1 : year;
            const int year_before = (k == 0 || k == 11) ? year - 1 : year;
            struct Probe {
                LocalDateTime moment;
                int branch;
                int year;
            };
            for (const Probe& p : {Probe{t - minutes{2}, before, year_before}, Probe{t + minutes{2}, here, year_after},
                                   Probe{t - microseconds{1}, before, year_before}, Probe{t, here, year_after}}) {
                const auto bazi = solar_term_pillars(p.moment, "甲子", "丙寅");
                const std::string where_ = std::string(JIE[static_cast<std::size_t>(k)]) + " " + std::to_string(year) +
                                           " at " + format_minutes(p.moment);
                EXPECT_EQ(bazi[0], year_ganzhi(p.year)) << where_;
                EXPECT_EQ(month_branch(bazi[1]), DI_ZHI[static_cast<std::size_t>(p.branch)]) << where_;
                EXPECT_EQ(bazi[1], month_ganzhi(bazi[0].substr(0, 3), (p.branch + 10) % 12 + 1)) << where_;
                EXPECT_EQ(bazi[2], "甲子");
                EXPECT_EQ(bazi[3], "丙寅");
            }
        }
    }
}

// A chart cast under the 立春 year boundary, at the very moment of 立春 and
// just before it, has the 八字's year pillar.
TEST(Extras, BaziYearIsTheLichunBoundarys) {
    for (int year : {1950, 1984, 2021}) {
        const LocalDateTime t = solar_term_datetime(year, "立春");
        for (const LocalDateTime moment : {t, t - std::chrono::seconds{1}, t + std::chrono::minutes{1}}) {
            BirthInput in;
            in.solar_datetime = moment;
            in.true_solar_correction = false;
            in.config.year_boundary = YearBoundary::lichun;
            const Chart c = build_chart(in);
            ASSERT_EQ(c.solar_time, moment);
            const ChartExtras e = chart_extras(c);
            EXPECT_EQ(e.bazi[0], c.four_pillars.year) << format_minutes(moment);
            // The rings follow that chart's year.
            EXPECT_EQ(where(e, &PalaceExtras::suiqian, "岁建"), c.year_zhi_index);
        }
    }
}

// Over thousands of births: each ring is its twelve names laid one palace
// each in its direction from its start; 博士 stands with 禄存; 岁建 on the
// year branch; borrowed stars only into palaces without major stars, from
// opposites with some; the 来因宫's stem is the year stem; the 八字's month
// is the last 节 before the cast moment and its year that of the 立春 chart.
TEST(Extras, InvariantsOverManyBirths) {
    std::mt19937 rng(20260601);
    std::uniform_int_distribution<int> year_of(1901, 2099), month_of(1, 12), day_of(1, 28), hour_of(0, 23),
        minute_of(0, 59);
    std::uniform_real_distribution<double> longitude_of(73.0, 135.0);
    for (int n = 0; n < 3000; ++n) {
        BirthInput in = birth(year_of(rng), month_of(rng), day_of(rng), hour_of(rng), minute_of(rng),
                              n % 2 ? "male" : "female", longitude_of(rng));
        const Chart c = build_chart(in);
        const ChartExtras e = chart_extras(c);
        const std::string who = format_minutes(in.solar_datetime) + " " + in.gender;
        const int step = c.daxian_direction == "顺" ? 1 : -1;

        auto laid = [&](std::string_view PalaceExtras::*member, const std::array<std::string_view, 12>& ring, int dir) {
            const int start = where(e, member, ring[0]);
            ASSERT_GE(start, 0) << who;
            for (int k = 0; k < 12; ++k)
                EXPECT_EQ(e.palaces[static_cast<std::size_t>(mod(start + dir * k, 12))].*member, ring[k]) << who;
        };
        laid(&PalaceExtras::changsheng, CHANG_SHENG_RING, step);
        laid(&PalaceExtras::boshi, BO_SHI_RING, step);
        laid(&PalaceExtras::suiqian, SUI_QIAN_RING, 1);
        laid(&PalaceExtras::jiangqian, JIANG_QIAN_RING, 1);

        const std::string year_branch = c.four_pillars.year_zhi();
        EXPECT_EQ(DI_ZHI[where(e, &PalaceExtras::changsheng, "长生")], rule_for(CHANG_SHENG_RULE, c.ju_name())) << who;
        EXPECT_EQ(DI_ZHI[where(e, &PalaceExtras::jiangqian, "将星")], rule_for(JIANG_XING_RULE, year_branch)) << who;
        EXPECT_EQ(e.ming_zhu, rule_for(MING_ZHU_RULE, DI_ZHI[static_cast<std::size_t>(c.ming_index)])) << who;
        EXPECT_EQ(e.shen_zhu, rule_for(SHEN_ZHU_RULE, year_branch)) << who;
        EXPECT_EQ(e.shengxiao, SHENG_XIAO[static_cast<std::size_t>(c.year_zhi_index)]) << who;

        int lucun = -1;
        for (const Palace& p : c.palaces)
            for (const Star& s : p.minor_stars)
                if (s.name == "禄存") lucun = zhi_index(p.branch);
        EXPECT_EQ(where(e, &PalaceExtras::boshi, "博士"), lucun) << who;
        EXPECT_EQ(where(e, &PalaceExtras::suiqian, "岁建"), c.year_zhi_index) << who;

        for (const Palace& p : c.palaces) {
            const PalaceExtras& x = e.palaces[static_cast<std::size_t>(zhi_index(p.branch))];
            const Palace& opposite = c.palace_by_branch(
                DI_ZHI[static_cast<std::size_t>((zhi_index(p.branch) + 6) % 12)]);
            std::vector<std::string_view> expected;
            if (p.major_stars.empty())
                for (const Star& s : opposite.major_stars) expected.push_back(s.name);
            EXPECT_EQ(std::vector<std::string_view>(x.borrowed.begin(), x.borrowed.begin() + x.borrowed_count),
                      expected)
                << who << " " << p.branch;
        }

        ASSERT_GE(e.laiyin, 2) << who;
        EXPECT_EQ(c.palace_by_branch(DI_ZHI[static_cast<std::size_t>(e.laiyin)]).stem, c.four_pillars.year_gan())
            << who;

        // The last 节 at or before the moment, from the engine's term moments.
        const LocalDateTime moment = c.solar_time;
        const int y = static_cast<int>(date_of(moment).year());
        int month = 0;  // 子: before 小寒, 大雪 of the year before rules
        LocalDateTime latest = LocalDateTime::min();
        for (int k = 0; k < 12; ++k) {
            const LocalDateTime t = solar_term_datetime(y, JIE[static_cast<std::size_t>(k)]);
            if (t <= moment && t > latest) {
                latest = t;
                month = (k + 2) % 12;
            }
        }
        EXPECT_EQ(month_branch(e.bazi[1]), DI_ZHI[static_cast<std::size_t>(month)]) << who;
        BirthInput lichun = in;
        lichun.config.year_boundary = YearBoundary::lichun;
        EXPECT_EQ(e.bazi[0], build_chart(lichun).four_pillars.year) << who;
        EXPECT_EQ(e.bazi[2], c.four_pillars.day);
        EXPECT_EQ(e.bazi[3], c.four_pillars.hour);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Extras, TextTable) {
    const Chart c = build_chart(birth(1990, 6, 4, 4, 55, "female"));
    const std::string text = render_extras_text(c, chart_extras(c, branch("巳")));
    EXPECT_EQ(text.substr(0, text.find('\n')), "命主 廉贞  身主 火星  来因宫 辰");
    EXPECT_NE(text.find("八字（节气） 庚午 辛巳 庚子 戊寅\n四柱（农历月） 庚午 壬午 庚子 戊寅\n"), std::string::npos)
        << text;
    // 寅: 临官, 白虎 and 指背 natal, 天德 and 劫煞 for the year.
    EXPECT_NE(text.find("\n寅 "), std::string::npos) << text;
    const std::string yin = text.substr(text.find("\n寅 ") + 1,
                                        text.find('\n', text.find("\n寅 ") + 1) - text.find("\n寅 ") - 1);
    EXPECT_NE(yin.find("临官"), std::string::npos) << yin;
    EXPECT_LT(yin.find("白虎"), yin.find("天德")) << yin;
    EXPECT_LT(yin.find("指背"), yin.find("劫煞")) << yin;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        EXPECT_LE(detail::disp_width(text.substr(start, end - start)), 4 * COL_W + 5)
            << text.substr(start, end - start);
        start = end + 1;
    }
}
