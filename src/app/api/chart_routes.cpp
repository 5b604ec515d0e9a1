#include "app/api/chart_routes.hpp"

#include <exception>
#include <string>

#include "app/doc/document.hpp"
#include "app/doc/refusal.hpp"

namespace ziwei::app {

void register_chart_routes(Router& router) {
    // The document is written straight to text, the same bytes as the value
    // that build_from_params makes.
    router.add("GET", "/api/chart", [](const RouteRequest& req, httplib::Response& res) {
        std::string text;
        try {
            text = document_text_from_params(req.query);
        } catch (const std::exception& e) {
            return send_json(res, refusal_json(e), 400);
        }
        res.status = 200;
        res.set_content(text, "application/json; charset=utf-8");
    });
}

}  // namespace ziwei::app
