/*
 * Matches a GET path exactly against two routes and runs the chosen builder through reply_of,
 * which wraps its result or its exception in a reply.
 */
#include "app/layer_routes.hpp"

#include <exception>

#include "app/layer_document.hpp"
#include "app/text.hpp"

namespace ziwei::app {

namespace {

template <typename Build>
JsonReply reply_of(Build build, const ParamMap& query) {
    // The builder runs inside the try; only exceptions derived from std::exception become a 400.
    try {
        return JsonReply{200, build(query)};
    } catch (const std::exception& e) {
        return JsonReply{400, nlohmann::ordered_json{{"error", to_valid_utf8(e.what())}}};
    }
}

}  // namespace

std::optional<JsonReply> layer_route(std::string_view method, std::string_view path, const ParamMap& query) {
    if (method != "GET") return std::nullopt;
    if (path == "/api/luck") return reply_of(luck_reply_from_params, query);
    if (path == "/api/flying") return reply_of(flying_from_params, query);
    return std::nullopt;
}

}  // namespace ziwei::app
