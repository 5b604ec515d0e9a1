// The one writer: escaping, repair of broken UTF-8, numbers, nesting and
// separators in both forms, and a buffer that grows under any text.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/util/json_writer.hpp"

namespace {

using ziwei::app::json_quoted;
using ziwei::app::JsonWriter;

std::string s(const char* bytes, std::size_t n) { return std::string(bytes, n); }

TEST(JsonWriter, EscapesWhatJsonRequiresAndNothingElse) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"plain ascii text", R"("plain ascii text")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {s("\x00", 1), R"("\u0000")"},
        {"\x01\x07\x0b\x0e\x1b\x1f", R"("\u0001\u0007\u000b\u000e\u001b\u001f")"},
        {"\x7f/ '<>&", "\"\x7f/ '<>&\""},  // DEL, slash and HTML characters stay
        {"紫微斗数", R"("紫微斗数")"},
        {"\u2028\u2029\u00a0\ufeff", "\"\u2028\u2029\u00a0\ufeff\""},  // unescaped, as every other character
        {"𝄞😀", R"("𝄞😀")"},
        // The quick scan steps eight bytes at a time: a mark at each place around a step.
        {"abcdefg\"", R"("abcdefg\"")"},
        {"abcdefgh\"", R"("abcdefgh\"")"},
        {"abcdefghi\n", R"("abcdefghi\n")"},
        {"abcdefgh紫\\", R"("abcdefgh紫\\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_quoted(c.text), c.json) << c.text;
}

TEST(JsonWriter, BrokenUtf8IsWrittenAsReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {s("a\x80"
           "b",
           3),
         "\"a" + R + "b\""},                                      // lone continuation byte
        {s("\xE5\xBC", 2), "\"" + R + "\""},                      // cut-short character
        {s("\xC0\xAF", 2), "\"" + R + R + "\""},                  // overlong form
        {s("\xED\xA0\x80", 3), "\"" + R + R + R + "\""},          // a surrogate's bytes
        {s("\xF4\x90\x80\x80", 4), "\"" + R + R + R + R + "\""},  // beyond U+10FFFF
        {s("\xFF\"\x01", 3), "\"" + R + "\\\"\\u0001\""},         // repaired, then escaped
    };
    for (const auto& c : cases) EXPECT_EQ(json_quoted(c.text), c.json);
}

