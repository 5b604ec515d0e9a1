// One batch line in, one answer out: what a line that is not a chart request
// is told, and that a line's values reach the request reader as a query's.
#include <gtest/gtest.h>

#include <string>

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

std::string document(const ParamMap& params) {
    return ziwei::app::to_json_text(ziwei::app::build_from_params(params));
}

TEST(Batch, WhatIsWrongWithALineIsSaid) {
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        // Objects holding a number no double can hold: the number is named.
        {R"({"longitude": 1e400})", error("输入行中的数值超出范围：1e400")},
        {R"({"date": "2000-1-5", "longitude": -1e400})", error("输入行中的数值超出范围：-1e400")},
        {R"({"name": [1, {"a": 2E+999}]})", error("输入行中的数值超出范围：2E+999")},
        {"{\"longitude\": 1" + std::string(400, '0') + "}",
         error("输入行中的数值超出范围：1" + std::string(400, '0'))},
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

}  // namespace
