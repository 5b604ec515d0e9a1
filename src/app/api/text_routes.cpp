/*
 * Answers a chart request with plain text. The query is read and the chart text made in one step,
 * whose failures are 400s; the finished text is then put into the asked script, where a failure is
 * a 500.
 */
#include "app/api/text_routes.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/api/user_pattern_table.hpp"
#include "app/doc/chart_text.hpp"
#include "app/http/reply.hpp"
#include "app/util/chinese_script.hpp"
#include "base/error.hpp"

namespace ziwei::app {

void register_text_routes(Router& router) {
    // `lang=zh-Hant` gives the text (and its refusals) in Traditional
    // characters; the name stays as it was typed.
    router.add("GET", "/api/text", [](const RouteRequest& req, httplib::Response& res) {
        // Set before the try so that a refusal of `lang` itself still has a script for its
        // message.
        Script script = Script::simplified;
        std::string text;
        try {
            script = read_lang_param(req.query);
            // Owns the combined table that the chart call may read by reference, so it must
            // outlive that call.
            std::optional<query::PatternTable> holder;
            text = chart_text_from_params(req.query, pick(req.query, "patterns") == "1" ? patterns_with_users(holder)
                                                                                        : query::builtin_patterns());
        } catch (const std::exception& e) {
            return send_json_error(res, 400, message_for_script(e.what(), script));
        }
        try {
            text = for_script(text, script, {pick(req.query, "name")});
        } catch (const std::exception& e) {
            return send_json_error(res, 500, e.what());
        }
        res.status = 200;
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

}  // namespace ziwei::app
