/*
 * Pins the exact text the program writes for JSON values, in compact and indented form, and the
 * depth at which its reader gives up. Values are built with nlohmann's insertion-ordered type,
 * turned into text and compared byte for byte, then both forms are parsed back and must equal the
 * starting value. The last test goes the other way and feeds raw text to the reader, which answers
 * with an optional.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/util/json.hpp"

namespace {

using Json = nlohmann::ordered_json;
using ziwei::app::to_json_text;
using ziwei::app::to_json_text_indented;

struct Case {
    const char* what;
    Json value;
    // Compared as a whole, so a changed blank after a comma or colon fails the row too.
    const char* text;
};

TEST(JsonText, CompactFormTable) {
    const Case cases[] = {
        {"null", nullptr, "null"},
        {"booleans", Json::array({true, false}), "[true, false]"},
        {"integers", Json::array({0, -7, 2026, std::numeric_limits<long long>::min()}),
         "[0, -7, 2026, -9223372036854775808]"},
        {"unsigned", Json(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {"whole real keeps its point", 120.0, "120.0"},
        {"fractions round-trip", Json::array({116.4, -0.5, 0.1}), "[116.4, -0.5, 0.1]"},
        {"huge real", 1e300, "1e+300"},
        {"non-finite becomes null", std::numeric_limits<double>::quiet_NaN(), "null"},
        {"infinity becomes null", std::numeric_limits<double>::infinity(), "null"},
        {"empty containers", Json{{"a", Json::array()}, {"b", Json::object()}}, R"({"a": [], "b": {}})"},
        {"separators", Json{{"a", 1}, {"b", Json::array({1, 2})}}, R"({"a": 1, "b": [1, 2]})"},
        {"Chinese unescaped", Json{{"名", "紫微斗数"}}, R"({"名": "紫微斗数"})"},
        {"escapes", "q\"b\\n\nr\rt\tb\bf\f", R"("q\"b\\n\nr\rt\tb\bf\f")"},
        {"control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
        {"astral plane", "𝄞", "\"𝄞\""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_text(c.value), c.text) << c.what;
}

TEST(JsonText, KeepsInsertionOrderNotAlphabetical) {
    // With nlohmann's default sorted object the same steps would give alpha, mu, zeta.
    Json v = Json::object();
    v["zeta"] = 1;
    v["alpha"] = 2;
    v["mu"] = Json{{"y", 1}, {"b", 2}};
    EXPECT_EQ(to_json_text(v), R"({"zeta": 1, "alpha": 2, "mu": {"y": 1, "b": 2}})");
}

TEST(JsonText, InvalidUtf8IsRepairedNotRejected) {
    // A lone continuation byte and a truncated three-byte sequence.
    Json v = std::string(
        "a\x80"
        "b\xE5\xAD",
        5);
    // The cut-short pair E5 AD gives one U+FFFD, not one for each byte. The literals are split
    // before b because a hex escape would take b as a further digit.
    EXPECT_EQ(to_json_text(v),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

TEST(JsonText, OutputParsesBackToTheSameValue) {
    // Braced pairs that start with a string become objects, so the list is spelled Json::array to
    // stay an array.
    Json v = Json{{"meta", {{"name", "张三 \"三\""}, {"lon", 113.25}, {"ok", true}, {"n", nullptr}}},
                  {"list", Json::array({1, "二", Json::array({3.5})})}};
    EXPECT_EQ(Json::parse(to_json_text(v)), v);
    EXPECT_EQ(Json::parse(to_json_text_indented(v)), v);
}

TEST(JsonText, IndentedFormUsesTwoBlanksPerLevel) {
    Json v = Json{{"token", "t"}, {"user", {{"id", 7}}}, {"tags", Json::array({"a"})}, {"e", Json::object()}};
    EXPECT_EQ(to_json_text_indented(v),
              "{\n"
              "  \"token\": \"t\",\n"
              "  \"user\": {\n"
              "    \"id\": 7\n"
              "  },\n"
              "  \"tags\": [\n"
              "    \"a\"\n"
              "  ],\n"
              "  \"e\": {}\n"
              "}");
    EXPECT_EQ(to_json_text_indented(Json{{"a", 1}}, 4), "{\n    \"a\": 1\n}");
}
}  // namespace

// Nesting is refused where JSON is read, at the same depth everywhere.
TEST(JsonRead, NestingBeyondTheLimitIsRefusedWithoutACrash) {
    using ziwei::app::MAX_JSON_DEPTH;
    // nested(3) gives [[[]]], so the argument is exactly the depth.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit is inclusive: one level more is refused.
    EXPECT_TRUE(ziwei::app::read_json(nested(MAX_JSON_DEPTH)).has_value());
    EXPECT_FALSE(ziwei::app::read_json(nested(MAX_JSON_DEPTH + 1)).has_value());
    EXPECT_FALSE(ziwei::app::read_json(nested(200000)).has_value());
    // Text that ends too early gives an empty optional as well, not an exception.
    EXPECT_FALSE(ziwei::app::read_json("{\"a\": ").has_value());
    // dump() is nlohmann's own compact form, which puts no blanks after commas and colons.
    EXPECT_EQ(ziwei::app::read_json("{\"a\": [1, {\"b\": null}]}")->dump(), "{\"a\":[1,{\"b\":null}]}");
}
