/*
 * Turns document builders that need only the query parameters into GET handlers, so the routes
 * differ only in path and builder.
 */
#include "app/api/layer_routes.hpp"

#include <exception>

#include "app/doc/layer_document.hpp"
#include "app/doc/refusal.hpp"

namespace ziwei::app {

namespace {

// The reply `build` makes of the query, or the chart route's 400 with the reason.
template <typename Build>
RouteHandler reply_of(Build build) {
    // The handler keeps its own copy of `build`, since it runs long after this call has returned.
    return [build](const RouteRequest& req, httplib::Response& res) {
        nlohmann::ordered_json reply;
        try {
            reply = build(req.query);
        } catch (const std::exception& e) {
            // Returning here keeps the success reply below from overwriting the 400.
            return send_json(res, refusal_json(e), 400);
        }
        send_json(res, reply);
    };
}

}  // namespace

void register_layer_routes(Router& router) {
    router.add("GET", "/api/luck", reply_of(luck_reply_from_params));
    router.add("GET", "/api/flying", reply_of(flying_from_params));
    router.add("GET", "/api/lunar-months", reply_of(lunar_months_from_params));
    router.add("GET", "/api/lunar-month", reply_of(lunar_month_days_from_params));
}

}  // namespace ziwei::app
