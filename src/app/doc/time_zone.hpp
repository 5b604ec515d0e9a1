// Clock times of a named birth-place zone. A birth clock is the civil time of
// its zone on that date, with that zone's offset and daylight-saving rules of
// the day, taken from the system's time-zone database (IANA tzdata, read
// through Howard Hinnant's date/tz). Nothing here holds rules of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"

namespace ziwei::app {

// What the zone says about one clock time.
struct ZoneClock {
    std::string name;                 // the IANA name as given, e.g. "Asia/Shanghai"
    std::chrono::seconds utc_offset;  // east of UTC at that instant, daylight saving included
    bool dst = false;                 // the clock ran on daylight-saving time
    bool ambiguous = false;           // the clock time occurs twice; this is the earlier one
};

// Reads `clock` as civil time of zone `name`. A time that occurs twice (the
// hour repeated when daylight saving ends) is the earlier occurrence, marked
// `ambiguous`. Throws ziwei::Error with the message for the user for a zone
// the database does not know ("未知的时区：{name}"), for a time that the
// zone skipped when daylight saving began, and for a time after 2037 in a
// zone that still changes its clocks then (the system's zone files list
// changes up to 2037 only, and the library does not read their closing rule).
ZoneClock read_zone_clock(std::string_view name, core::LocalDateTime clock);

// The zone a clock time given without one was kept in: mainland China, whose
// clocks ran on summer time (UTC+9) in parts of 1986 to 1991.
inline constexpr std::string_view CHINA_ZONE = "Asia/Shanghai";

// The two readings of a clock time of CHINA_ZONE that may have been on
// summer time: the offset east of UTC if the clock showed summer time, and
// if it showed standard time.
struct SummerClock {
    std::chrono::seconds summer;
    std::chrono::seconds standard;
    bool repeated = false;  // the hour repeated when summer time ended: both readings are times the clock showed
};
// The readings of `clock` in CHINA_ZONE when it falls in a summer-time period
// of the database (or in the repeated hour at its end); nullopt when it can
// be read only one way: outside those periods, and in the hour skipped when
// summer time began (a summer clock never showed it).
std::optional<SummerClock> china_summer_clock(core::LocalDateTime clock);

}  // namespace ziwei::app
