/*
 * Runs an HTTP or HTTPS server that hands requests to the account and chart rules and sends back
 * their envelopes. A request first meets the pre-routing handler, which may answer it in the
 * chosen broken way; otherwise its route usually takes the lock, notes the request, calls the
 * rules and sends the result. One mutex guards the state that changes while serving, and a
 * condition variable wakes requests held by "hang". bind must succeed before run, which blocks
 * until another thread calls stop.
 */
#include "cloud_dev_service.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/cloud/service_paths.hpp"
#include "app/http/http_parse.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"
#include "cloud_dev_accounts.hpp"
#include "cloud_dev_charts.hpp"

namespace ziwei::tools {

namespace {

namespace path = app::cloud::service_path;

// The service's own picture for the interpretation offer, named by a path
// relative to the service (the client makes it absolute).
constexpr const char* INTERPRET_QR = "/interpret-qr.svg";

constexpr auto LONGEST_HANG = std::chrono::minutes(10);

// The console is the development service's mailbox: one line per message,
// flushed at once so that a reader of the output sees it immediately.
void say(const std::string& line) {
    std::fprintf(stdout, "ziwei-cloud-dev: %s\n", line.c_str());
    std::fflush(stdout);
}

// The HTTP status stays 200 unless one is given, also for refusals: a failed login goes out as
// status 200 with code 500 inside the envelope.
void send(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(app::to_json_text(body), "application/json; charset=utf-8");
}

Json body_object(const httplib::Request& req) { return app::parse_json_object(req.body); }

}  // namespace

// Members are initialised in the order declared, so `options` must stay ahead of `outcome` and
// `charts`, which read it after `given` was moved from. The route handlers keep a reference to
// this object, so it must outlive the serving.
struct DevCloud::State {
    explicit State(DevOptions given)
        : options(std::move(given)), outcome(options.outcome), accounts(say), charts(options.quota) {}

    DevOptions options;
    std::unique_ptr<httplib::Server> http;

    // Guards `stopping`, `outcome`, `accounts`, `charts` and `requests`, which several server
    // threads use.
    std::mutex lock;
    std::condition_variable outcome_changed;
    bool stopping = false;
    std::string outcome;
    DevAccounts accounts;
    DevCharts charts;
    Json requests = Json::array();

    // The caller holds the lock. `bearer` tells only that an Authorization header came, whatever
    // its scheme.
    void note_request(const httplib::Request& req) {
        Json entry = Json::object();
        entry["method"] = req.method;
        entry["target"] = req.target;
        entry["bearer"] = req.has_header("Authorization");
        Json keys = Json::array();
        const Json body = body_object(req);
        for (const auto& item : body.items()) keys.push_back(item.key());
        entry["keys"] = std::move(keys);
        requests.push_back(std::move(entry));
    }

    // ------------------------------------------------------------ outcomes

    // Answers the request the way the chosen outcome says; false for "normal".
    bool broken_reply(httplib::Response& res, std::unique_lock<std::mutex>& held) {
        // `held` must own the lock on entry. The hang branch gives it up while waiting, so other
        // requests, a new outcome and stop can still get through.
        const std::string mode = outcome;
        if (mode == "code500") {
            send(res, envelope(500, "服务器内部错误"));
        } else if (mode == "json500") {
            send(res, envelope(500, "服务暂时不可用"), 500);
        } else if (mode == "html502") {
            res.status = 502;
            res.set_content(
                "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>",
                "text/html");
        } else if (mode == "nocode401") {
            Json body = Json::object();
            body["msg"] = "";
            body["data"] = Json{{"reason", "token expired"}};
            send(res, body, 401);
        } else if (mode == "notjson") {
            res.status = 200;
            res.set_content("service under maintenance", "text/plain");
        } else if (mode == "hang") {
            // No reply until the outcome changes or the service stops: the
            // client's time-out ends the wait on its side.
            outcome_changed.wait_for(held, LONGEST_HANG, [&] { return stopping || outcome != "hang"; });
            res.status = 503;
        } else {
            return false;
        }
        return true;
    }

