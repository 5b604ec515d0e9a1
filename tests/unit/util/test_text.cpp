// UTF-8 repair and trimming: the quick scans (runs of ASCII, runs of
// three-byte letters, plain ASCII text) give what reading the text one
// character at a time gives.
#include <gtest/gtest.h>

#include <string>

#include "app/util/text.hpp"

namespace {

using ziwei::app::is_valid_utf8;
using ziwei::app::to_valid_utf8;
using ziwei::app::trim;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Text, WellFormedUtf8IsTakenAsItIsAndAnythingElseRepaired) {
    struct Case {
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"", ""},
        {"plain ascii text longer than eight bytes", "plain ascii text longer than eight bytes"},
        {"紫微斗数 and 天府 mixed", "紫微斗数 and 天府 mixed"},
        {"abcdefg紫", "abcdefg紫"},
        {"\xF0\x9F\x98\x80 emoji, \xC2\xA0 no-break space", "\xF0\x9F\x98\x80 emoji, \xC2\xA0 no-break space"},
        // The edges of the three-byte forms: U+0800, U+D7FF, U+E000, U+FFFF, U+2028.
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xE2\x80\xA8",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xE2\x80\xA8"},
        // After runs of eight plain bytes, and among letters.
        {"abcdefgh\xFF", "abcdefgh" + R},
        {"abcdefghijklmnop\x80xyz", "abcdefghijklmnop" + R + "xyz"},
        {"中\xE6\x96", "中" + R},
        {"中\xE6\x96x文", "中" + R + "x文"},
        {"\xE4x\xB8", R + "x" + R},
        // Overlong forms, surrogates and code points above U+10FFFF.
        {"\xE0\x80\x80", R + R + R},
        {"\xC0\xAF", R + R},
        {"\xED\xA0\x80", R + R + R},
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\xF0\x9F\x98", R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.repaired == c.bytes) << c.bytes;
    }
}

TEST(Text, TrimTakesUnicodeBlanksOffBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {"  116.4 ", "116.4"},
        {"a b", "a b"},
        {"\t\n\v\f\r x y \x1C\x1D\x1E\x1F", "x y"},
        {" \x1F\t", ""},
        {" \x7F ", "\x7F"},                      // DEL is no blank
        {"\xE3\x80\x80 张三 \xC2\xA0", "张三"},  // U+3000 and U+00A0
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},      // U+2028 and U+2029
        {" \xFF x ", R + " x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

}  // namespace