TEST(JsonWriter, NumbersAsTheirShortestText) {
    struct Case {
        double value;
        const char* json;
    } reals[] = {
        {120.0, "120.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {116.39748, "116.39748"},
        {-122.41941550000001, "-122.41941550000001"},
        {1e300, "1e+300"},
        {1e21, "1e+21"},
        {1e16, "1e+16"},
        {123456789.0, "123456789.0"},
        {1e-320, "1e-320"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : reals) {
        JsonWriter w;
        w.number(c.value);
        EXPECT_EQ(w.view(), c.json) << c.value;
    }
    JsonWriter w;
    w.begin_array();
    w.number(0);
    w.number(-7);
    w.number(std::numeric_limits<long long>::min());
    w.number(std::numeric_limits<long long>::max());
    w.number(std::numeric_limits<unsigned long long>::max());
    w.end_array();
    EXPECT_EQ(w.view(), "[0, -7, -9223372036854775808, 9223372036854775807, 18446744073709551615]");
}

// {"a": 1, "b": [true, null, {}], "c": {"d": []}, "e\"": "x"} in each form.
void write_sample(JsonWriter& w) {
    w.begin_object();
    w.key("a");
    w.number(1);
    w.key("b");
    w.begin_array();
    w.boolean(true);
    w.null();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("c");
    w.begin_object();
    w.key("d");
    w.begin_array();
    w.end_array();
    w.end_object();
    w.key(std::string("e\""));  // a name from outside: escaped
    w.string("x");
    w.end_object();
}

TEST(JsonWriter, NestingAndSeparatorsInEachForm) {
    JsonWriter compact;
    write_sample(compact);
    EXPECT_EQ(compact.view(), R"({"a": 1, "b": [true, null, {}], "c": {"d": []}, "e\"": "x"})");

    JsonWriter two(2);
    write_sample(two);
    EXPECT_EQ(two.view(),
              "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null,\n    {}\n  ],\n"
              "  \"c\": {\n    \"d\": []\n  },\n  \"e\\\"\": \"x\"\n}");

    JsonWriter tab(1, '\t');
    write_sample(tab);
    EXPECT_EQ(tab.view(),
              "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue,\n\t\tnull,\n\t\t{}\n\t],\n"
              "\t\"c\": {\n\t\t\"d\": []\n\t},\n\t\"e\\\"\": \"x\"\n}");

    JsonWriter empty;
    empty.begin_array();
    empty.end_array();
    EXPECT_EQ(empty.view(), "[]");
}

TEST(JsonWriter, ValueTextStandsAsAValue) {
    JsonWriter w;
    w.begin_array();
    w.value_text(R"({"x": 1})");
    w.value_text("2");
    w.end_array();
    EXPECT_EQ(w.view(), R"([{"x": 1}, 2])");
}

TEST(JsonWriter, GrowsUnderAnyTextAndStartsAnewAfterClear) {
    // Texts far beyond the first room, escaped at six bytes a byte.
    const std::string controls(70000, '\x01');
    const std::string letters(300000, 'z');
    JsonWriter w;
    w.begin_array();
    w.string(controls);
    w.string(letters);
    w.end_array();
    std::string expected = "[\"";
    for (std::size_t i = 0; i < controls.size(); ++i) expected += "\\u0001";
    expected += "\", \"" + letters + "\"]";
    EXPECT_EQ(w.view(), expected);

    w.clear();
    w.begin_object();
    w.key("k");
    w.string("v");
    w.end_object();
    EXPECT_EQ(w.view(), R"({"k": "v"})");
}

// Room taken ahead, before or amid a text and more or less than it holds,
// changes nothing of what is written.
TEST(JsonWriter, RoomTakenAheadKeepsTheText) {
    const std::string long_text(5000, 'y');
    const auto write = [&](JsonWriter& w, std::size_t reserve_at, std::size_t n) {
        w.begin_array();
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == reserve_at) w.reserve(n);
            w.string(i % 2 ? std::string_view(long_text) : std::string_view("命宫"));
        }
        w.end_array();
    };
    JsonWriter plain;
    write(plain, 99, 0);
    for (const auto& [at, n] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 100000}, {3, 10}, {3, 12000}, {7, 1 << 20}}) {
        JsonWriter w;
        write(w, at, n);
        EXPECT_EQ(w.view(), plain.view()) << at << " " << n;
    }
}

// member() in one step writes what key() and string() write, whatever the text.
TEST(JsonWriter, MemberIsKeyAndString) {
    const std::string texts[] = {"",
                                 "紫微",
                                 "major",
                                 "1990-08-16 08:30",
                                 "seventeen letters",
                                 "q\"",
                                 "tab\there",
                                 std::string("\xE5\xBC", 2),
                                 "São Paulo",
                                 "😀"};
    for (int indent : {-1, 2}) {
        JsonWriter one(indent), two(indent);
        one.begin_object();
        two.begin_object();
        for (const std::string& t : texts) {
            one.member("k", t);
            two.key("k");
            two.string(t);
        }
        one.end_object();
        two.end_object();
        EXPECT_EQ(one.view(), two.view()) << indent;
    }
    JsonWriter w;
    w.begin_object();
    w.member("a", "x");
    w.member("b", "紫\"");
    w.end_object();
    EXPECT_EQ(w.view(), R"({"a": "x", "b": "紫\""})");
}

