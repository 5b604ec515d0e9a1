// Clock times of a named birth-place zone. A birth clock is the civil time of
// its zone on that date, with that zone's offset and daylight-saving rules of
// the day, taken from the system's time-zone database (IANA tzdata, read
// through Howard Hinnant's date/tz). Nothing here holds rules of its own.
#pragma once

#include <chrono>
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

}  // namespace ziwei::app