    // ------------------------------------------------------------ routes

    DevAccount* account(const httplib::Request& req) {
        // The pointer may go stale once a registration grows the account list, so it is to be used
        // only under the lock. A missing header reads as an empty text and gives null.
        return accounts.by_authorization(req.get_header_value("Authorization"));
    }

    // The chart id of DELETE …/chart/<id>: exactly one segment of the raw target.
    static std::optional<std::string> chart_id(const httplib::Request& req) {
        // The raw target is split before decoding, so an encoded slash (%2F) stays inside the id.
        // The route's pattern also matches deeper paths: "12/x" holds a slash and names no chart,
        // which ends in 404.
        std::string_view target = app::target_path(req.target);
        std::string_view raw = target.substr(path::CHART.size() + 1);
        if (raw.find('/') != std::string_view::npos) return std::nullopt;
        return app::percent_decode(raw, false);
    }

    void interpret_config(httplib::Response& res) {
        Json data = Json::object();
        data["qrUrl"] = INTERPRET_QR;
        data["dailyLimit"] = 3;
        data["responseHours"] = 24;
        data["enabled"] = true;
        send(res, envelope(200, "操作成功", std::move(data)));
    }
};

DevCloud::DevCloud(DevOptions options) : state_(std::make_unique<State>(std::move(options))) {}

DevCloud::~DevCloud() { stop(); }

int DevCloud::bind() {
    State& s = *state_;
    // Either option alone selects HTTPS, so half a pair ends in -1 and not in plain HTTP.
    if (!s.options.tls_cert.empty() || !s.options.tls_key.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(s.options.tls_cert.c_str(), s.options.tls_key.c_str());
        if (!tls->is_valid()) return -1;
        s.http = std::move(tls);
    } else {
        s.http = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *s.http;
    http.set_address_family(AF_INET);
    http.set_payload_max_length(64u << 20);

    // Every request of the service's own paths is noted, then answered the
    // broken way when an outcome other than "normal" is chosen.
    http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        // The control paths are left out, so the outcome can be changed back while the other paths
        // are broken, and they do not appear among the noted requests.
        if (req.path.starts_with("/dev/")) return httplib::Server::HandlerResponse::Unhandled;
        // Released on return, before the route takes the same mutex, which one thread cannot lock
        // twice.
        std::unique_lock held(s.lock);
        // The body has not been read at this stage, so a request answered the broken way is noted
        // with empty `keys`.
        if (s.outcome != "normal") s.note_request(req);  // a normal request is noted with its body below
        return s.broken_reply(res, held) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
    });

    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    // Wraps a route so that it runs wholly under the lock, since the account pointers it fetches
    // are good only that long.
    auto locked = [&s](auto route) {
        return [&s, route](Req req, Res res) {
            std::lock_guard guard(s.lock);
            s.note_request(req);
            route(req, res);
        };
    };
    const auto at = [](std::string_view p) { return std::string(p); };
    http.Get(at(path::CAPTCHA), locked([&s](Req, Res res) { send(res, s.accounts.captcha()); }));
    http.Post(at(path::REGISTER),
              locked([&s](Req req, Res res) { send(res, s.accounts.register_account(body_object(req))); }));
    http.Post(at(path::LOGIN), locked([&s](Req req, Res res) { send(res, s.accounts.login(body_object(req))); }));
    http.Post(at(path::ACTIVATE_BY_CODE),
              locked([&s](Req req, Res res) { send(res, s.accounts.activate(body_object(req))); }));
    http.Post(at(path::RESEND_ACTIVATION),
              locked([&s](Req req, Res res) { send(res, s.accounts.resend(body_object(req))); }));
    http.Post(at(path::FORGOT_PASSWORD),
              locked([&s](Req req, Res res) { send(res, s.accounts.forgot(body_object(req))); }));
    http.Post(at(path::RESET_PASSWORD),
              locked([&s](Req req, Res res) { send(res, s.accounts.reset_password(body_object(req))); }));
    http.Get(at(path::ME),
             locked([&s](Req req, Res res) { send(res, s.accounts.me(req.get_header_value("Authorization"))); }));
    http.Post(at(path::LOGOUT),
              locked([&s](Req req, Res res) { send(res, s.accounts.logout(req.get_header_value("Authorization"))); }));
    http.Get(at(path::CHART_QUOTA), locked([&s](Req req, Res res) { send(res, s.charts.quota(s.account(req))); }));
    http.Post(at(path::CHART),
              locked([&s](Req req, Res res) { send(res, s.charts.upload(s.account(req), body_object(req))); }));
    http.Post(at(path::CHART_BATCH),
              locked([&s](Req req, Res res) { send(res, s.charts.upload_many(s.account(req), body_object(req))); }));
    // GET patterns are tried in the order they were registered, so a fixed GET path lying under
    // CHART must stay ahead of the "/.+" pattern, which would match it too.
    http.Get(at(path::CHART_LIST), locked([&s](Req req, Res res) {
                 send(res, s.charts.list(s.account(req), req.get_param_value(std::string(path::CHART_LIST_PAGE)),
                                         req.get_param_value(std::string(path::CHART_LIST_SIZE))));
             }));
    // The library takes a path pattern as a regular expression: the service's
    // paths hold no character that means anything there.
    http.Get(at(path::CHART) + "/.+", locked([&s](Req req, Res res) {
                 const DevAccount* a = s.account(req);
                 send(res, s.charts.fetch(a, a ? State::chart_id(req) : std::nullopt));
             }));
    http.Delete(at(path::CHART) + "/.+", locked([&s](Req req, Res res) {
                    DevAccount* a = s.account(req);
                    send(res, s.charts.remove(a, a ? State::chart_id(req) : std::nullopt));
                }));
    http.Get(at(path::INTERPRET_CONFIG), locked([&s](Req, Res res) { s.interpret_config(res); }));
    // Not wrapped in `locked`, as it reads nothing shared; under "normal" a request for it is not
    // noted.
    http.Get(INTERPRET_QR, [](Req, Res res) {
        res.set_content(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"120\" viewBox=\"0 0 12 12\">"
            "<rect width=\"12\" height=\"12\" fill=\"#fff\"/><path d=\"M1 1h4v4H1zM7 1h4v4H7zM1 7h4v4H1z"
            "M7 7h2v2H7zM9 9h2v2H9z\" fill=\"#222\"/></svg>",
            "image/svg+xml");
    });

