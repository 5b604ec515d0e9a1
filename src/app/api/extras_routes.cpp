/*
 * Builds the whole extras reply from the query before anything is sent, so an exception thrown
 * while building it can still become a 400 with its message.
 */
#include "app/api/extras_routes.hpp"

#include <exception>

#include "app/doc/extras_document.hpp"
#include "app/doc/refusal.hpp"

namespace ziwei::app {

void register_extras_routes(Router& router) {
    router.add("GET", "/api/extras", [](const RouteRequest& req, httplib::Response& res) {
        nlohmann::ordered_json reply;
        try {
            reply = extras_from_params(req.query);
        } catch (const std::exception& e) {
            return send_json(res, refusal_json(e), 400);
        }
        send_json(res, reply);
    });
}

}  // namespace ziwei::app
