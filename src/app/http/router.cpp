/*
 * Holds a table of methods and path patterns and runs the handler of the first entry that fits a
 * request. Patterns are cut up once, when they are added, and each lookup walks the path against
 * the stored pieces. Page and JSON routes go through the same add and differ only in a flag or a
 * wrapping handler. The table has no lock: add every route before serving starts, after which
 * concurrent dispatch calls only read it.
 */
#include "app/http/router.hpp"

#include "app/http/http_parse.hpp"
#include "app/http/reply.hpp"

namespace ziwei::app {

namespace {

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // The piece after the last "/" is kept even when empty, so the result has at least one
        // element: "/a/{id}" gives "", "a", "{id}", and "/" gives two empty strings.
        out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

ParamMap RouteRequest::form() const { return parse_form(body); }
nlohmann::ordered_json RouteRequest::json() const { return parse_json_object(body); }

void Router::add(std::string method, const std::string& pattern, RouteHandler handler) {
    Entry entry;
    entry.method = std::move(method);
    if (pattern.ends_with('*')) {
        entry.prefix = true;
        // For the pattern "*" alone the head is empty, and every path starts with it.
        entry.head = pattern.substr(0, pattern.size() - 1);
    } else {
        entry.segments = split_path(pattern);
    }
    entry.handler = std::move(handler);
    entries_.push_back(std::move(entry));
}

void Router::add_page(std::string method, const std::string& pattern, RouteHandler handler) {
    add(std::move(method), pattern, std::move(handler));
    // Relies on add having appended exactly one entry at the end.
    entries_.back().page = true;
}

bool Router::is_page_route(std::string_view method, std::string_view path) const {
    for (const Entry& entry : entries_) {
        std::string_view id;
        // The first match decides, in the same order as dispatch, so the answer is about the route
        // that would really run.
        if (entry.method == method && matches(entry, path, id)) return entry.page;
    }
    return false;
}

void Router::add_json(std::string method, const std::string& pattern, JsonRoute route) {
    add(std::move(method), pattern, [route = std::move(route)](const RouteRequest& req, httplib::Response& res) {
        const JsonReply reply = route(req);
        send_json(res, reply.body, reply.status);
    });
}

bool Router::matches(const Entry& entry, std::string_view path, std::string_view& id) {
    if (entry.prefix) return path.starts_with(entry.head);
    std::size_t start = 0;
    for (std::size_t k = 0; k < entry.segments.size(); ++k) {
        if (start > path.size()) return false;
        const std::size_t slash = path.find('/', start);
        // For "/a/{id}" and the path "/a/12" the segments compared are "", "a" and "12". "/a/12/"
        // fails, because a "/" still follows where the last segment should end.
        const bool last = k + 1 == entry.segments.size();
        // The last segment runs to the end of the path; others end at a "/".
        if (last != (slash == std::string_view::npos)) return false;
        const std::string_view segment = path.substr(start, last ? std::string_view::npos : slash - start);
        if (entry.segments[k] == "{id}") {
            if (segment.empty()) return false;
            id = all_digits(segment) ? segment : std::string_view{};
        } else if (segment != entry.segments[k]) {
            return false;
        }
        start = last ? path.size() : slash + 1;
    }
    return true;
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res, std::string_view body) const {
    const std::string_view path = target_path(req.target);
    const ParamMap query = parse_query(target_query(req.target));
    bool method_known = false;
    try {
        for (const Entry& entry : entries_) {
            if (entry.method != req.method) continue;
            method_known = true;
            // Fresh for each entry: matches may set it and then fail on a later segment, as
            // "/a/{id}/x" does for "/a/5/y".
            std::string_view id;
            if (!matches(entry, path, id)) continue;
            // RouteRequest holds only references and views, one of them to the local query, so a
            // handler must not keep it after returning.
            entry.handler(RouteRequest{req, path, query, body, id}, res);
            return;
        }
    } catch (...) {
        res = httplib::Response{};
        set_security_headers(res);  // the defaults went with the rest
        send_error_page(res, 500, "Internal Server Error");
        return;
    }
    if (method_known) send_error_page(res, 404, "Not Found");
    else send_error_page(res, 501, "Unsupported method (" + req.method + ")");
}

}  // namespace ziwei::app
