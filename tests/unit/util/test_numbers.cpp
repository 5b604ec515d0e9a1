// The one reader of numbers that people type and peers send.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "app/util/numbers.hpp"

namespace {

using ziwei::app::read_decimal;
using ziwei::app::read_integer;

// An empty optional means the text is no number at all, which keeps "abc" apart from a real "0".
// The whole text must be used up: "12abc" and "0x10" give nothing rather than 12 or 0. Blanks
// around the number are dropped, U+3000 and U+00A0 among them.
TEST(Numbers, DecimalTable) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"120", 120.0},
        {"120.0", 120.0},
        {" 120 ", 120.0},
        {"\u3000-87.5\u00a0", -87.5},
        {"+1e2", 100.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"0", 0.0},
        {"inf", INF},
        // Too large or too small for a double: the value it stands for, never 0 by accident.
        {"1e400", INF},
        {"-1e400", -INF},
        {"123456789e999", INF},
        {"1e-400", 0.0},
        {"0.000e999999", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << "'" << c.text << "'";
    // NaN equals nothing, itself included, so it cannot stand as a row of the table.
    EXPECT_TRUE(std::isnan(*read_decimal("nan")));
    // -0.0 == 0.0 holds, so only the sign bit shows that the minus survives the underflow.
    EXPECT_TRUE(std::signbit(*read_decimal("-1e-400")));
}

// By default a number beyond 64 bits is clamped to the nearer limit, so twenty-six nines read as
// MAX. A fraction is refused, not cut: "1.5" gives nothing, not 1.
TEST(Numbers, IntegerTable) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999999999", MAX},
        {"-99999999999999999999999999", MIN},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(read_integer(c.text), c.value) << "'" << c.text << "'";
    // Where a number beyond the range cannot be what was meant, it reads as nothing.
    using ziwei::app::OutOfRange;
    // One past MAX, the smallest number that has to fail; the next line does the same below MIN.
    EXPECT_EQ(read_integer("9223372036854775808", OutOfRange::fail), std::nullopt);
    EXPECT_EQ(read_integer("-9223372036854775809", OutOfRange::fail), std::nullopt);
    // MIN itself is in range and must not be mistaken for an overflow.
    EXPECT_EQ(read_integer("-9223372036854775808", OutOfRange::fail), MIN);
    EXPECT_EQ(read_integer(" 8080 ", OutOfRange::fail), 8080);
}

}  // namespace
