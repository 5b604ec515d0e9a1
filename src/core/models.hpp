// The records that carry a chart from the birth input to its consumers.
// Plain mutable records, created fresh for every cast; the two lookups on
// Chart are the only behaviour.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/plain_text.hpp"
#include "core/calendar.hpp"
#include "core/lunisolar.hpp"
#include "core/rules.hpp"
#include "core/sihua_table.hpp"

namespace ziwei::core {

// The switches on which traditions differ, each a value of its rule
// (core/rules.hpp), read from a request at its edge.
struct ChartConfig {
    // How the documents show a star's grade; the cast itself never reads it.
    BrightnessDisplay brightness_display = BrightnessDisplay::hengyao;
    SihuaMode sihua_mode = SihuaMode::birth_year_only;
    YearBoundary year_boundary = YearBoundary::lunar_newyear;
    MidnightRule midnight_rule = MidnightRule::zi_zheng;
    LeapMonthRule leap_month_rule = LeapMonthRule::next_month;
    // clock: the true solar correction sets the hour only and the cast keeps
    // the clock's date; true_solar: the date moves with the correction when
    // it crosses midnight, and the midnight rule reads the corrected time.
    SolarDate solar_date = SolarDate::clock;
    // The table of the four transformations, used wherever a stem transforms
    // stars: the birth-year marks, the time layers and the palaces' flights.
    SihuaTable sihua_table = SIHUA_QUANSHU;
    bool include_minor_stars = true;
    StarRules star_rules = StarRules::quanshu;
    Pan pan = Pan::tian;
    AgeRule age_rule = AgeRule::lunar_newyear;
    // follow: the layers change year where the chart's year_boundary does.
    // The request reader gives `follow` for a boundary equal to the chart's,
    // so one boundary has one value.
    LayerYearBoundary layer_year_boundary = LayerYearBoundary::follow;
    Kuiyue kuiyue = Kuiyue::niu_yang;

    // The boundary the year layer changes year at.
    YearBoundary layer_boundary() const {
        switch (layer_year_boundary) {
            case LayerYearBoundary::lunar_newyear: return YearBoundary::lunar_newyear;
            case LayerYearBoundary::lichun: return YearBoundary::lichun;
            case LayerYearBoundary::follow: break;
        }
        return year_boundary;
    }

    bool operator==(const ChartConfig&) const = default;
};

struct BirthInput {
    LocalDateTime solar_datetime;  // clock time at the birth place, standard time
    std::string gender = "male";   // every other text counts as female
    std::string name;
    double longitude = 120.0;  // degrees east
    std::string city;
    int tz_offset = 8;  // hours east of UTC
    ChartConfig config;
    // The clock's true offset east of UTC at the birth instant, daylight
    // saving included, when the birth place's zone is known; it then takes
    // the place of tz_offset. Seconds, because the zone database keeps old
    // local mean times to the second (Shanghai before 1901: +8:05:43).
    std::optional<std::chrono::seconds> utc_offset;
    // False for a birth known only by its double hour: solar_datetime is then
    // the middle of that hour, already the true solar time, and is cast
    // without the longitude and equation-of-time correction.
    bool true_solar_correction = true;

    // The offset the clock time is read at.
    std::chrono::seconds clock_offset() const { return utc_offset.value_or(std::chrono::hours{tz_offset}); }

    bool operator==(const BirthInput&) const = default;
};

// A star's texts are all drawn from the engine's fixed vocabulary (star
// names, grades, marks, group names): constant text that lives as long as
// the program, so a cast copies no strings, and is known plain while
// compiling, so a writer copies it as it is.
struct Star {
    base::PlainText name;
    base::PlainText brightness;      // raw grade, or ""
    base::PlainText sihua;           // "禄" "权" "科" "忌" or ""
    base::PlainText kind = "major";  // "major", "helper" or "minor"

    bool operator==(const Star&) const = default;
};

// Branch, stem and name are the engine's fixed vocabulary too (see Star).
struct Palace {
    int index = 0;  // palace index, 0 = "命宫"
    base::PlainText branch;
    base::PlainText stem;
    base::PlainText name;
    std::vector<Star> major_stars;
    std::vector<Star> minor_stars;
    std::optional<int> daxian_seq;
    std::optional<int> daxian_start;
    std::optional<int> daxian_end;
    bool is_body_palace = false;

    std::string ganzhi() const { return std::string(stem).append(branch); }

    bool operator==(const Palace&) const = default;
};

struct Chart {
    BirthInput input;
    LocalDateTime solar_time;  // true solar time on the date fixed by the midnight rule
    LunarInfo lunar;           // before the leap-month rule
    FourPillars four_pillars;
    int ju = 0;                   // bureau number 2-6
    int ming_index = 0;           // branch index of the life palace
    int shen_index = 0;           // branch index of the body palace
    std::vector<Palace> palaces;  // in palace-index order
    std::optional<int> ziwei_index;
    std::optional<int> tianfu_index;
    std::string daxian_direction;  // "顺" or "逆"
    std::optional<int> daxian_start_age;
    // Facts the cast works out on the way, kept so that no reader has to work
    // them out again from the texts above.
    int lunar_month_used = 0;      // the month casting used: the lunar month under the leap-month rule
    int year_zhi_index = 0;        // branch index of the year pillar
    int xiaoxian_start_index = 0;  // branch index where the minor limit starts
    // The year number the year pillar was taken from: the lunar year, or
    // under the 立春 boundary the year whose 立春 the cast moment follows.
    int pillar_year = 0;

    // Branch of the first palace, in palace order, marked as the body palace; "" when none is.
    std::string_view shen_branch() const;
    // The bureau's name, "水二局" ... "火六局".
    std::string_view ju_name() const;
    // The lunar date as the history lists it: "1990-5-12", "1990-闰5-12".
    std::string lunar_text() const { return lunar.dashed_text(); }
    // "闰4月作5月论" when the lunar date lies in a leap month, else "".
    std::string lunar_month_note() const;

    // First palace with that branch / name; LookupError carrying the text otherwise.
    const Palace& palace_by_branch(std::string_view branch) const;
    Palace& palace_by_branch(std::string_view branch);
    const Palace& palace(std::string_view name) const;
    Palace& palace(std::string_view name);

    bool operator==(const Chart&) const = default;
};

}  // namespace ziwei::core
