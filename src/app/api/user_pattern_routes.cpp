/*
 * Lists, saves and deletes the user's patterns as JSON replies. Input that cannot be taken is
 * answered with a 400 before the store is changed, and an exception from the store becomes a 500.
 * After a change the list is read again from the store, so the answer shows what was kept.
 */
#include "app/api/user_pattern_routes.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/query/patterns.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

Json list_json(const std::vector<query::UserPattern>& patterns) {
    Json list = Json::array();
    for (const query::UserPattern& p : patterns) list.push_back(Json{{"name", p.name}, {"query", p.query}});
    return Json{{"patterns", std::move(list)}};
}

JsonReply refused(const std::string& field, const std::string& message) {
    return JsonReply{400, Json{{"error", message}, {"field", field}}};
}

JsonReply failed(const std::exception& e) { return JsonReply{500, Json{{"error", e.what()}}}; }

// A member as text: the text, "" when absent, nullopt when of another kind.
std::optional<std::string> text_member(const Json& body, const char* key) {
    const auto it = body.find(key);
    // A null counts as absent, so a null `old_name` acts like a new pattern, and a null `name`
    // goes on to the pattern check as "".
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

JsonReply api_list() {
    try {
        return JsonReply{200, list_json(store::user_patterns())};
    } catch (const std::exception& e) {
        return failed(e);
    }
}

// Checks in order: the body's shape, the kind of each member, then the pattern against the others.
// The first failure answers, with the field it concerns; an unusable body or `old_name` is
// reported under "name".
JsonReply api_save(std::string_view body) {
    const std::optional<Json> read = read_json(body);
    if (!read || !read->is_object())
        return refused("name", "格局应为一个 JSON 对象，如 {\"name\": \"…\", \"query\": \"…\"}");
    const std::optional<std::string> name = text_member(*read, "name");
    const std::optional<std::string> text = text_member(*read, "query");
    const std::optional<std::string> old_name = text_member(*read, "old_name");
    if (!name) return refused("name", "格局名称应为文字");
    if (!text) return refused("query", "格局条件应为文字");
    if (!old_name) return refused("name", "原名称（old_name）应为文字");
    try {
        std::vector<query::UserPattern> others = store::user_patterns();
        // The pattern being replaced is left out of the check, so it is not compared with itself.
        // Rewriting the query of "A" with both names "A" checks it against the rest alone.
        std::erase_if(others, [&](const query::UserPattern& p) { return p.name == *old_name; });
        const query::UserPattern pattern{*name, *text};
        if (const auto refusal = query::check_user_pattern(pattern, others))
            return refused(refusal->field, refusal->message);
        store::save_user_pattern(*old_name, pattern);
        return JsonReply{200, list_json(store::user_patterns())};
    } catch (const std::exception& e) {
        return failed(e);
    }
}

JsonReply api_delete(const ParamMap& params) {
    const auto name = params.find("name");
    // Only the first `name` value counts; with none, or an empty one, the store is not asked.
    if (name == params.end() || name->second.empty() || name->second.front().empty())
        return JsonReply{400, Json{{"error", "请给出要删除的格局名称（name）"}}};
    try {
        // False from the store means that nothing had this name, which is a 404 and not a failure.
        if (!store::delete_user_pattern(name->second.front()))
            return JsonReply{404, Json{{"error", "没有名为“" + name->second.front() + "”的自定格局"}}};
        return JsonReply{200, list_json(store::user_patterns())};
    } catch (const std::exception& e) {
        return failed(e);
    }
}

}  // namespace

void register_user_pattern_routes(Router& router) {
    router.add_json("GET", "/api/user-patterns", [](const RouteRequest&) { return api_list(); });
    router.add_json("PUT", "/api/user-patterns", [](const RouteRequest& req) { return api_save(req.body); });
    router.add_json("DELETE", "/api/user-patterns", [](const RouteRequest& req) { return api_delete(req.query); });
}

}  // namespace ziwei::app
