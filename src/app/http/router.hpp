// The route table of the local service. Route modules add their entries
// (method and path pattern) to a Router; the server asks it for every
// request. Routes are tried in the order they were added, and the first
// whose method and pattern match answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/http/reply.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

// One request as a route sees it.
struct RouteRequest {
    const httplib::Request& raw;
    std::string_view path;  // the target's path part, not decoded
    const ParamMap& query;  // the target's query
    std::string_view body;  // read in full before the route runs; empty when there is none
    std::string_view id;    // the segment that matched "{id}", when the pattern has one

    // The body as a form (parse_form) and as a JSON object (parse_json_object).
    ParamMap form() const;
    nlohmann::ordered_json json() const;
};

using RouteHandler = std::function<void(const RouteRequest&, httplib::Response&)>;
using JsonRoute = std::function<JsonReply(const RouteRequest&)>;

class Router {
public:
    // A pattern is a path matched whole, in which a segment "{id}" stands
    // for any one segment: the route's id when it is ASCII digits, else an
    // empty id (which names no record); a pattern ending in "*" matches every
    // path that starts with what comes before the "*".
    void add(std::string method, const std::string& pattern, RouteHandler handler);
    // The same for a route whose answer is JSON.
    void add_json(std::string method, const std::string& pattern, JsonRoute route);
    // A route of the page and its files: the one kind another site may ask
    // for (a link to the program, say); every other route answers this
    // program's own page only.
    void add_page(std::string method, const std::string& pattern, RouteHandler handler);
    // The first route for `method` and `path` is a page route.
    bool is_page_route(std::string_view method, std::string_view path) const;

    // Answers one request with the first matching route. No route for the
    // path: 404 when some route takes the method, else 501 (error pages). A
    // route that throws: 500, whatever it had written.
    void dispatch(const httplib::Request& req, httplib::Response& res, std::string_view body) const;

private:
    struct Entry {
        std::string method;
        std::vector<std::string> segments;  // the pattern cut at "/"
        bool prefix = false;                // the pattern ended in "*"
        bool page = false;                  // added with add_page
        std::string head;                   // for a prefix: the text before "*"
        RouteHandler handler;
    };
    static bool matches(const Entry& entry, std::string_view path, std::string_view& id);
    std::vector<Entry> entries_;
};

}  // namespace ziwei::app
