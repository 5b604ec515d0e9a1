#include "app/time_zone.hpp"

#include <date/tz.h>

#include <stdexcept>

#include "core/error.hpp"

namespace ziwei::app {

namespace {

// Zone names are short ASCII paths ("America/Argentina/Buenos_Aires"); other
// text is no name, and is refused before the database is asked.
bool plausible_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '/' || c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

[[noreturn]] void unknown_zone(std::string_view name) { throw Error("未知的时区：" + std::string(name)); }

}  // namespace

ZoneClock read_zone_clock(std::string_view name, core::LocalDateTime clock) {
    if (!plausible_name(name)) unknown_zone(name);
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(name);
    } catch (const std::runtime_error&) {
        unknown_zone(name);
    }
    const date::local_seconds local{
        std::chrono::floor<std::chrono::seconds>(clock.time_since_epoch())};
    const date::local_info info = zone->get_info(local);
    if (info.result == date::local_info::nonexistent)
        throw Error("出生时间在该时区不存在：" + core::format_minutes(clock) + " 在 " + std::string(name) +
                    " 因夏令时开始、时钟拨快而被跳过，请核对出生时间");
    // For a repeated hour `first` is the offset in force before the change,
    // which makes its instant the earlier of the two.
    const date::sys_info& in_force = info.first;
    return ZoneClock{std::string(name), in_force.offset, in_force.save != std::chrono::minutes{0},
                     info.result == date::local_info::ambiguous};
}

}  // namespace ziwei::app
