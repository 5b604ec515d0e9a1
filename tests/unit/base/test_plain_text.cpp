#include "base/plain_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace {

using ziwei::base::is_plain_text;
using ziwei::base::PlainText;

// What a PlainText may hold: valid UTF-8 with nothing a JSON string escapes.
// The constructor runs this check while compiling, so a constant that fails
// it does not build; these are the cases it tells apart.
TEST(PlainText, PlainIsValidUtf8NeedingNoEscape) {
    struct Case {
        std::string text;
        bool plain;
    };
    const Case cases[] = {
        {"", true},
        {"major", true},
        {"紫微", true},
        {"São Paulo", true},
        {"\xF0\x9F\x98\x80", true},  // four bytes
        {"~\x7F", true},             // DEL needs no escape in JSON
        {"q\"", false},
        {"back\\", false},
        {"tab\there", false},
        {"\x1F", false},
        {std::string("a\0b", 3), false},
        {"\xE5\xBC", false},          // a character cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // a lone continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_text(c.text), c.plain) << c.text;
}

// The check is the one the constructor runs while compiling.
static_assert(is_plain_text("天机") && !is_plain_text("\"") && !is_plain_text("\xE5\xBC"));
static_assert(PlainText("庙").size() == 3 && PlainText().empty());

constexpr PlainText ZIWEI = "紫微";

// It reads as its text: equal to the same bytes in any form, ordered by its
// bytes as unsigned, printed as the text.
TEST(PlainText, ReadsAsItsText) {
    EXPECT_EQ(ZIWEI, "紫微");
    EXPECT_EQ(ZIWEI, std::string_view("紫微"));
    EXPECT_EQ(ZIWEI, std::string("紫微"));
    EXPECT_NE(ZIWEI, "天机");
    EXPECT_EQ(ZIWEI, PlainText("紫微"));
    EXPECT_LT(PlainText("a"), PlainText("b"));
    EXPECT_LT(PlainText("z"), PlainText("紫"));  // a high byte is above every ASCII byte
    EXPECT_LT(PlainText("紫"), std::string_view("紫微"));
    const std::string_view view = ZIWEI;
    EXPECT_EQ(view.data(), ZIWEI.data());
    EXPECT_EQ(std::string(ZIWEI).append(PlainText("星")), "紫微星");
    EXPECT_EQ(PlainText(), "");
    std::ostringstream out;
    out << ZIWEI << PlainText("|");
    EXPECT_EQ(out.str(), "紫微|");
}

}  // namespace
