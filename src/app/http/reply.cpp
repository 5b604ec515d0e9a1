/*
 * Fills httplib responses with JSON or HTML, sets the headers that limit what a browser may do
 * with them, and can write a response out as raw HTTP text. Messages pass through to_valid_utf8
 * before they enter a body, since both body types declare UTF-8. Two functions write
 * Content-Security-Policy, and the one called last wins.
 */
#include "app/http/reply.hpp"

#include <string_view>

#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

// Each input character is replaced once in a single pass, so the "&" of an inserted entity is not
// escaped again: "<b>" gives "&lt;b&gt;".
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

void set_security_headers(httplib::Response& res) {
    // httplib keeps headers in a multimap and set_header adds to it, so without erasing first a
    // second call would send each header twice.
    res.headers.erase("X-Frame-Options");
    res.headers.erase("X-Content-Type-Options");
    res.headers.erase("Content-Security-Policy");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", CLOSED_POLICY);
}

std::string page_policy(std::string_view image_origin) {
    std::string images = "'self' data: blob:";
    // The leading blank separates the origin from "blob:" in the source list.
    if (!image_origin.empty()) images += " " + std::string(image_origin);
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src " + images +
           "; connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
           "frame-ancestors 'none'";
}

// Call it after set_security_headers, which would otherwise put the closed policy back.
void set_page_policy(httplib::Response& res, std::string_view image_origin) {
    res.headers.erase("Content-Security-Policy");
    res.set_header("Content-Security-Policy", page_policy(image_origin));
}

std::string url_origin(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return "";
    const std::string scheme = lower_ascii(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return "";
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials before an "@" are no part of an origin; a policy source
    // must not carry blanks, quotes or semicolons either.
    const std::string_view host = authority.substr(
        authority.find('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    if (host.empty()) return "";
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as blanks.
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == ';' || c == ',' || c == '\'' || c == '"' || c == 0x7f)
            return "";
    return scheme + "://" + lower_ascii(host);
}

// `res` is taken by value, so the headers added here do not reach the caller's response. A page
// policy set on it before is replaced by the closed one.
std::string raw_reply(httplib::Response res, std::string_view reason) {
    set_security_headers(res);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : res.headers) out.append(name).append(": ").append(value).append("\r\n");
    // The length counts the bytes of the body, and the empty line after the Connection header ends
    // the head.
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    return out;
}

void send_json(httplib::Response& res, const nlohmann::ordered_json& value, int status) {
    res.status = status;
    res.set_content(to_json_text(value), JSON_TYPE);
}

void send_json_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, nlohmann::ordered_json{{"error", to_valid_utf8(message)}}, status);
}

void send_error_page(httplib::Response& res, int status, const std::string& message) {
    // Repaired first, then escaped, so the markup characters are looked for in the final text.
    std::string text = html_escape(to_valid_utf8(message));
    std::string body =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Error response</title>\n</head>\n<body>\n<h1>Error response</h1>\n"
        "<p>Error code: " +
        std::to_string(status) + "</p>\n<p>Message: " + text + "</p>\n</body>\n</html>\n";
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

}  // namespace ziwei::app
