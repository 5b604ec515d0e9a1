/*
 * Turns one HTTP request into one complete response. handle_request wraps the request, the
 * response and the shared context in a Handler, which tries its choices in a fixed order: an empty
 * reply from one route function passes the request on to the next, and the static files or an
 * error page come last. The request body arrives already read and is parsed only when a route asks
 * for it. An exception that no route has turned into a reply ends in handle_request, which drops
 * the half-built response and answers 500.
 */
#include "app/routes.hpp"

#include <sys/stat.h>

#include <optional>

#include "app/cloud_routes.hpp"
#include "app/document.hpp"
#include "app/history_routes.hpp"
#include "app/http_parse.hpp"
#include "app/json.hpp"
#include "app/layer_routes.hpp"
#include "app/static_files.hpp"
#include "app/text.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// One pass over the input, so the "&" of an entity just written is not escaped again: "<b>&"
// becomes "&lt;b&gt;&amp;".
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

// Serves one request. A new handler is made for every request and holds
// nothing beyond it.
class Handler {
public:
    Handler(const ServerContext& ctx, const httplib::Request& req, httplib::Response& res)
        : ctx_(ctx), req_(req), res_(res) {}

    // The whole dispatch of the route table, `body` being the request body
    // already read (empty when there is none or its length was malformed).
    void handle(std::string_view body) {
        body_ = body;
        const std::string& method = req_.method;
        std::string_view path = target_path(req_.target);
        const ParamMap params = parse_query(target_query(req_.target));
        // Handed over as callables, so the body is parsed only if a route function calls them.
        // They capture this and must not be kept beyond the call.
        auto read_form = [this] { return _read_body_params(); };
        auto read_json = [this] { return _read_json(); };

        if (method == "GET") {
            if (path == "/api/chart") return _api_chart(params);
            if (auto reply = layer_route(method, path, params))
                return _send_json(reply->body, reply->status);
            if (auto reply = history_route(method, path, params, read_form))
                return _send_json(reply->body, reply->status);
            if (auto reply = cloud_route(method, path, params, read_json))
                return _send_json(reply->body, reply->status);
            if (path == "/" || path == "/index.html" || path == "/index.xhtml") return _serve_page();
            // Has to come last: it answers whatever path it is given, if only with a 404, so no
            // route after it could be reached.
            return _serve_static();
        }
        // HEAD skips the route functions and the page route and looks only among the static files.
        if (method == "HEAD") return _serve_static();
        if (method == "POST") {
            if (auto reply = cloud_route(method, path, params, read_json))
                return _send_json(reply->body, reply->status);
            if (auto reply = history_route(method, path, params, read_form))
                return _send_json(reply->body, reply->status);
            return _send_error(404, "Not Found");
        }
        if (method == "PUT" || method == "DELETE") {
            if (auto reply = history_route(method, path, params, read_form))
                return _send_json(reply->body, reply->status);
            return _send_error(404, "Not Found");
        }
        _send_error(501, "Unsupported method (" + method + ")");
    }

    void _send_json(const Json& value, int status = 200) {
        res_.status = status;
        res_.set_content(to_json_text(value), "application/json; charset=utf-8");
    }

    void _send_error(int status, const std::string& message) { send_error_page(res_, status, message); }

    // The page file, read anew on every request so an edited page shows at once.
    void _serve_page() {
        std::string bytes;
        std::error_code ec;
        if (!fs::is_regular_file(ctx_.page_file, ec) || !read_whole_file(ctx_.page_file, bytes))
            return _send_error(404, "page not found: " + ctx_.page_file.string());
        res_.status = 200;
        // Keeps the browser from storing the page, since its own copy would hide an edit.
        res_.set_header("Cache-Control", "no-store");
        res_.set_content(bytes, "text/html; charset=utf-8");
    }

    ParamMap _read_body_params() { return parse_form(body_); }
    Json _read_json() { return parse_json_object(body_); }

    // The document is written straight to text: the same bytes _send_json
    // would write for build_from_params, without the intermediate value.
    void _api_chart(const ParamMap& params) {
        // Filled before the response is touched, so a throw leaves nothing half-written in it.
        std::string text;
        try {
            text = document_text_from_params(params);
        } catch (const std::exception& e) {
            // Whatever derives from std::exception is reported as the caller's mistake, with its
            // text. Other thrown types travel on to handle_request and become a 500.
            return send_json_error(res_, 400, e.what());
        }
        res_.status = 200;
        res_.set_content(text, "application/json; charset=utf-8");
    }

private:
    // HEAD too: the library leaves the body out of a HEAD reply itself.
    void _serve_static() {
        std::string_view path = target_path(req_.target);
        auto file = resolve_static_path(ctx_.web_dir, path);
        std::error_code ec;
        if (file && fs::is_directory(*file, ec)) {
            if (!path.ends_with('/')) {
                // A directory is addressed with its trailing slash, as browsers
                // expect. The target is made from where the folder really is,
                // never from the request's text, so it cannot lead off this server.
                std::string location = directory_url(ctx_.web_dir, *file);
                // The redirect keeps the query, which the browser would otherwise lose on its
                // second request.
                if (auto q = target_query(req_.target); !q.empty()) location += "?" + std::string(q);
                res_.status = 301;
                res_.set_header("Location", location);
                return;
            }
            fs::path index = *file / "index.html";
            // A folder without index.html becomes an empty optional and ends in the 404 below;
            // folder contents are never listed.
            file = fs::is_regular_file(index, ec) ? std::optional<fs::path>(index) : std::nullopt;
        }
        struct stat st{};
        std::string bytes;
        // The order matters: the empty optional is ruled out before it is dereferenced, and st and
        // bytes are complete before a 200 is set.
        if (!file || !fs::is_regular_file(*file, ec) || ::stat(file->c_str(), &st) != 0 ||
            !read_whole_file(*file, bytes))
            return _send_error(404, "File not found");
        res_.status = 200;
        res_.set_header("Last-Modified", http_date(st.st_mtime));
        res_.set_content(bytes, std::string(content_type_of(*file)).c_str());
    }

    // References and a view into the caller's data: a handler must not outlive the request it was
    // made for.
    const ServerContext& ctx_;
    const httplib::Request& req_;
    httplib::Response& res_;
    std::string_view body_;
};

}  // namespace

void send_json_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    // The message may quote raw request bytes, so it is made valid UTF-8 before it goes into the
    // JSON value.
    res.set_content(to_json_text(Json{{"error", to_valid_utf8(message)}}), "application/json; charset=utf-8");
}

void send_error_page(httplib::Response& res, int status, const std::string& message) {
    // Repaired first, escaped second: the message can hold request text, such as the method name
    // in the 501 reply, and must not act as markup.
    std::string text = html_escape(to_valid_utf8(message));
    std::string body =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Error response</title>\n</head>\n<body>\n<h1>Error response</h1>\n"
        "<p>Error code: " + std::to_string(status) + "</p>\n<p>Message: " + text +
        "</p>\n</body>\n</html>\n";
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

void handle_request(const ServerContext& ctx, const httplib::Request& req, httplib::Response& res,
                    std::string_view body) {
    // Made outside the try block because the catch branch needs it to write the error page.
    Handler handler(ctx, req, res);
    try {
        handler.handle(body);
    } catch (...) {
        // Clears any status, header or content set before the throw, for example a Location that
        // does not belong on an error page.
        res = httplib::Response{};
        handler._send_error(500, "Internal Server Error");
    }
}

}  // namespace ziwei::app
