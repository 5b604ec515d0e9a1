// The time layers (运限) of a chart read for a date: the decade (大限), the
// minor limit (小限) and the year (流年), each with its own life palace, stem,
// palace names and four transformations; the decade and the year also carry
// their moving stars (运魁 … 运喜, 流魁 … 流喜). Under the year, the 斗君
// (the palace of the year's first month) anchors the month (流月), day (流日)
// and, for a clock time, hour (流时) layers, each with its own pillar's stem
// and moving stars (月魁 …, 日魁 …, 时魁 …).
//
// The year of a date is its lunar year (new year at the lunar new year), and
// the nominal age counts the lunar year of birth as 1; under the chart's 立春
// year boundary both years change at 立春 instead (see layer_year). The
// layers' own boundary (ChartConfig::layer_year_boundary), when it is not the
// chart's, moves the year alone; the age rule `birthday` counts the age on
// each lunar birthday instead. The four transformations come from the
// chart's own table, and the moving 魁 and 钺 of a 庚 stem follow the
// chart's 魁钺 rule. Everything is read
// from tables the natal chart already uses: the palace stems and decade
// periods on the chart, the minor-limit rule of the luck module, the
// transformation table, and the natal tables of 天魁, 天钺, 禄存, 擎羊, 陀罗,
// 天马, 红鸾 and 天喜 from the minor-star registry. Only 昌 and 曲 of a layer,
// which go by its stem (the natal ones go by the hour), have tables here.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/calendar.hpp"
#include "core/constants.hpp"
#include "core/models.hpp"

namespace ziwei::core {

inline constexpr int MOVING_STAR_COUNT = 10;
// The moving stars in their reading order 魁 钺 昌 曲 禄 羊 陀 马 鸾 喜.
inline constexpr std::array<std::string_view, MOVING_STAR_COUNT> DAXIAN_STAR_NAMES = {
    "运魁", "运钺", "运昌", "运曲", "运禄", "运羊", "运陀", "运马", "运鸾", "运喜"};
inline constexpr std::array<std::string_view, MOVING_STAR_COUNT> LIUNIAN_STAR_NAMES = {
    "流魁", "流钺", "流昌", "流曲", "流禄", "流羊", "流陀", "流马", "流鸾", "流喜"};
inline constexpr std::array<std::string_view, MOVING_STAR_COUNT> LIUYUE_STAR_NAMES = {
    "月魁", "月钺", "月昌", "月曲", "月禄", "月羊", "月陀", "月马", "月鸾", "月喜"};
inline constexpr std::array<std::string_view, MOVING_STAR_COUNT> LIURI_STAR_NAMES = {
    "日魁", "日钺", "日昌", "日曲", "日禄", "日羊", "日陀", "日马", "日鸾", "日喜"};
inline constexpr std::array<std::string_view, MOVING_STAR_COUNT> LIUSHI_STAR_NAMES = {
    "时魁", "时钺", "时昌", "时曲", "时禄", "时羊", "时陀", "时马", "时鸾", "时喜"};

// 昌 and 曲 of a layer by its stem index: branch indices.
inline constexpr std::array<int, 10> LAYER_CHANG = {5, 6, 8, 9, 8, 9, 11, 0, 2, 3};  // 巳午申酉申酉亥子寅卯
inline constexpr std::array<int, 10> LAYER_QU = {9, 8, 6, 5, 6, 5, 3, 2, 0, 11};     // 酉申午巳午巳卯寅子亥

// The childhood limit (童限), before the first decade: the palace of ages 1 to 5.
inline constexpr std::array<int, 5> TONGXIAN_PALACES = {PALACE_MING, PALACE_CAIBO, PALACE_JIE, PALACE_FUQI,
                                                        PALACE_FUDE};

// Raised for a date whose nominal age is below 1.
inline constexpr std::string_view YUNXIAN_BEFORE_BIRTH = "流年日期早于出生年份";

// One layer: its life palace and what it brings.
struct YunxianLayer {
    int branch = 0;  // branch index of the layer's 命宫
    int stem = 0;    // stem index: the natal palace stem there (the year's own stem for the year layer)
    std::array<std::string_view, 4> sihua{};          // stars of 禄 权 科 忌 for the stem
    std::array<std::string_view, 12> palace_names{};  // by branch index: name i stands at branch - i

