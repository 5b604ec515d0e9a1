// Chart assembly: the engine's single entry point. build_chart turns a
// BirthInput into a complete Chart in a fixed order: true solar time and
// hour branch, the date boundary, the lunar date and the month used for
// casting, the four pillars, life and body palaces, palace stems, bureau,
// Zi Wei and Tian Fu, major stars, minor stars (ordered by group inside a
// palace), brightness, the birth-year transformations and decade periods.
//
// The true-solar-time correction chooses the hour branch only and never
// moves the date; every stem-dependent step uses the stem of the year
// pillar, whichever year boundary is configured. Nothing is caught: any
// failure (a date outside the lunar calendar, an unknown leap-month rule
// for a leap-month birth, an unrepresentable correction) reaches the caller.
// Casts are pure and may run on any number of threads at once.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/calendar.hpp"
#include "core/models.hpp"

namespace ziwei::core {

// Sort rank of a star group inside a palace; a group not listed ranks 9.
inline constexpr std::array<std::pair<std::string_view, int>, 3> GROUP_RANK = {{
    {"major", 0}, {"helper", 1}, {"minor", 2}}};
inline constexpr int GROUP_RANK_UNKNOWN = 9;
int group_rank(std::string_view group) noexcept;

// (cast moment, hour branch index). The cast moment is the clock's date with
// the true solar time's time of day, one day later under midnight_rule
// "zi_chu" when the clock shows 23:00 or later; the hour branch comes from
// the corrected time.
std::pair<LocalDateTime, int> normalize_hour(const BirthInput& inp);

// The four pillars for a cast moment and hour branch index: year by the
// configured boundary, month from the year stem and the casting month, day
// from the cast date, hour from the day stem.
FourPillars build_four_pillars(const BirthInput& inp, LocalDateTime tst, int zhi_index);

Chart build_chart(const BirthInput& inp);

}  // namespace ziwei::core
