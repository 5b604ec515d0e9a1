/*
 * Converts a batch of texts between Simplified and Traditional, keeping their order. The request
 * is checked completely before the first conversion, so bad input is a 400 and only a failing
 * conversion is a 500; neither returns part of the batch.
 */
#include "app/api/script_routes.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/util/chinese_script.hpp"
#include "app/util/json.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

JsonReply refused(const std::string& message) { return JsonReply{400, Json{{"error", message}}}; }

JsonReply api_convert(std::string_view body) {
    const std::optional<Json> read = read_json(body);
    if (!read || !read->is_object())
        return refused("转换请求应为一个 JSON 对象，如 {\"to\": \"zh-Hant\", \"texts\": [\"命宫\"]}");
    // An absent member reads as null, so a missing "to" or "texts" is refused by the same type
    // checks as one of the wrong type.
    auto member = [&](const char* name) { return read->contains(name) ? read->at(name) : Json(); };
    const Json to = member("to");
    const std::optional<Script> script = to.is_string() ? script_of_lang(to.get<std::string>()) : std::nullopt;
    if (!script)
        return refused("目标文字（to）不正确：" + (to.is_string() ? to.get<std::string>() : to.dump()) +
                       "（应为 zh-Hans 或 zh-Hant）");
    const Json texts = member("texts");
    if (!texts.is_array()) return refused("texts 应为文字的数组");
    // The limit itself is accepted: 5000 texts pass, 5001 are refused.
    if (texts.size() > MAX_CONVERT_TEXTS)
        return refused("一次最多转换 " + std::to_string(MAX_CONVERT_TEXTS) + " 段文字，收到 " +
                       std::to_string(texts.size()) + " 段");
    // Must come before the conversion loop, whose get_ref throws on an element that is not a
    // string and would turn a bad request into a 500.
    for (const Json& t : texts)
        if (!t.is_string()) return refused("texts 应为文字的数组：" + t.dump());
    Json out = Json::array();
    try {
        for (const Json& t : texts) {
            const std::string& text = t.get_ref<const std::string&>();
            out.push_back(*script == Script::traditional ? to_traditional(text) : to_simplified(text));
        }
    } catch (const std::exception& e) {
        return JsonReply{500, Json{{"error", e.what()}}};
    }
    return JsonReply{200, Json{{"texts", std::move(out)}}};
}

}  // namespace

void register_script_routes(Router& router) {
    router.add_json("POST", "/api/convert", [](const RouteRequest& req) { return api_convert(req.body); });
}

}  // namespace ziwei::app