    bool operator==(const YunxianLayer&) const = default;
};

// Branch index of each moving star, in the order of the name tables above.
using MovingStars = std::array<int, MOVING_STAR_COUNT>;

struct DaxianLayer : YunxianLayer {
    int start_age = 0;
    int end_age = 0;         // inclusive; equal to start_age in the childhood limit
    bool childhood = false;  // the childhood limit, not a decade period
    MovingStars stars{};

    bool operator==(const DaxianLayer&) const = default;
};

struct LiunianLayer : YunxianLayer {
    MovingStars stars{};

    bool operator==(const LiunianLayer&) const = default;
};

// A month, day or hour layer: its stem is its own pillar's, and its moving
// stars go by that pillar's stem (魁 … 陀) and branch (马 鸾 喜).
struct FineLayer : YunxianLayer {
    int ganzhi = 0;  // the pillar's cycle position 0-59 (JIA_ZI)
    MovingStars stars{};

    bool operator==(const FineLayer&) const = default;
};

struct Yunxian {
    Date at;
    int lunar_year = 0;   // the year holding `at` (see layer_year)
    int year_ganzhi = 0;  // its cycle position 0-59 (JIA_ZI)
    int nominal_age = 0;
    std::optional<DaxianLayer> decade;  // absent past the last decade
    YunxianLayer minor;
    LiunianLayer year;
    // The finer layers. The lunar date of `at` (before the leap-month rule)
    // gives the month, which the chart's leap-month rule makes `lunar_month`,
    // and the day; the month pillar is that month's in the year layer's
    // year. The hour layer needs a clock time.
    LunarInfo lunar;
    int lunar_month = 0;
    int doujun = 0;  // branch index of the 斗君
    FineLayer month;
    FineLayer day;
    std::optional<FineLayer> hour;
};

// The year number of the year holding the date `at`, as the chart's layers
// count years (ChartConfig::layer_boundary): its lunar year, or under the
// 立春 boundary the calendar year when
// `at` is on or after the day of that year's 立春 (at its moment, UTC+8; the
// day of 立春 itself is the new year), else the year before.
int layer_year(const Chart& chart, Date at);

// The layers of a cast chart at the date `at` and, when given, the clock
// time `clock` of that date (0 to 24 hours; 23:00 and later is the 子 hour
// of the same date). Throws ziwei::Error YUNXIAN_BEFORE_BIRTH for a nominal
// age below 1, and the lunar calendar's error for a date outside it.
Yunxian yunxian(const Chart& chart, Date at, std::optional<std::chrono::minutes> clock = std::nullopt);

// The 斗君 of a chart in the year whose branch index is `year_branch`: back
// (the chart's casting month - 1) palaces, then forward by the birth hour's
// branch index.
int doujun_branch(const Chart& chart, int year_branch);

// The last age of the childhood limit: ages 1 to this are read as 童限, the
// years before the first decade (at most the five ages TONGXIAN_PALACES
// names); 0 when there are none.
int tongxian_last_age(const Chart& chart);

// One year of a life: the year (counted as layer_year counts) in which the
// person has nominal age `age`, and that year's cycle position (JIA_ZI).
struct LifeYear {
    int year = 0;
    int ganzhi = 0;
    int age = 0;

    bool operator==(const LifeYear&) const = default;
};

LifeYear life_year(const Chart& chart, int age);

// One period of the decade list: a decade period, or the childhood limit.
struct DaxianSpan {
    int start_age = 0;
    int end_age = 0;  // inclusive
    int branch = -1;  // branch index of the decade's palace; -1 for the childhood limit, which moves every year
    bool childhood = false;
    std::vector<LifeYear> years;  // one for each age, start_age to end_age
    int stem = -1;                // stem index of the decade's palace; -1 for the childhood limit

    bool operator==(const DaxianSpan&) const = default;
};

// The periods yunxian() reads ages into, youngest first: the childhood limit
// (when the first decade starts later than age 1), then the chart's decade
// periods as they stand on its palaces.
std::vector<DaxianSpan> daxian_spans(const Chart& chart);

// The ages, 1 to `last_age`, at which the minor limit (小限) stands on each
// palace, by palace index (命宫 first): the ages yunxian() reads its minor
// layer at, one branch a year, so each palace's ages step by twelve.
std::array<std::vector<int>, 12> xiaoxian_ages(const Chart& chart, int last_age);

}  // namespace ziwei::core
