// One batch line in, one answer out: what a line that is not a chart request
// is told, and that a line's values reach the request reader as a query's.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/doc/batch.hpp"
#include "app/doc/document.hpp"
#include "app/util/json.hpp"

namespace {

using ziwei::app::ParamMap;

std::string answer(std::string_view line) {
    std::string out;
    int calls = 0;
    ziwei::app::batch_line(line, [&](std::string_view text) {
        out.assign(text);
        ++calls;
    });
    EXPECT_EQ(calls, 1) << line;
    return out;
}

std::string error(const std::string& message) { return R"({"error": ")" + message + R"("})"; }

std::string document(const ParamMap& params) { return ziwei::app::to_json_text(ziwei::app::build_from_params(params)); }

TEST(Batch, WhatIsWrongWithALineIsSaid) {
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        // Objects holding a number no double can hold: the number is named.
        {R"({"longitude": 1e400})", error("输入行中的数值超出范围：1e400")},
        {R"({"date": "2000-1-5", "longitude": -1e400})", error("输入行中的数值超出范围：-1e400")},
        {R"({"name": [1, {"a": 2E+999}]})", error("输入行中的数值超出范围：2E+999")},
        {"{\"longitude\": 1" + std::string(400, '0') + "}", error("输入行中的数值超出范围：1" + std::string(400, '0'))},
        // Lines that are no object stay so, whatever they hold.
        {"[1e400]", error("输入行不是 JSON 对象")},
        {"1e400", error("输入行不是 JSON 对象")},
        {"{\"longitude\": 12", error("输入行不是 JSON 对象")},
        {"{\"longitude\": 1e400, ]", error("输入行中的数值超出范围：1e400")},
        // A number in range is its text, and the request reader judges it.
        {R"({"longitude": 99999})", error("经度（longitude）应在 -180 到 180 之间：99999")},
        {R"({"longitude": "-180.5"})", error("经度（longitude）应在 -180 到 180 之间：-180.5")},
        {R"({"longitude": 1e-400})", document({{"longitude", {"0"}}})},
        {R"({"longitude": 180})", document({{"longitude", {"180"}}})},
        {R"({"longitude": -180.0})", document({{"longitude", {"-180"}}})},
        {R"({"longitude": "东经"})", document({})},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
}

// Strings read where they stand in the line: escapes, quotes, backslashes and
// letters at every place around the eight-byte steps of the quick reading,
// repeated names, null and empty values; each line is answered as the whole
// JSON value reads it.
TEST(Batch, StringsAreReadTheSameWhereverTheirEscapesStand) {
    using Json = nlohmann::ordered_json;
    std::vector<std::string> values;
    for (std::size_t at = 0; at <= 17; ++at)
        for (const std::string mark : {"\"", "\\", "\n", "\t", "/", "紫", "\u2028"}) {
            std::string v(at, 'x');
            v += mark;
            v += std::string(17 - at, 'y');
            values.push_back(v);
        }
    std::vector<std::string> lines;
    for (const auto& v : values) lines.push_back(ziwei::app::to_json_text(Json{{"date", "1990-8-16"}, {"name", v}}));
    for (const std::string line : {
             R"({"name": "first", "date": "1990-8-16", "name": "sec\"ond\\"})",
             R"({"name": "fir\tst", "name": null, "date": "1990-8-16"})",
             R"({"name": "fir\nst", "name": "", "city": "北\/京"})",
             R"({"na\/me": "not a parameter", "date": "1990-8-16", "name\t": "x"})",
             R"({"time": "8:30", "time": "9:45", "gender": "female", "longitude": 116.25, "longitude": 90})",
             R"({"sihua": "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,太阳,天机", "year_boundary": "lichun"})",
         })
        lines.push_back(line);
    for (const auto& line : lines) {
        const Json value = Json::parse(line);
        ParamMap params;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it->is_null()) continue;
            std::string text = it->is_string() ? it->get<std::string>() : ziwei::app::to_json_text(*it);
            if (text.empty()) params.erase(it.key());
            else params[it.key()] = {text};
        }
        EXPECT_EQ(answer(line), document(params)) << line;
    }
    // A control character as it is inside a string is no JSON, wherever it stands.
    for (std::size_t at = 0; at <= 17; ++at) {
        std::string name = std::string(at, 'x') + '\x01' + std::string(17 - at, 'y');
        EXPECT_EQ(answer("{\"date\": \"1990-8-16\", \"name\": \"" + name + "\"}"), error("输入行不是 JSON 对象")) << at;
    }
}

