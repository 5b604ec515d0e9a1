#include "app/api/query_routes.hpp"

#include <exception>
#include <string>

#include "app/doc/query_answer.hpp"

namespace ziwei::app {

void register_query_routes(Router& router) {
    router.add("GET", "/api/query", [](const RouteRequest& req, httplib::Response& res) {
        std::string text;
        try {
            text = query_reply_from_params(req.query);
        } catch (const std::exception& e) {
            return send_json_error(res, 400, e.what());
        }
        res.status = 200;
        res.set_content(text, "application/json; charset=utf-8");
    });
}

}  // namespace ziwei::app
