#include "app/http/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <httplib.h>

#include "app/http/connection.hpp"
#include "app/http/intake.hpp"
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
constexpr const char* HEAD_TOO_LARGE = "请求头过大（上限 64 KiB）";
constexpr const char* MALFORMED = "请求无法解析：请求行或请求头不是有效的 HTTP/1.1";
constexpr const char* LINE_TOO_LONG = "请求地址过长（请求行上限 8 KiB）";
constexpr const char* NOT_PROCESSED = "请求无法处理";

// Requests served at once, each on a thread of its own. Connections whose
// request has not come in yet wait in the intake and take no thread.
constexpr int MAX_CONNECTIONS = 256;
// A request's head and body must have arrived this long after the
// connection was accepted, however slowly the bytes come; its reply must
// have gone this long after its first byte, however slowly the client reads.
constexpr std::chrono::seconds REQUEST_DEADLINE{10};

// The connection this thread serves (each request has its thread).
thread_local Connection* serving = nullptr;

// A JSON error written straight to a connection no handler serves.
std::string json_error_reply(int status, const char* reason, const std::string& message) {
    httplib::Response res;
    send_json_error(res, status, message);
    return raw_reply(std::move(res), reason);
}

// The library's server, serving each connection through a Connection.
class DeadlineServer : public httplib::Server {
public:
    // A second descriptor of the socket bind_to_port made, for the intake.
    // The library keeps its own open until release_listening_socket: it
    // writes a streamed reply only while that is open (else it is "shutting down").
    int share_listening_socket() { return ::dup(svr_sock_); }
    void release_listening_socket() {
        const int fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET) ::close(fd);
    }

    void serve(int sock, Connection::Clock::time_point deadline, std::string already_read) {
        Connection conn(sock, deadline, REQUEST_DEADLINE, std::move(already_read));
        serving = &conn;
        bool closed = false;
        const bool ok = process_request(conn, true, closed, nullptr);
        // A request cut off by the deadline gets no answer from the library.
        if (!ok && conn.timed_out() && conn.received() > 0 && !conn.wrote()) {
            static const std::string reply = json_error_reply(408, "Request Timeout", TIMED_OUT);
            conn.write(reply.data(), reply.size());
        }
        serving = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }

private:
    // Connections reach serve() through the intake, never through the
    // library's own accept loop.
    bool process_and_close_socket(socket_t sock) override {
        serve(sock, Connection::Clock::now() + REQUEST_DEADLINE, {});
        return true;
    }
};

// Another user's connection is refused at once, before anything is read:
// the error page, then the socket is closed.
bool admit(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
        return false;
    if (!peer_is_another_user(ntohs(local.sin_port), ntohs(peer.sin_port))) return true;
    static const std::string refusal = [] {
        httplib::Response res;
        send_error_page(res, 403, "Forbidden");
        return raw_reply(std::move(res), "Forbidden");
    }();
    (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
}

}  // namespace

// What every request of one server shares.
struct Routing {
    Router router;
    std::atomic<int> port{0};
};

struct LocalServer::State {
    std::shared_ptr<DeadlineServer> http;
    std::shared_ptr<const Routing> routing;
    std::unique_ptr<Intake> intake;
    std::once_flag stopped;
};

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
LocalServer::~LocalServer() { shutdown(); }

int LocalServer::port() const { return state_->routing->port.load(); }

void LocalServer::shutdown() {
    std::call_once(state_->stopped, [this] {
        if (state_->intake) state_->intake->stop();
        state_->http->release_listening_socket();
    });
}

std::unique_ptr<LocalServer> start_server(int port, Router router) {
    auto state = std::make_shared<LocalServer::State>();
    state->http = std::make_shared<DeadlineServer>();
    auto routing = std::make_shared<Routing>();
    routing->router = std::move(router);
    state->routing = routing;

    auto& http = *state->http;
    http.set_keep_alive_max_count(1);  // one request per connection
    http.set_payload_max_length(MAX_BODY_BYTES);
    http.set_address_family(AF_INET);
    // Plain SO_REUSEADDR: a port another program listens on must fail to bind
    // (the library's default SO_REUSEPORT would share it silently).
    http.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A head or body cut off by the deadline is answered 408, whatever the
    // library or the route made of the unfinished request.
    // What the library refuses by itself (a request line it cannot read,
    // an unknown method, one too long) it answers with an empty body: each
    // gets the JSON error every route gives.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (serving && serving->timed_out()) {
            send_json_error(res, 408, TIMED_OUT);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_json_error(res, res.status,
                        res.status == 400 ? MALFORMED : res.status == 414 ? LINE_TOO_LONG : NOT_PROCESSED);
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_logger([](const httplib::Request&, const httplib::Response&) {});
    // Every reply says that no page may frame it and that its type is
    // meant; the page's own routes open their policy to what it loads.
    {
        httplib::Response secured;
        set_security_headers(secured);
        http.set_default_headers(secured.headers);
    }

    http.set_pre_routing_handler([routing](const httplib::Request& req, httplib::Response& res) {
        using Outcome = httplib::Server::HandlerResponse;
        const Router& router = routing->router;
        const int port = routing->port.load();
        // Other users of the machine were turned away at the accept (admit).
        if (!host_is_ours(req.get_header_value("Host"), port)) {
            send_error_page(res, 403, "Forbidden");
            return Outcome::Handled;
        }
        // Only the page's own files are for other sites; nothing else is,
        // reading included (an export started from another site's page).
        if (fetched_from_another_site(req.get_header_value("Sec-Fetch-Site")) &&
            !router.is_page_route(req.method, target_path(req.target))) {
            send_error_page(res, 403, "Forbidden");
            return Outcome::Handled;
        }
        if (!is_state_changing(req.method)) {
            // Reading has nothing to lose: a body of no readable length is an empty one.
            router.dispatch(req, res, {});
            return Outcome::Handled;
        }
        if (origin_is_foreign(req.has_header("Origin"), req.get_header_value("Origin"), port)) {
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

    raise_open_file_limit();
    errno = 0;
    int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        int err = errno;
        std::string reason = err ? std::strerror(err) : "cannot bind";
        throw Error("无法在 127.0.0.1:" + std::to_string(port) + " 上启动服务：" + reason);
    }
    routing->port = bound;
    const int listening = http.share_listening_socket();
    // The library listens with a backlog of 5, which a page loading its
    // files and a chart at once overflows; Linux lets a second listen()
    // raise it on the same socket.
    ::listen(listening, SOMAXCONN);

    IntakeOptions intake;
    intake.listening = listening;
    intake.deadline = REQUEST_DEADLINE;
    intake.max_workers = MAX_CONNECTIONS;
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            intake.max_waiting = waiting_cap(static_cast<std::size_t>(limit.rlim_cur));
    }
    intake.max_body = MAX_BODY_BYTES;
    intake.admit = admit;
    intake.late_reply = json_error_reply(408, "Request Timeout", TIMED_OUT);
    intake.head_too_large_reply = json_error_reply(431, "Request Header Fields Too Large", HEAD_TOO_LARGE);
    // The task holds the library's server: a request still running when the
    // owner has shut down keeps it alive until it is done.
    intake.serve = [http = state->http](int fd, Connection::Clock::time_point deadline, std::string already_read) {
        http->serve(fd, deadline, std::move(already_read));
    };
    state->intake = std::make_unique<Intake>(std::move(intake));
    return std::make_unique<LocalServer>(std::move(state));
}

}  // namespace ziwei::app
