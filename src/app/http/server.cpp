#include "app/http/server.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "app/http/connection.hpp"
#include "app/http/http_parse.hpp"
#include "app/http/request_guard.hpp"
#include "app/http/reply.hpp"
#include "app/http/router.hpp"
#include "core/error.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* LENGTH_REQUIRED = "请求正文须给出长度（Content-Length），不接受分块传输";
constexpr const char* BAD_LENGTH = "请求正文的长度无效";
constexpr const char* TOO_LARGE = "请求正文过大（上限 1 MiB）";
constexpr const char* TIMED_OUT = "请求超时：10 秒内未收到完整的请求";

// Connections served at once. Beyond it the serving loop waits before
// accepting more, so new connections queue in the listen backlog instead of
// each holding a thread.
constexpr int MAX_CONNECTIONS = 256;
// A request's head and body must have arrived this long after the
// connection was taken up, however slowly the bytes come.
constexpr std::chrono::seconds REQUEST_DEADLINE{10};

// The connection this thread serves (each connection has its thread).
thread_local Connection* serving = nullptr;

// The 408 reply written straight to a connection the library has given up on.
std::string timeout_reply() {
    httplib::Response res;
    send_json_error(res, 408, TIMED_OUT);
    std::string out = "HTTP/1.1 408 Request Timeout\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    return out;
}

// The library's server, serving each connection through a Connection.
class DeadlineServer : public httplib::Server {
    bool process_and_close_socket(socket_t sock) override {
        const auto write_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
        Connection conn(sock, Connection::Clock::now() + REQUEST_DEADLINE, write_timeout);
        serving = &conn;
        bool closed = false;
        const bool ok = process_request(conn, true, closed, nullptr);
        // A request line cut off by the deadline gets no answer from the
        // library; a client that sent nothing at all gets none either.
        if (!ok && conn.timed_out() && conn.received() > 0 && !conn.wrote()) {
            const std::string reply = timeout_reply();
            conn.write(reply.data(), reply.size());
        }
        serving = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

// A thread per connection, detached: the serving loop never waits for a
// request, and a request that waits never holds up another.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::weak_ptr<httplib::Server> owner) : owner_(std::move(owner)) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock<std::mutex> lock(slots_->mutex);
            slots_->freed.wait(lock, [&] { return slots_->busy < MAX_CONNECTIONS; });
            ++slots_->busy;
        }
        // The task refers to the library's server object: keep it alive until
        // the task is done, even when the owner has shut down meanwhile.
        auto keep = owner_.lock();
        auto task = [fn = std::move(fn), keep = std::move(keep), slots = slots_]() mutable {
            fn();
            std::lock_guard<std::mutex> lock(slots->mutex);
            --slots->busy;
            slots->freed.notify_one();
        };
        try {
            std::thread(std::move(task)).detach();
        } catch (const std::system_error&) {
            task();  // no thread to be had: serve it on the loop rather than drop it
        }
    }
    void shutdown() override {}

private:
    struct Slots {
        std::mutex mutex;
        std::condition_variable freed;
        int busy = 0;
    };
    std::weak_ptr<httplib::Server> owner_;
    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace

// What every request of one server shares.
struct Routing {
    Router router;
    std::atomic<int> port{0};
};

struct LocalServer::State {
    std::shared_ptr<httplib::Server> http;
    std::shared_ptr<const Routing> routing;
    std::thread loop;
    std::once_flag stopped;
};

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
LocalServer::~LocalServer() { shutdown(); }

int LocalServer::port() const { return state_->routing->port.load(); }

void LocalServer::shutdown() {
    std::call_once(state_->stopped, [this] {
        state_->http->stop();
        if (state_->loop.joinable()) state_->loop.join();
    });
}

