// The batch reader against a reading of the whole value: for a line that is
// a JSON object whose members are texts, whole numbers, booleans or null, the
// answer of batch_line is the document (or the refusal) that the chart
// parameters read from the whole value give; for a line that is no JSON
// object at all it is a refusal. Lines with members of other kinds only
// have to get an object.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/doc/batch.hpp"
#include "app/doc/document.hpp"
#include "app/util/params.hpp"
#include "app/util/text.hpp"
#include "require.hpp"

namespace {

using Json = nlohmann::ordered_json;

// What a line's value says about the parameters, read in one piece.
enum class Shape { not_an_object, simple, other };

// Two members of one name make `twice`: which one counts is the reader's to
// say, so such lines are left out of the comparison.
Shape read_params(const std::string& text, ziwei::app::ParamMap& params, bool& twice) {
    std::set<std::string> names;
    const Json::parser_callback_t note_names = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second)
            twice = true;
        return true;
    };
    const Json value = Json::parse(text, note_names, false);
    if (value.is_discarded() || !value.is_object()) return Shape::not_an_object;
    for (const auto& [name, v] : value.items()) {
        if (v.is_null()) {
            params.erase(name);
            continue;
        }
        std::string t;
        if (v.is_string()) t = v.get<std::string>();
        else if (v.is_boolean()) t = v.get<bool>() ? "true" : "false";
        else if (v.is_number_integer()) t = v.dump();
        else return Shape::other;  // decimals and nested values are written by the writer of the day
        if (t.empty()) params.erase(name);
        else params[name] = {t};
    }
    return Shape::simple;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // A line holds no line break; the reader repairs broken UTF-8 first.
    if (line.find('\n') != std::string_view::npos) return 0;
    std::string answer;
    int answers = 0;
    ziwei::app::batch_line(line, [&](std::string_view out) {
        ++answers;
        answer = out;
    });
    require(answers == 1);
    const Json got = Json::parse(answer, nullptr, false);
    require(got.is_object());

    const std::string text = ziwei::app::to_valid_utf8(line);
    ziwei::app::ParamMap params;
    bool twice = false;
    const Shape shape = read_params(text, params, twice);
    if (shape == Shape::not_an_object) {
        require(got.size() == 1 && got.contains("error") && got["error"].is_string());
        return 0;
    }
    if (shape == Shape::other || twice) return 0;

    std::string expected;
    try {
        expected = ziwei::app::document_text_from_params(params);
    } catch (const std::exception& e) {
        require(got.size() == 1 && got.value("error", std::string()) == ziwei::app::to_valid_utf8(e.what()));
        return 0;
    }
    require(answer == expected);
    return 0;
}
