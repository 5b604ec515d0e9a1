#include "app/doc/time_zone.hpp"

#include <date/tz.h>

#include <stdexcept>

#include "base/error.hpp"

namespace ziwei::app {

namespace {

// Zone names are short ASCII paths ("America/Argentina/Buenos_Aires"); other
// text is no name, and is refused before the database is asked.
bool plausible_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                        c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

[[noreturn]] void unknown_zone(std::string_view name) { throw Error("未知的时区：" + std::string(name)); }

// The system's zone files list every clock change up to 2037 and leave later
// years to a closing rule that the library does not read: it keeps the last
// listed offset for ever. That is right for a zone that has stopped changing
// its clocks, and wrong for one that still does, whose last listed change
// then falls in 2037.
constexpr int LAST_LISTED_YEAR = 2037;

bool beyond_listed_changes(const date::sys_info& in_force, core::LocalDateTime clock) {
    using namespace date;
    const bool open_ended = in_force.end >= sys_days{year{9999} / January / 1};
    const bool still_changing = in_force.begin >= sys_days{year{LAST_LISTED_YEAR} / January / 1};
    return open_ended && still_changing && static_cast<int>(core::date_of(clock).year()) > LAST_LISTED_YEAR;
}

}  // namespace

ZoneClock read_zone_clock(std::string_view name, core::LocalDateTime clock) {
    if (!plausible_name(name)) unknown_zone(name);
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(name);
    } catch (const std::runtime_error&) {
        unknown_zone(name);
    }
    const date::local_seconds local{std::chrono::floor<std::chrono::seconds>(clock.time_since_epoch())};
    const date::local_info info = zone->get_info(local);
    if (info.result == date::local_info::nonexistent)
        throw Error("出生时间在该时区不存在：" + core::format_minutes(clock) + " 在 " + std::string(name) +
                    " 因夏令时开始、时钟拨快而被跳过，请核对出生时间");
    // For a repeated hour `first` is the offset in force before the change,
    // which makes its instant the earlier of the two.
    const date::sys_info& in_force = info.first;
    if (beyond_listed_changes(in_force, clock))
        throw Error("无法确定 " + std::string(name) + " 在 " + std::to_string(LAST_LISTED_YEAR) +
                    " 年以后的夏令时：系统时区库只列到该年；请清空时区，按当地标准时间填写出生时间");
    return ZoneClock{std::string(name), in_force.offset, in_force.save != std::chrono::minutes{0},
                     info.result == date::local_info::ambiguous};
}

std::optional<SummerClock> china_summer_clock(core::LocalDateTime clock) {
    // The database is the system's; a system without it has no summer time to ask about.
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(CHINA_ZONE);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    const date::local_seconds local{std::chrono::floor<std::chrono::seconds>(clock.time_since_epoch())};
    const date::local_info info = zone->get_info(local);
    const auto on_summer = [](const date::sys_info& i) { return i.save != std::chrono::minutes{0}; };
    if (info.result == date::local_info::ambiguous && on_summer(info.first))
        return SummerClock{info.first.offset, info.second.offset, true};
    // The system's zone files mark summer time without its amount (`save` is
    // then a token minute), so standard time is the offset in force just
    // before the period began.
    if (info.result == date::local_info::unique && on_summer(info.first))
        return SummerClock{info.first.offset, zone->get_info(info.first.begin - std::chrono::seconds{1}).offset, false};
    return std::nullopt;
}

}  // namespace ziwei::app
