// `ziwei-cast --batch` reads a line's members as the chart route would take
// them, whatever way the JSON writes them: every number form, escapes,
// repeated names, null and empty values, blanks around the tokens. Each
// answer is checked against the line read as a whole JSON value.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// The answer for `line` worked out from the whole value: strings as they
// are, other values as their JSON text, null and "" as absent.
std::string expected_answer(const std::string& line) {
    const Json value = Json::parse(line);
    ziwei::app::ParamMap params;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_null()) continue;
        std::string text = it->is_string() ? it->get<std::string>() : ziwei::app::to_json_text(*it);
        if (!text.empty()) params[it.key()] = {text};
    }
    try {
        return ziwei::app::document_text_from_params(params);
    } catch (const std::exception& e) {
        return ziwei::app::to_json_text(Json{{"error", e.what()}});
    }
}

TEST(BatchReading, EveryWayOfWritingAMemberReadsAsTheWholeValue) {
    const std::vector<std::string> lines = {
        R"({"date": "1990-8-16", "longitude": 116.5})",
        R"({"date": "1990-8-16", "longitude": 90.0})",
        R"({"date": "1990-8-16", "longitude": 1E2})",
        R"({"date": "1990-8-16", "longitude": 1.5e-3})",
        R"({"date": "1990-8-16", "longitude": -0.0})",
        R"({"date": "1990-8-16", "longitude": -0})",
        R"({"date": "1990-8-16", "longitude": 7e0})",
        R"({"date": "1990-8-16", "longitude": -122.41941550000001})",
        R"({"date": "1990-8-16", "longitude": 180.0000000000000001})",
        R"({"date": "1990-8-16", "longitude": 500})",
        R"({"name": 123456789012345678, "city": 12345678901234567890})",
        R"({"name": 1e-400, "city": 0.1})",
        R"({"name": "a\/b\bc\fd\ne\rf\tg\"h\\i", "city": "北京"})",
        R"({"name": "\u5f20\u4e09", "city": "\ud83d\ude00"})",
        R"({"na\u006de": "key escaped", "date": "1991-2-3"})",
        R"({"date": "1990-8-16", "date": "1991-1-1"})",
        R"({"date": "1990-8-16", "date": null})",
        R"({"date": "1990-8-16", "date": ""})",
        R"({"gender": true, "leap": false, "leap": 1, "calendar": "lunar", "date": "2020-4-10"})",
        "  {  \"date\"  :  \"1990-8-16\"\t,\r\"time\":\"8:30\"  }  ",
        R"({"date": "1990-8-16", "sihua": "庚:太阳,武曲,天同,太阴", "year_boundary": "lichun"})",
        R"({})",
    };
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    const RunResult r = run_cast({"--batch", "--jobs", "1"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> answers;
    for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(answers.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(answers[i], expected_answer(lines[i])) << lines[i];
}

}  // namespace