// A line is judged at its first fault, read from its start, as a whole
// value's reading judges it: a number too large is named only when nothing
// before it is wrong, however the rest of the line is broken.
TEST(Batch, TheFirstFaultInTheLineDecides) {
    const std::string BAD = error("输入行不是 JSON 对象");
    const std::string DEEP = error("输入行嵌套过深");
    const std::string BIG = error("输入行中的数值超出范围：1e400");
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {"{\"longitude\": 1e400, \"name\": \"a\tb\"}", BIG},
        {"{\"name\": \"a\tb\", \"longitude\": 1e400}", BAD},
        {"{\"name\": \"a\x01"
         "b\", \"longitude\": 1e400}",
         BAD},
        {"{\"a\":\t1e400, \"name\": \"a\tb\"}", BIG},
        {"{\"a\": 1, \x01 \"b\": 1e400, \"c\": \"\t\"}", BAD},
        {"{\"longitude\": 1e400, \"name\": \"never closed}", BIG},
        {"{\"name\": \"never closed, \"longitude\": 1e400}", BAD},
        {"{\"longitude\": 1e400} trailing", BIG},
        {"{\"longitude\": 1e400 \"x\"}", BIG},
        {"{\"a\": 1 \"b\": 1e400}", BAD},
        {"{\"a\": 01, \"b\": 1e400}", BAD},
        {"{\"a\": [1e400]}", BIG},
        {"{\"a\": {\"b\": 1e400}}", BIG},
        {"{\"name\": 1.7976931348623159e308}", error("输入行中的数值超出范围：1.7976931348623159e308")},
        // Nesting: too deep only for a line that is JSON all through.
        {"{\"name\": " + std::string(64, '[') + std::string(64, ']') + "}", DEEP},
        {std::string(65, '[') + std::string(65, ']'), DEEP},
        {std::string(64, '[') + std::string(64, ']'), BAD},
        {"{\"name\": " + std::string(65, '[') + std::string(64, ']') + "}", BAD},
        {"{\"name\": " + std::string(70, '[') + "\"\t\"" + std::string(70, ']') + "}", BAD},
        {"{\"name\": " + std::string(65, '[') + "1e400" + std::string(65, ']') + "}", BIG},
        {"{\"name\": " + std::string(3000, '[') + "1 2" + std::string(3000, ']') + "}", BAD},
        // What no reading of JSON takes.
        {"\xef\xbb\xbf", BAD},
        {"{\"date\": \"1990-8-16\"}\xef\xbb\xbf", BAD},
        {"{\"name\": \"\\ud800\"}", BAD},
        {"{\"name\": \"\\x41\"}", BAD},
        {"{\"name\": tru}", BAD},
        {"{\"name\": nulll}", BAD},
        {"{\"a\": 1}}", BAD},
        {"{\"a\": 1}, {\"b\": 2}", BAD},
        {"\x0c{\"date\": \"1990-8-16\"}", BAD},
        {"", BAD},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line.substr(0, 80);
}

// Values as a whole value's reading gives them: integers within 64 bits as
// their digits, others as the nearest double; nested values as their JSON
// text, a repeated name at its first place with its last value.
TEST(Batch, ValuesReadAsTheWholeValueGivesThem) {
    struct Case {
        std::string line;
        std::string name;
    } cases[] = {
        {R"({"name": 123456789012345678901234567890})", "1.2345678901234568e+29"},
        {R"({"name": -9223372036854775808})", "-9223372036854775808"},
        {R"({"name": -9223372036854775809})", "-9223372036854775808.0"},
        {R"({"name": 18446744073709551615})", "18446744073709551615"},
        {R"({"name": 18446744073709551616})", "18446744073709551616.0"},
        {R"({"name": 1e-320})", "1e-320"},
        {R"({"name": 100e-2})", "1.0"},
        {R"({"name": -0})", "0"},
        {R"({"name": [1, 2.5, -0, -0.0, 1e2, "x\u00e9", true, false, null, {}, []]})",
         R"([1, 2.5, 0, -0.0, 100.0, "xé", true, false, null, {}, []])"},
        {R"({"name": {"b": 1, "a": 2, "b": 3}})", R"({"b": 3, "a": 2})"},
        {R"({"name": {"k\u0041": "v\/", "t": "\t"}})", R"({"kA": "v/", "t": "\t"})"},
        {R"({"name": [ 1 ,2 , [ ] , { } ]})", "[1, 2, [], {}]"},
        {"\xef\xbb\xbf{\"name\": \"bom\"}", "bom"},
        {R"({"name": "\ud83d\ude00\u0000"})", std::string("\xF0\x9F\x98\x80\0", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), document({{"name", {c.name}}})) << c.line;
}

}  // namespace
