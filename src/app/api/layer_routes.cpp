#include "app/api/layer_routes.hpp"

#include <exception>

#include "app/doc/layer_document.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

template <typename Build>
JsonRoute reply_of(Build build) {
    return [build](const RouteRequest& req) {
        try {
            return JsonReply{200, build(req.query)};
        } catch (const std::exception& e) {
            return JsonReply{400, nlohmann::ordered_json{{"error", to_valid_utf8(e.what())}}};
        }
    };
}

}  // namespace

void register_layer_routes(Router& router) {
    router.add_json("GET", "/api/luck", reply_of(luck_reply_from_params));
    router.add_json("GET", "/api/flying", reply_of(flying_from_params));
}

}  // namespace ziwei::app
