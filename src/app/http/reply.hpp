// What a route answers, and the replies every route shares.
#pragma once

#include <string>
#include <string_view>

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

// What every reply says about how it may be used: no page of any site may
// frame it (X-Frame-Options and the policy's frame-ancestors), the browser
// takes its Content-Type as given (nosniff), and its Content-Security-Policy
// is CLOSED_POLICY, which lets a reply that is not the page load nothing.
inline constexpr const char* CLOSED_POLICY = "default-src 'none'; frame-ancestors 'none'";
void set_security_headers(httplib::Response& res);

// The policy of the page and of its files: scripts, styles, fonts and
// requests from this server only; images also from data: (the cloud's
// captcha), blob: (the picture export) and `image_origin` when it is not
// empty (the cloud service's interpretation QR code).
std::string page_policy(std::string_view image_origin);
// Gives `res` the page's policy instead of the closed one.
void set_page_policy(httplib::Response& res, std::string_view image_origin);

// "scheme://host[:port]" of an absolute http(s) URL; "" for anything else.
std::string url_origin(std::string_view url);

// A whole reply as bytes, for a connection no request handler serves (a
// refused or timed-out one): the status line, `res`'s headers with the
// security headers, its length, "Connection: close" and its body.
std::string raw_reply(httplib::Response res, std::string_view reason);

}  // namespace ziwei::app