std::unique_ptr<LocalServer> start_server(int port, Router router) {
    auto state = std::make_shared<LocalServer::State>();
    state->http = std::make_shared<DeadlineServer>();
    auto routing = std::make_shared<Routing>();
    routing->router = std::move(router);
    state->routing = routing;

    auto& http = *state->http;
    std::weak_ptr<httplib::Server> weak = state->http;
    http.new_task_queue = [weak] { return new ThreadPerConnection(weak); };
    http.set_keep_alive_max_count(1);  // one request per connection
    http.set_payload_max_length(MAX_BODY_BYTES);
    http.set_address_family(AF_INET);
    // Plain SO_REUSEADDR: a port another program listens on must fail to bind
    // (the library's default SO_REUSEPORT would share it silently).
    auto listening = std::make_shared<std::atomic<int>>(-1);
    http.set_socket_options([listening](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening->store(sock);
    });
    // A head or body cut off by the deadline is answered 408, whatever the
    // library or the route made of the unfinished request.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!serving || !serving->timed_out()) return httplib::Server::HandlerResponse::Unhandled;
        send_json_error(res, 408, TIMED_OUT);
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_logger([](const httplib::Request&, const httplib::Response&) {});

    http.set_pre_routing_handler([routing](const httplib::Request& req, httplib::Response& res) {
        using Outcome = httplib::Server::HandlerResponse;
        const Router& router = routing->router;
        const int port = routing->port.load();
        if (!host_is_ours(req.get_header_value("Host"), port) || peer_is_another_user(req.local_port, req.remote_port)) {
            send_error_page(res, 403, "Forbidden");
            return Outcome::Handled;
        }
        if (!is_state_changing(req.method)) {
            // Reading has nothing to lose: a body of no readable length is an empty one.
            router.dispatch(req, res, {});
            return Outcome::Handled;
        }
        if (origin_is_foreign(req.has_header("Origin"), req.get_header_value("Origin"), port) ||
            fetched_from_another_site(req.get_header_value("Sec-Fetch-Site"))) {
            send_error_page(res, 403, "Forbidden");
            return Outcome::Handled;
        }
        // A request that changes something acts only on a body it has read in
        // full: its length must be stated once, as a whole number.
        if (req.has_header("Transfer-Encoding")) {
            send_json_error(res, 411, LENGTH_REQUIRED);
            return Outcome::Handled;
        }
        std::vector<std::string> stated;
        for (std::size_t k = 0, n = req.get_header_value_count("Content-Length"); k < n; ++k)
            stated.push_back(req.get_header_value("Content-Length", k));
        const std::optional<std::size_t> length = stated_body_length(stated);
        if (!length) {
            send_json_error(res, 400, BAD_LENGTH);
            return Outcome::Handled;
        }
        if (*length > MAX_BODY_BYTES) {
            send_json_error(res, 413, TOO_LARGE);
            return Outcome::Handled;
        }
        if (*length == 0) {
            router.dispatch(req, res, {});
            return Outcome::Handled;
        }
        return Outcome::Unhandled;  // the library reads the body: see with_body
    });
    // Reading the body through a content reader keeps the library's own, much
    // smaller limit for form bodies out of the way: MAX_BODY_BYTES is the one limit.
    auto with_body = [routing](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        std::string body;
        const bool complete = read([&](const char* data, std::size_t n) {
            if (body.size() + n > MAX_BODY_BYTES) return false;
            body.append(data, n);
            return true;
        });
        // Bytes beyond the stated length mean the length was wrong: the body
        // read is not the body that was sent. One request per connection
        // keeps them from being read as a request of their own.
        if (!complete || (serving && serving->unread() > 0)) {
            send_json_error(res, 400, BAD_LENGTH);
            return;
        }
        routing->router.dispatch(req, res, body);
    };
    const std::string any = R"([\s\S]*)";
    http.Post(any, with_body);
    http.Put(any, with_body);
    http.Delete(any, with_body);

    errno = 0;
    int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        int err = errno;
        std::string reason = err ? std::strerror(err) : "cannot bind";
        throw Error("无法在 127.0.0.1:" + std::to_string(port) + " 上启动服务：" + reason);
    }
    routing->port = bound;
    // The library listens with a backlog of 5, which a page loading its
    // files and a chart at once overflows; Linux lets a second listen()
    // raise it on the same socket.
    if (listening->load() >= 0) ::listen(listening->load(), SOMAXCONN);

    auto finished = std::make_shared<std::atomic<bool>>(false);
    state->loop = std::thread([&http, finished] {
        http.listen_after_bind();
        finished->store(true);
    });
    // stop() only reaches a loop that runs: wait for it before handing the
    // server out, so an early shutdown cannot miss it.
    while (!http.is_running() && !finished->load()) std::this_thread::yield();
    return std::make_unique<LocalServer>(std::move(state));
}

}  // namespace ziwei::app
