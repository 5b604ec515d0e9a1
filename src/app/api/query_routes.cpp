/*
 * Wraps functions that turn query parameters into finished JSON text as GET handlers, with one
 * shared path for refusals.
 */
#include "app/api/query_routes.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/api/user_pattern_table.hpp"
#include "app/doc/chain_document.hpp"
#include "app/doc/hour_candidates.hpp"
#include "app/doc/pattern_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/query/patterns.hpp"

namespace ziwei::app {

namespace {

// The reply `answer` writes from the query's parameters, or 400 with the reason.
template <typename Answer>
RouteHandler text_reply(Answer answer) {
    return [answer](const RouteRequest& req, httplib::Response& res) {
        // Built in full before the response is touched, so an exception midway leaves no partial
        // body behind the 400.
        std::string text;
        try {
            text = answer(req.query);
        } catch (const std::exception& e) {
            return send_json_error(res, 400, e.what());
        }
        res.status = 200;
        // The answer is already serialized, so it is sent as it stands rather than through
        // `send_json`.
        res.set_content(text, "application/json; charset=utf-8");
    };
}

}  // namespace

void register_query_routes(Router& router) {
    router.add("GET", "/api/query", text_reply([](const ParamMap& params) { return query_reply_from_params(params); }));
    router.add("GET", "/api/hours", text_reply(hour_candidates_from_params));
    router.add("GET", "/api/patterns", text_reply([](const ParamMap& params) {
                   // Each request gets its own empty holder, which stays alive until the reply
                   // text has been built from the table.
                   std::optional<query::PatternTable> holder;
                   return patterns_reply_from_params(params, patterns_with_users(holder));
               }));
    router.add("GET", "/api/chains", text_reply(chains_reply_from_params));
}

}  // namespace ziwei::app
