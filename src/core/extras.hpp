// What a board shows besides the stars: each palace's place in the four
// rings of twelve (长生, 博士, 岁前, 将前), the stars it borrows from the
// opposite palace, and the centre's 命主, 身主, 来因宫, 生肖, 纳音 and the
// 八字 counted by the solar terms.
//
// Everything is read off a cast chart as it stands: its year pillar (so a
// chart cast under another year boundary gets that year's rings), bureau,
// decade direction, life palace and major stars. The chart's own month
// pillar counts the lunar month; the 八字 here counts the month from the
// last 节 before the cast moment instead, and its year from 立春, both read
// at the moment the 立春 year boundary reads (Chart::solar_time at UTC+8)
// with the same solar longitude. Its day and hour pillars are the chart's.
//
// Every text is a view of constant tables that live as long as the program.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/models.hpp"

namespace ziwei::core {

inline constexpr std::array<std::string_view, 12> CHANG_SHENG_RING = {"长生", "沐浴", "冠带", "临官", "帝旺", "衰",
                                                                      "病",   "死",   "墓",   "绝",   "胎",   "养"};
inline constexpr std::array<std::string_view, 12> BO_SHI_RING = {"博士", "力士", "青龙", "小耗", "将军", "奏书",
                                                                 "飞廉", "喜神", "病符", "大耗", "伏兵", "官府"};
inline constexpr std::array<std::string_view, 12> SUI_QIAN_RING = {"岁建", "晦气", "丧门", "贯索", "官符", "小耗",
                                                                   "大耗", "龙德", "白虎", "天德", "吊客", "病符"};
// The 岁前 ring of the 中州 star set, whose seventh god is 岁破, so that the
// ring never shares a name with that set's star 大耗.
inline constexpr std::array<std::string_view, 12> SUI_QIAN_RING_ZHONGZHOU = {
    "岁建", "晦气", "丧门", "贯索", "官符", "小耗", "岁破", "龙德", "白虎", "天德", "吊客", "病符"};
inline constexpr std::array<std::string_view, 12> JIANG_QIAN_RING = {"将星", "攀鞍", "岁驿", "息神", "华盖", "劫煞",
                                                                     "灾煞", "天煞", "指背", "咸池", "月煞", "亡神"};

// A palace holds at most one star of the 紫微 group and one of the 天府
// group, so at most two major stars can be borrowed.
inline constexpr int MAX_BORROWED = 2;

struct PalaceExtras {
    std::string_view changsheng;
    std::string_view boshi;
    std::string_view suiqian;
    std::string_view jiangqian;
    // The opposite palace's major stars in their order there, when this
    // palace has none; empty otherwise.
    std::array<std::string_view, MAX_BORROWED> borrowed{};
    int borrowed_count = 0;
};

// The 岁前 and 将前 rings laid for a year branch other than the birth year's.
struct YearRings {
    int branch = 0;
    std::array<std::string_view, 12> suiqian{};  // by branch index
    std::array<std::string_view, 12> jiangqian{};
};

struct ChartExtras {
    std::string_view ming_zhu;
    std::string_view shen_zhu;
    int laiyin = 0;  // branch index of the 来因宫
    std::string_view shengxiao;
    std::string_view nayin;
    // Year, month, day and hour pillars of the 八字, each a JIA_ZI entry.
    std::array<std::string_view, 4> bazi{};
    std::array<PalaceExtras, 12> palaces{};  // by branch index
    std::optional<YearRings> year;           // only when a year branch is given
};

// The extras of `chart`; with `year_branch` (0-11) also that year's rings.
// LookupError when the chart's year pillar is not one of the sixty pairs or
// year_branch lies outside 0-11; the 八字's range errors reach the caller.
ChartExtras chart_extras(const Chart& chart, std::optional<int> year_branch = std::nullopt);

// The 八字 of a moment read at UTC+8, with the day and hour pillars given:
// the year pillar changes at 立春, the month follows the last 节.
std::array<std::string_view, 4> solar_term_pillars(LocalDateTime moment, std::string_view day, std::string_view hour);

// For the command line: a line of the centre facts (命主, 身主, 来因宫), a
// line of 生肖, 纳音 and 八字, then a table of the twelve branches with
// their palace, four rings (and the year's two with a year) and borrowed
// stars, no wider than the chart drawing. No line feed after the last.
std::string render_extras_text(const Chart& chart, const ChartExtras& extras);

}  // namespace ziwei::core
