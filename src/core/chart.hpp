// Chart assembly: the engine's single entry point. build_chart turns a
// BirthInput into a complete Chart in a fixed order: true solar time and
// hour branch, the date boundary, the lunar date and the month used for
// casting, the four pillars, life and body palaces, palace stems, bureau,
// Zi Wei and Tian Fu, major stars, minor stars (helpers before the other
// minor stars inside a palace), brightness, the birth-year transformations
// and decade periods.
//
// The cast moment (Chart::solar_time) is the clock's date with the true
// solar time's time of day, one day later under midnight_rule "zi_chu" when
// the clock shows 23:00 or later: the correction chooses the hour branch
// only and never moves the date. Under solar_date "true_solar" the cast
// moment is the true solar time itself, on its own date, one day later
// under "zi_chu" when that time is 23:00 or later. The birth-year
// transformations come from the configured table. The four pillars take the year by the
// configured boundary, the month from the year stem and the casting month,
// the day from the cast date and the hour from the day stem. Every
// stem-dependent step uses the stem of the year pillar, whichever year
// boundary is configured. Under the pan 地盘 or 人盘 the chart's 命宫 is the
// natal 身宫 or 福德宫, and what follows from the 命宫 (palace names,
// bureau, major stars, decades and the minor stars counted from the 命宫)
// follows it; the star set and the 魁钺 rule choose the minor stars placed
// and 庚's 魁钺 (see ChartConfig). Nothing is caught: any failure (a date outside the
// lunar calendar, an unknown leap-month rule for a leap-month birth, an
// unrepresentable correction) reaches the caller. Casts are pure and may run
// on any number of threads at once.
#pragma once

#include <string_view>

#include "core/models.hpp"

namespace ziwei::core {

Chart build_chart(const BirthInput& inp);

// The same cast into `chart`, every member of it written anew: a caller that
// casts many charts one after another keeps one Chart and its palaces' star
// lists, instead of allocating them for every chart. After a throw `chart`
// holds no chart of any use (the next cast writes it whole again).
void build_chart(const BirthInput& inp, Chart& chart);

}  // namespace ziwei::core
