// The route table of the local service: the chart route, the history
// routes, the page and its static files, each request answered in full.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include <httplib.h>

namespace ziwei::app {

// What every request of one server shares.
struct ServerContext {
    std::filesystem::path web_dir;
    std::filesystem::path page_file;
    std::atomic<int> port{0};
};

// Answers one request, `body` being the request body already read (empty
// when there is none). Never throws: a failure is a 500 page.
void handle_request(const ServerContext& ctx, const httplib::Request& req, httplib::Response& res,
                    std::string_view body);

// The HTML error page of a status, in the form browsers show.
void send_error_page(httplib::Response& res, int status, const std::string& message);

// A JSON error reply, {"error": message}, as the API routes give.
void send_json_error(httplib::Response& res, int status, const std::string& message);

}  // namespace ziwei::app
