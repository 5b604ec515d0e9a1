// The small readers of typed-in values: decimals, whole numbers, birth
// dates and clock times of a named zone. The input's first line is read
// as each kind of number and as a date; the second names a zone and the
// first eight bytes after it pick the clock time read in that zone.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "app/doc/chart_request.hpp"
#include "app/doc/time_zone.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"
#include "require.hpp"

namespace {

void check_decimal(std::string_view text) {
    using ziwei::app::read_decimal;
    const auto v = read_decimal(text);
    if (!v) return;
    // The shortest text of the value reads back as that value.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, *v).ptr;
    const auto back = read_decimal({buf, static_cast<std::size_t>(end - buf)});
    require(back.has_value());
    if (std::isnan(*v)) require(std::isnan(*back));
    else require(*back == *v && std::signbit(*back) == std::signbit(*v));
}

void check_integer(std::string_view text) {
    using ziwei::app::OutOfRange;
    using ziwei::app::read_integer;
    const auto nearest = read_integer(text, OutOfRange::nearest);
    const auto strict = read_integer(text, OutOfRange::fail);
    if (strict) require(nearest == strict);
    if (!nearest) {
        require(!strict);
        return;
    }
    require(read_integer(std::to_string(*nearest)) == nearest);
    // A whole number is a decimal too, of about the same value; one beyond
    // the 64-bit range stands at its nearest end.
    const auto d = ziwei::app::read_decimal(text);
    require(d.has_value());
    if (strict) require(std::fabs(*d - static_cast<double>(*strict)) <= std::fabs(*d) * 1e-15 + 1);
    else
        require(*nearest ==
                (*d > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min()));
}

void check_date(std::string_view text) {
    const auto d = ziwei::app::read_date(text);
    if (!d) return;
    require(d->ok());
    const std::string written = ziwei::app::date_text(*d);
    require(ziwei::app::read_date(written) == d);
}

void check_zone(std::string_view name, std::string_view clock_bytes) {
    using namespace std::chrono;
    std::uint64_t bits = 0;
    std::memcpy(&bits, clock_bytes.data(), std::min(clock_bytes.size(), sizeof bits));
    // Minutes from 1800 to 2200, where birth charts are cast.
    const auto minutes = static_cast<std::int64_t>(bits % (400ull * 366 * 24 * 60));
    const ziwei::core::LocalDateTime clock = local_days{year{1800} / 1 / 1} +
                                             duration_cast<microseconds>(std::chrono::minutes{minutes});
    try {
        const ziwei::app::ZoneClock z = ziwei::app::read_zone_clock(name, clock);
        require(z.name == name);
        require(z.utc_offset >= -hours{16} && z.utc_offset <= hours{16});
        // Reading the same clock again says the same.
        const auto again = ziwei::app::read_zone_clock(name, clock);
        require(again.utc_offset == z.utc_offset && again.dst == z.dst && again.ambiguous == z.ambiguous);
    } catch (const ziwei::Error& e) {
        require(std::strlen(e.what()) > 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = in.find('\n');
    const std::string_view first = in.substr(0, nl);
    check_decimal(first);
    check_integer(first);
    check_date(first);
    if (nl == std::string_view::npos) return 0;
    const std::string_view rest = in.substr(nl + 1);
    const std::size_t nl2 = rest.find('\n');
    if (nl2 == std::string_view::npos) return 0;
    check_zone(rest.substr(0, nl2), rest.substr(nl2 + 1));
    return 0;
}
