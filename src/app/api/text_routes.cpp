#include "app/api/text_routes.hpp"

#include <exception>
#include <string>

#include "app/doc/chart_text.hpp"
#include "app/http/reply.hpp"

namespace ziwei::app {

void register_text_routes(Router& router) {
    router.add("GET", "/api/text", [](const RouteRequest& req, httplib::Response& res) {
        std::string text;
        try {
            text = chart_text_from_params(req.query);
        } catch (const std::exception& e) {
            return send_json_error(res, 400, e.what());
        }
        res.status = 200;
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

}  // namespace ziwei::app
