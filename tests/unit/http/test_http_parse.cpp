// Reading what arrives over HTTP: targets, queries, forms, lengths, JSON bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/http/http_parse.hpp"

namespace {

using namespace ziwei::app;
using Json = nlohmann::ordered_json;

// The UTF-8 bytes of U+FFFD, the replacement character that the expectations below want in place
// of bytes that are not valid UTF-8.
const std::string FFFD = "\xEF\xBF\xBD";

// ============================================================ parsing

TEST(QueryParsing, Table) {
    struct Case {
        const char* what;
        std::string query;
        // Each name maps to its values in order of arrival. An empty value is not stored at all,
        // so "a=&b=1&a=3" leaves a with just "3".
        ParamMap expected;
    } cases[] = {
        {"plain pairs", "a=1&b=2", {{"a", {"1"}}, {"b", {"2"}}}},
        {"repeated names keep their order", "a=2&b=x&a=1", {{"a", {"2", "1"}}, {"b", {"x"}}}},
        {"pair without = dropped", "a&b=1", {{"b", {"1"}}}},
        {"empty value dropped", "a=&b=1&a=3", {{"a", {"3"}}, {"b", {"1"}}}},
        {"empty pairs skipped", "&&a=1&", {{"a", {"1"}}}},
        {"empty name kept", "=x", {{"", {"x"}}}},
        {"split at the first =", "a=b=c", {{"a", {"b=c"}}}},
        {"semicolon is no separator", "a=1;b=2", {{"a", {"1;b=2"}}}},
        {"plus is a blank", "name=a+b&c+d=e", {{"name", {"a b"}}, {"c d", {"e"}}}},
        {"escaped plus stays plus", "a=1%2B1", {{"a", {"1+1"}}}},
        {"UTF-8 escapes", "z=%E5%AD%90", {{"z", {"子"}}}},
        {"lower-case hex", "z=%e5%ad%90", {{"z", {"子"}}}},
        {"escaped name", "%6E%61me=x", {{"name", {"x"}}}},
        {"bad escapes stay as they are", "a=%zz%4&b=100%", {{"a", {"%zz%4"}}, {"b", {"100%"}}}},
        {"truncated UTF-8 escape", "a=%E5%AD", {{"a", {FFFD}}}},
        {"lone continuation byte", "a=x%80y", {{"a", {"x" + FFFD + "y"}}}},
        {"raw invalid byte", std::string("a=\xff"), {{"a", {FFFD}}}},
        {"escaped & and =", "a=%26%3D", {{"a", {"&="}}}},
        {"value of blanks is a value", "a=+", {{"a", {" "}}}},
        {"nothing", "", {}},
    };
    // Splitting has to come before decoding: in "a=%26%3D" the escaped & and = end up inside the
    // value "&=" instead of cutting it.
    for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.what;
}

TEST(QueryParsing, FormBodyIsRepairedBeforeParsing) {
    // The three bytes of 子 are complete and pass unchanged, while the lone lead byte E5 after
    // "city=" becomes one replacement character.
    EXPECT_EQ(parse_form(std::string("name=\xE5\xAD\x90&city=\xE5")), (ParamMap{{"name", {"子"}}, {"city", {FFFD}}}));
    EXPECT_EQ(parse_form("date=2000-1-5&time=9%3A05"), (ParamMap{{"date", {"2000-1-5"}}, {"time", {"9:05"}}}));
}

TEST(QueryParsing, PercentDecodeLeavesBytesAlone) {
    // The second argument decides whether + turns into a blank; %41 and %42 are decoded either
    // way.
    EXPECT_EQ(percent_decode("%41+%42", false), "A+B");
    EXPECT_EQ(percent_decode("%41+%42", true), "A B");
    // The expected string is built by length, since a "\0" literal would be read as an empty
    // string.
    EXPECT_EQ(percent_decode("%00", false), std::string(1, '\0'));
    EXPECT_EQ(percent_decode("%E5", false), "\xE5");  // repair is the caller's business
}

TEST(QueryParsing, TargetParts) {
    // The path ends at the first ? or #, and the query runs from that ? to any #, so "/a?b?c"
    // keeps its second ? in the query.
    struct Case {
        const char* target;
        const char* path;
        const char* query;
    } cases[] = {
        {"/api/chart?date=1", "/api/chart", "date=1"},
        {"/api/chart", "/api/chart", ""},
        {"/a?b?c", "/a", "b?c"},
        {"/a#frag", "/a", ""},
        {"/a?x=1#frag", "/a", "x=1"},
        {"/%61pi", "/%61pi", ""},  // the path is compared undecoded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target_path(c.target), c.path) << c.target;
        EXPECT_EQ(target_query(c.target), c.query) << c.target;
    }
}

TEST(BodyParsing, ContentLengthTable) {
    struct Case {
        const char* text;
        // No value means the text is not a usable length, which differs from a stated 0. Digits
        // too large for the type give SIZE_MAX instead, so a caller's size limit still refuses
        // them as too long.
        std::optional<std::size_t> value;
    } cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"+5", 5},
        {"0", 0},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"007", 7},
        {"99999999999999999999999999", SIZE_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << "'" << c.text << "'";
}

TEST(BodyParsing, StatedLengthOfEveryContentLengthHeader) {
    using V = std::vector<std::string>;
    EXPECT_EQ(stated_body_length(V{}), 0u);  // none stated: no body
    EXPECT_EQ(stated_body_length(V{"0"}), 0u);
    EXPECT_EQ(stated_body_length(V{"26", " 26"}), 26u);  // stated twice alike
    // Two valid lengths that disagree give no value; neither the first nor the larger one wins.
    EXPECT_EQ(stated_body_length(V{"26", "3"}), std::nullopt);
    // One unreadable header spoils the result even though the other states a valid 26.
    EXPECT_EQ(stated_body_length(V{"26", "abc"}), std::nullopt);
    EXPECT_EQ(stated_body_length(V{"-5"}), std::nullopt);
    EXPECT_EQ(stated_body_length(V{"99999999999999999999"}), SIZE_MAX);
}

TEST(BodyParsing, JsonBodyIsAnObjectOrEmpty) {
    EXPECT_EQ(parse_json_object(R"({"token": "t", "id": 3})"), (Json{{"token", "t"}, {"id", 3}}));
    // Broken text and valid JSON of another type both give an empty object, so a route can look up
    // members with a default without checking the type first.
    for (const char* text : {"", "[1, 2]", "\"text\"", "42", "null", "{broken", "{\"a\": 1} trailing", "NaN"})
        EXPECT_EQ(parse_json_object(text), Json::object()) << text;
    // The JSON parser rejects invalid UTF-8, so the stray byte must be replaced before parsing or
    // the whole body would come back empty.
    EXPECT_EQ(parse_json_object(std::string("{\"a\": \"x\xff\"}")), (Json{{"a", "x" + FFFD}}));
}

}  // namespace
