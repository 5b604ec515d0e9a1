// What a route answers, and the replies every route shares.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace ziwei::app {

// A JSON route's answer: its HTTP status and its body.
struct JsonReply {
    int status = 200;
    nlohmann::ordered_json body;
};

// `value` as the reply, "application/json; charset=utf-8".
void send_json(httplib::Response& res, const nlohmann::ordered_json& value, int status = 200);

// A JSON error reply, {"error": message}, as the API routes give.
void send_json_error(httplib::Response& res, int status, const std::string& message);

// The HTML error page of a status, in the form browsers show.
void send_error_page(httplib::Response& res, int status, const std::string& message);

}  // namespace ziwei::app
