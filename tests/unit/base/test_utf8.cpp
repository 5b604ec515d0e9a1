// The UTF-8 decoder: well-formed sequences at the edges of each length, and
// the ill-formed ones with the number of bytes each gives up as one error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace {

using ziwei::base::decode_utf8;

TEST(Utf8, WellFormedSequencesAtTheEdgesOfEachLength) {
    struct Case {
        std::string bytes;
        char32_t cp;
    };
    const Case cases[] = {
        {std::string(1, '\0'), 0},
        {"A", 0x41},
        {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},
        {"·", 0xB7},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"紫", 0x7D2B},
        {"\xED\x9F\xBF", 0xD7FF},
        {"\xEE\x80\x80", 0xE000},
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\U0001F600", 0x1F600},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const auto& c : cases) {
        const auto step = decode_utf8(c.bytes + "x", 0);  // a byte after the sequence is not taken
        EXPECT_TRUE(step.valid) << c.bytes;
        EXPECT_EQ(step.code_point, c.cp) << c.bytes;
        EXPECT_EQ(step.length, c.bytes.size()) << c.bytes;
    }
}

TEST(Utf8, IllFormedSequencesGiveUpTheirMaximalInvalidSubpart) {
    struct Case {
        std::string bytes;
        std::size_t taken;
    };
    const Case cases[] = {
        {"\x80", 1},
        {"\xBF", 1},  // continuation byte without a lead
        {"\xC0\x80", 1},
        {"\xC1\xBF", 1},  // overlong two-byte leads
        {"\xE0\x9F\xBF", 1},
        {"\xF0\x8F\xBF\xBF", 1},  // overlong three- and four-byte forms
        {"\xED\xA0\x80", 1},
        {"\xED\xBF\xBF", 1},  // surrogates
        {"\xF4\x90\x80\x80", 1},
        {"\xF5\x80\x80\x80", 1},
        {"\xFF", 1},  // above U+10FFFF
        {"\xE7", 1},
        {"\xE7\xB4", 2},
        {"\xF0\x9F\x98", 3},  // cut off at the end of the text
        {"\xE7\xB4"
         "A",
         2},
        {"\xC2"
         "A",
         1},
        {"\xF0\x9F"
         "\xC2\x80",
         2},  // cut off by another character
    };
    for (const auto& c : cases) {
        const auto step = decode_utf8(c.bytes, 0);
        EXPECT_FALSE(step.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(step.code_point, U'\uFFFD') << testing::PrintToString(c.bytes);
        EXPECT_EQ(step.length, c.taken) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, DecodesFromAnyPosition) {
    const std::string text = "a紫\xE7微";
    std::vector<std::pair<char32_t, bool>> seen;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = decode_utf8(text, i);
        seen.emplace_back(step.code_point, step.valid);
        i += step.length;
    }
    const std::vector<std::pair<char32_t, bool>> expected = {
        {0x61, true}, {0x7D2B, true}, {0xFFFD, false}, {0x5FAE, true}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