// int_member() and bool_member() write what key() and the value's step
// write, for numbers on both sides of the small ones they write in one
// move, first and after other members, in both forms.
TEST(JsonWriter, NumberAndBooleanMembersAreKeyAndValue) {
    const int numbers[] = {0, 9, 10, 99, 100, -1, -10, 2147483647, -2147483647 - 1};
    for (int indent : {-1, 2}) {
        JsonWriter one(indent), two(indent);
        one.begin_object();
        two.begin_object();
        for (int n : numbers) {
            one.int_member("number", n);
            two.key("number");
            two.number(n);
            one.bool_member("b", n % 2 == 0);
            two.key("b");
            two.boolean(n % 2 == 0);
        }
        one.key("inner");
        two.key("inner");
        one.begin_object();
        two.begin_object();
        one.bool_member("first", false);
        two.key("first");
        two.boolean(false);
        one.end_object();
        two.end_object();
        one.end_object();
        two.end_object();
        EXPECT_EQ(one.view(), two.view()) << indent;
    }
    JsonWriter w;
    w.begin_object();
    w.int_member("i", 7);
    w.bool_member("t", true);
    w.bool_member("f", false);
    w.int_member("j", 42);
    w.end_object();
    EXPECT_EQ(w.view(), R"({"i": 7, "t": true, "f": false, "j": 42})");
}

// The texts the one-step entries are tried on: the short ones they write in
// one move and every kind that takes the general path instead.
const std::string ENTRY_TEXTS[] = {"",
                                   "禄",
                                   "紫微",
                                   "得地",
                                   "major",
                                   "helper",
                                   "1990-08-16 08:30",
                                   "seventeen letters",
                                   "q\"",
                                   "back\\",
                                   "tab\there",
                                   std::string("\xE5\xBC", 2),
                                   "São Paulo",
                                   "😀",
                                   std::string("\xED\xA0\x80", 3),
                                   std::string("a\0b", 3)};

// The one-step calls for members of strings and of plain texts.
template <std::size_t N>
void members(JsonWriter& w, const ziwei::app::JsonText (&m)[N]) {
    w.text_members(m);
}
template <std::size_t N>
void members(JsonWriter& w, const ziwei::app::JsonPlain (&m)[N]) {
    w.plain_members(m);
}
template <std::size_t N>
void object(JsonWriter& w, const ziwei::app::JsonText (&m)[N]) {
    w.text_object(m);
}
template <std::size_t N>
void object(JsonWriter& w, const ziwei::app::JsonPlain (&m)[N]) {
    w.plain_object(m);
}

// The same entries written by the one-step calls of `Member` (first) and
// member by member (second), after other members, as a member's value and
// as elements.
template <class Member, class Text>
std::pair<std::string, std::string> entries_both_ways(int indent, Text a, Text b, Text last) {
    JsonWriter one(indent), two(indent);
    one.begin_object();
    two.begin_object();
    const Member first[] = {{"first", b}};
    members(one, first);
    two.member("first", b);
    one.key("n");
    one.number(1);
    two.key("n");
    two.number(1);
    const Member pair[] = {{"a", a}, {"bb", b}, {"ccc", last}};
    members(one, pair);
    two.member("a", a);
    two.member("bb", b);
    two.member("ccc", last);
    one.key("o");
    const Member named[] = {{"name", a}, {"kind", b}};
    object(one, named);
    two.key("o");
    two.begin_object();
    two.member("name", a);
    two.member("kind", b);
    two.end_object();
    one.key("list");
    one.begin_array();
    two.key("list");
    two.begin_array();
    for (int i = 0; i < 2; ++i) {
        const Member x[] = {{"x", b}};
        object(one, x);
        two.begin_object();
        two.member("x", b);
        two.end_object();
    }
    one.end_array();
    two.end_array();
    const Member end[] = {{"last", a}};
    members(one, end);
    two.member("last", a);
    one.end_object();
    two.end_object();
    return {std::string(one.view()), std::string(two.view())};
}

