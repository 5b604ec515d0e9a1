// The whole route table of the local service, every route with fuzzed
// parameters and body: settings, text conversion, the history's forms, the
// layers, the backup's import steps and the chart routes. The cloud routes
// are left out: they only relay to a service. Whatever comes in, a route
// answers with a status of its own choosing (a 500 means something threw),
// JSON replies are JSON, and a refusal in JSON is an object.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/api/routes.hpp"
#include "app/http/router.hpp"
#include "app/http/streamed_reply.hpp"
#include "app/store/store.hpp"
#include "data_dir.hpp"
#include "require.hpp"

namespace {

struct Route {
    const char* method;
    const char* path;  // "{id}" is given a number of the input
};

constexpr std::array<Route, 34> ROUTES = {{
    {"GET", "/api/chart"},
    {"GET", "/api/text"},
    {"GET", "/api/luck"},
    {"GET", "/api/flying"},
    {"GET", "/api/lunar-months"},
    {"GET", "/api/extras"},
    {"GET", "/api/board"},
    {"GET", "/api/settings"},
    {"PUT", "/api/settings"},
    {"POST", "/api/convert"},
    {"GET", "/api/charts"},
    {"POST", "/api/charts"},
    {"POST", "/api/charts"},
    {"DELETE", "/api/charts"},
    {"GET", "/api/charts/{id}"},
    {"DELETE", "/api/charts/{id}"},
    {"PUT", "/api/charts/{id}/category"},
    {"PUT", "/api/charts/{id}/name"},
    {"GET", "/api/charts/{id}/note"},
    {"PUT", "/api/charts/{id}/note"},
    {"GET", "/api/categories"},
    {"GET", "/api/charts/categories"},
    {"POST", "/api/categories"},
    {"PUT", "/api/categories"},
    {"DELETE", "/api/categories"},
    {"GET", "/api/history/export"},
    {"POST", "/api/history/import/begin"},
    {"POST", "/api/history/import/part"},
    {"POST", "/api/history/import/finish"},
    {"GET", ""},  // a static file: the rest of the path is the input's
    {"HEAD", ""},
    {"PATCH", "/api/chart"},
    {"GET", "/api/charts/{id}/"},
    {"GET", "/api/nothing"},
}};

const ziwei::app::Router& router() {
    static const ziwei::app::Router r = [] {
        fuzz_data_dir();
        ziwei::app::Router made;
        ziwei::app::register_routes(made);
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    router();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Route& route = ROUTES[in.ConsumeIntegralInRange<std::size_t>(0, ROUTES.size() - 1)];
    std::string path = route.path;
    if (auto at = path.find("{id}"); at != std::string::npos)
        path.replace(at, 4, std::to_string(in.ConsumeIntegralInRange(0, 12)));
    if (path.empty()) path = "/" + in.ConsumeRandomLengthString(64);
    const std::string query = in.ConsumeRandomLengthString(512);
    const std::string body = in.ConsumeRemainingBytesAsString();

    {
        httplib::Request req;
        req.method = route.method;
        req.target = query.empty() ? path : path + "?" + query;
        req.path = path;
        httplib::Response res;
        router().dispatch(req, res, body);
        // A streamed reply (the export, the whole list) is written out here
        // as the server would, which also lets go of the store read it holds.
        if (std::optional<ziwei::app::Producer> produce = ziwei::app::take_streamed(res)) {
            std::string streamed;
            (*produce)([&streamed](std::string_view piece) {
                streamed += piece;
                return true;
            });
            res.body = std::move(streamed);
        }

        const int status = res.status == -1 ? 200 : res.status;  // the library's "not set": 200
        // What the route answered, said before a failed check ends the run.
        auto say = [&] {
            std::fprintf(stderr, "%s %s -> %d %s\n", req.method.c_str(), req.target.c_str(), status, res.body.c_str());
        };
        auto check = [&](bool ok) {
            if (!ok) say();
            require(ok);
        };
        check(status >= 200 && status <= 599 && status != 500);
        if (res.get_header_value("Content-Type").starts_with("application/json") && !res.body.empty()) {
            const auto value = nlohmann::ordered_json::parse(res.body, nullptr, false);
            check(!value.is_discarded());
            if (status >= 400) check(value.is_object());
        }
    }
    // The history stays small, so that every run costs about the same.
    if (ziwei::app::store::count_charts() > 64) ziwei::app::store::clear_all();
    return 0;
}
