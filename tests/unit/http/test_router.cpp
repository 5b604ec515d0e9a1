// The route table: patterns, the order of matching, and what answers when no
// route does or a route fails.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/http/router.hpp"

namespace {

using namespace ziwei::app;

// Runs one request through the router without a socket. Only the method and the raw target are
// filled in, so the path, the id and the query that a handler sees are all worked out by dispatch.
// The body travels as a separate argument.
httplib::Response ask(const Router& router, const std::string& method, const std::string& target,
                      const std::string& body = "") {
    httplib::Request req;
    req.method = method;
    req.target = target;
    httplib::Response res;
    router.dispatch(req, res, body);
    return res;
}

// A route that answers its own name, the id it matched and its query's `q`.
RouteHandler says(std::string name) {
    // The name is captured by value because the handler is kept in the router and runs long after
    // says has returned.
    return [name](const RouteRequest& req, httplib::Response& res) {
        res.status = 200;
        res.body = name + "|" + std::string(req.id) + "|" + pick(req.query, "q");
    };
}

TEST(Router, PatternsMatchWholePathsIdsAndPrefixes) {
    Router r;
    r.add("GET", "/api/charts", says("list"));
    r.add("GET", "/api/charts/{id}", says("one"));
    r.add("PUT", "/api/charts/{id}/category", says("refile"));
    r.add("POST", "/cloud/*", says("cloud"));
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;  // "" for an error page
    } cases[] = {
        {"GET", "/api/charts", 200, "list||"},
        {"GET", "/api/charts?q=%E5%BC%A0", 200, "list||张"},
        {"GET", "/api/charts/", 404, ""},  // a trailing slash is another path
        {"GET", "/api/charts/0042", 200, "one|0042|"},
        // An id that is not digits names no record: the route answers, with no id.
        {"GET", "/api/charts/42x", 200, "one||"},
        {"GET", "/api/charts/-1", 200, "one||"},
        {"GET", "/api/charts/1e3", 200, "one||"},
        {"GET", "/api/charts/42/category", 404, ""},  // a longer path
        {"PUT", "/api/charts/7/category", 200, "refile|7|"},
        {"PUT", "/api/charts//category", 404, ""},
        {"PUT", "/api/charts/7/category/", 404, ""},
        {"POST", "/cloud/", 200, "cloud||"},
        {"POST", "/cloud/chart/sync", 200, "cloud||"},
        {"POST", "/cloudy", 404, ""},
        {"DELETE", "/api/charts", 501, ""},  // no route takes the method at all
    };
    for (const auto& c : cases) {
        const httplib::Response res = ask(r, c.method, c.target);
        EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
        if (*c.body) {
            EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
        }
    }
    EXPECT_NE(ask(r, "DELETE", "/api/charts").body.find("Unsupported method (DELETE)"), std::string::npos);
}

TEST(Router, TheFirstMatchInOrderOfAdditionAnswers) {
    Router r;
    r.add("GET", "/api/charts/categories", says("categories"));
    r.add("GET", "/api/charts/{id}", says("one"));
    // This has to follow the two narrower routes. Placed first, it would answer /api/charts/5 with
    // "api||", since its prefix covers that path too.
    r.add("GET", "/api/*", says("api"));
    r.add("GET", "*", says("static"));
    r.add("GET", "/late", says("never"));  // after "*": never reached
    EXPECT_EQ(ask(r, "GET", "/api/charts/categories").body, "categories||");
    EXPECT_EQ(ask(r, "GET", "/api/charts/5").body, "one|5|");
    EXPECT_EQ(ask(r, "GET", "/api/other").body, "api||");
    EXPECT_EQ(ask(r, "GET", "/late").body, "static||");
}

TEST(Router, JsonRoutesAndFailures) {
    Router r;
    r.add_json("POST", "/echo", [](const RouteRequest& req) {
        // The same body is read in both ways. A form is not JSON, so json() is an empty object and
        // b falls back to its default; the JSON text holds no equals sign, so as a form it yields
        // no pair and a is empty.
        return JsonReply{201, {{"form", pick(req.form(), "a")}, {"json", req.json().value("b", "")}}};
    });
    r.add("GET", "/fails", [](const RouteRequest&, httplib::Response& res) {
        // Status and header are set before the throw so that there is something half-done for the
        // router to discard.
        res.status = 200;
        res.set_header("X-Half", "done");
        throw std::runtime_error("broken");
    });
    const httplib::Response form = ask(r, "POST", "/echo", "a=%E5%91%BD");
    EXPECT_EQ(form.status, 201);
    EXPECT_EQ(form.body, R"({"form": "命", "json": ""})");
    EXPECT_EQ(form.get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(ask(r, "POST", "/echo", R"({"b": "x"})").body, R"({"form": "", "json": "x"})");
    // A route that throws answers 500 and nothing it had written.
    const httplib::Response failed = ask(r, "GET", "/fails");
    EXPECT_EQ(failed.status, 500);
    EXPECT_FALSE(failed.has_header("X-Half"));
    EXPECT_NE(failed.body.find("Internal Server Error"), std::string::npos);
    // The router goes on answering after a handler has failed.
    EXPECT_EQ(ask(r, "GET", "/other").status, 404);
}

}  // namespace