// text_members() and text_object() write what member() for each text writes,
// whatever the texts, in both forms.
TEST(JsonWriter, TextEntriesAreMembersWrittenOneByOne) {
    for (int indent : {-1, 2})
        for (const std::string& a : ENTRY_TEXTS)
            for (const std::string& b : ENTRY_TEXTS) {
                const auto [one, two] = entries_both_ways<ziwei::app::JsonText, std::string_view>(indent, a, b, "紫微");
                ASSERT_EQ(one, two) << indent << " [" << a << "] [" << b << "]";
            }
    JsonWriter w;
    w.begin_array();
    w.text_object({{"name", "紫微"}, {"sihua", ""}, {"kind", "major"}});
    w.text_object({{"name", "q\""}});
    w.end_array();
    EXPECT_EQ(w.view(), R"([{"name": "紫微", "sihua": "", "kind": "major"}, {"name": "q\""}])");
}

// The quick check of short texts answers as the full one does: a text
// written as a value equals the same text written as a name, which always
// takes the full check. Every string of up to three pieces around the edges
// of the quick check's classes.
TEST(JsonWriter, QuickCheckOfShortTextsAgreesWithTheFullOne) {
    const std::string pieces[] = {"a",
                                  " ",
                                  "~",
                                  "\x7f",
                                  "\"",
                                  "\\",
                                  "\x1f",
                                  std::string(1, '\0'),
                                  "紫",
                                  "\xE1\x80\x80",
                                  "\xEC\xBF\xBF",
                                  "\xEE\x80\x80",
                                  "\xEF\xBF\xBF",
                                  "\xE0\xA0\x80",
                                  "\xE0\x80\x80",
                                  "\xED\x9F\xBF",
                                  "\xED\xA0\x80",
                                  "\xC3\xA9",
                                  "\xF0\x9F\x98\x80",
                                  "\x80",
                                  "\xE5\xBC",
                                  "\xFF"};
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 3; ++length) {
        const std::size_t before = texts.size();
        for (std::size_t i = 0; i < before; ++i)
            for (const std::string& p : pieces) texts.push_back(texts[i] + p);
    }
    for (const std::string& t : texts) {
        JsonWriter as_value, as_name;
        as_value.string(t);
        as_name.key(t);
        ASSERT_EQ(std::string(as_value.view()) + ": ", as_name.view());
    }
}

// Plain texts of every length up to 40 bytes (a prefix of LETTERS each),
// and others: none empty of meaning to the writer, none needing an escape.
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP";
constexpr auto PREFIXES = []() consteval {
    std::array<ziwei::base::PlainText, 41> out{};
    for (std::size_t n = 0; n < out.size(); ++n) out[n] = ziwei::base::PlainText(LETTERS.substr(0, n));
    return out;
}
();
constexpr ziwei::base::PlainText OTHER_PLAIN[] = {"紫微", "平和", "São Paulo", "\xF0\x9F\x98\x80", "~\x7F"};

// A plain text is written as it is, between quotes, by every step that
// takes one, at every length (each way the short copy goes).
TEST(JsonWriter, PlainTextsAreWrittenAsTheyAre) {
    for (const ziwei::base::PlainText text : PREFIXES) {
        const std::string quoted = "\"" + std::string(text) + "\"";
        JsonWriter w;
        w.begin_array();
        w.plain_object({{"t", text}});
        w.string(text);
        w.end_array();
        ASSERT_EQ(w.view(), "[{\"t\": " + quoted + "}, " + quoted + "]") << text.size();
    }
}

// plain_members() and plain_object() write what member() for each text
// writes, in both forms.
TEST(JsonWriter, PlainEntriesAreMembersWrittenOneByOne) {
    std::vector<ziwei::base::PlainText> texts(PREFIXES.begin(), PREFIXES.end());
    texts.insert(texts.end(), std::begin(OTHER_PLAIN), std::end(OTHER_PLAIN));
    for (int indent : {-1, 2})
        for (const ziwei::base::PlainText a : texts)
            for (const ziwei::base::PlainText b : OTHER_PLAIN) {
                const auto [one, two] = entries_both_ways<ziwei::app::JsonPlain, ziwei::base::PlainText>(indent, a, b,
                                                                                                         {});
                ASSERT_EQ(one, two) << indent << " [" << a << "] [" << b << "]";
            }
}

}  // namespace