    http.Post("/dev/outcome", [&s](Req req, Res res) {
        const std::string mode = app::trim(req.body);
        if (std::find(OUTCOMES.begin(), OUTCOMES.end(), mode) == OUTCOMES.end())
            return send(res, envelope(400, "unknown outcome"), 400);
        {
            std::lock_guard guard(s.lock);
            s.outcome = mode;
        }
        // Hung requests test the outcome again and leave; if "hang" was chosen once more, they go
        // on waiting.
        s.outcome_changed.notify_all();
        say("outcome " + mode);
        send(res, envelope(200, "outcome " + mode));
    });
    http.Get("/dev/requests", [&s](Req, Res res) {
        std::lock_guard guard(s.lock);
        send(res, envelope(200, "操作成功", s.requests));
    });
    // The library also calls this for error replies that a handler made, so a filled body such as
    // the html502 page is kept; an empty one, a hang's 503 included, gets an envelope with its
    // status as the code.
    http.set_error_handler([](Req, Res res) {
        if (res.body.empty()) send(res, envelope(res.status, "接口不存在"), res.status);
    });

    // Bound last, when all handlers are in place. For port 0 the system chooses, and the chosen
    // port is returned.
    return s.options.port == 0 ? http.bind_to_any_port("127.0.0.1")
                               : (http.bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1);
}

void DevCloud::run() {
    if (state_->http) state_->http->listen_after_bind();
}

void DevCloud::stop() {
    {
        // Set under the lock so that a request between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->outcome_changed.notify_all();
    // Hung requests are woken first, so that their threads can finish. The destructor comes
    // through here again after an explicit stop.
    if (state_->http) state_->http->stop();
}

}  // namespace ziwei::tools
