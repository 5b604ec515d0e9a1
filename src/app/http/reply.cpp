#include "app/http/reply.hpp"

#include <string_view>

#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

void send_json(httplib::Response& res, const nlohmann::ordered_json& value, int status) {
    res.status = status;
    res.set_content(to_json_text(value), JSON_TYPE);
}

void send_json_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, nlohmann::ordered_json{{"error", to_valid_utf8(message)}}, status);
}

void send_error_page(httplib::Response& res, int status, const std::string& message) {
    std::string text = html_escape(to_valid_utf8(message));
    std::string body =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Error response</title>\n</head>\n<body>\n<h1>Error response</h1>\n"
        "<p>Error code: " + std::to_string(status) + "</p>\n<p>Message: " + text +
        "</p>\n</body>\n</html>\n";
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

}  // namespace ziwei::app
