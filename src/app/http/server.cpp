#include "app/http/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <httplib.h>

#include "app/http/connection.hpp"
#include "app/http/http_parse.hpp"
#include "app/http/intake.hpp"
#include "app/http/reply.hpp"
#include "app/http/request_guard.hpp"
#include "app/http/router.hpp"
#include "app/http/streamed_reply.hpp"
#include "app/http/wire.hpp"
#include "base/error.hpp"

namespace ziwei::app {

namespace {

constexpr const char* LENGTH_REQUIRED = "请求正文须给出长度（Content-Length），不接受分块传输";
constexpr const char* BAD_LENGTH = "请求正文的长度无效";
// The refusal of a body above `limit` bytes, in whole MiB.
std::string too_large(std::size_t limit) { return "请求正文过大（上限 " + std::to_string(limit >> 20) + " MiB）"; }
constexpr const char* TIMED_OUT = "请求超时：10 秒内未收到完整的请求";
constexpr const char* HEAD_TOO_LARGE = "请求头过大（上限 64 KiB）";
constexpr const char* MALFORMED = "请求无法解析：请求行或请求头不是有效的 HTTP/1.1";
constexpr const char* LINE_TOO_LONG = "请求地址过长（请求行上限 8 KiB）";

// Requests served at once, each on a thread of its own. Connections whose
// request has not come in yet wait in the intake and take no thread.
constexpr int MAX_CONNECTIONS = 256;
// A request's head and body must have arrived this long after the
// connection was accepted, however slowly the bytes come; its reply must
// have gone this long after its first byte, however slowly the client reads.
constexpr std::chrono::seconds REQUEST_DEADLINE{10};

// A JSON error written straight to a connection no handler serves.
std::string json_error_reply(int status, const char* reason, const std::string& message) {
    httplib::Response res;
    send_json_error(res, status, message);
    return raw_reply(std::move(res), reason);
}

// The reply that says "go on" to a client that waits before sending its
// body; like every reply it forbids framing and sniffing.
const std::string& continue_reply() {
    static const std::string reply = [] {
        httplib::Response res;
        set_security_headers(res);
        std::string out = "HTTP/1.1 100 Continue\r\n";
        for (const auto& [name, value] : res.headers) out.append(name).append(": ").append(value).append("\r\n");
        return out + "\r\n";
    }();
    return reply;
}

// Another user's connection, or one whose owner cannot be shown, is refused
// at once, before anything is read: the error page, then the socket is closed.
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

// address:port bound and listening (port 0: any free one), or -1 with errno set.
int listen_on(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Plain SO_REUSEADDR: a port another program listens on must fail to
    // bind (SO_REUSEPORT would share it silently).
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The client's IPv4 address as text ("" when the socket cannot say).
std::string peer_address(int fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr)
        return {};
    return text;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

}  // namespace

// What every request of one server shares.
struct Routing {
    Router router;
    std::atomic<int> port{0};
    bool own_page_only = true;
    std::size_t max_body = MAX_BODY_BYTES;
};

namespace {

// The body a request that changes something states, read in full from what
// has come and, for one that waited for "100 Continue", from the socket.
// False with `res` set when it cannot be had.
bool complete_body(Connection& conn, std::size_t length, std::string& body, httplib::Response& res) {
    char buf[16384];
    while (body.size() < length) {
        const ssize_t n = conn.read(buf, std::min(sizeof buf, length - body.size()));
        if (n <= 0) {
            if (conn.timed_out()) send_json_error(res, 408, TIMED_OUT);
            else send_json_error(res, 400, BAD_LENGTH);
            return false;
        }
        body.append(buf, static_cast<std::size_t>(n));
    }
    // Bytes beyond the stated length mean the length was wrong: the body
    // read is not the body that was sent. One request per connection keeps
    // them from being read as a request of their own.
    if (body.size() > length || conn.unread() > 0) {
        send_json_error(res, 400, BAD_LENGTH);
        return false;
    }
    return true;
}

void answer(const Routing& routing, Connection& conn, const httplib::Request& req, std::string body,
            httplib::Response& res) {
    const Router& router = routing.router;
    const int port = routing.port.load();
    // Other users of the machine were turned away at the accept (admit).
    // A server for other machines has no page of its own to protect: its
    // routes check who asks.
    if (routing.own_page_only) {
        if (!host_is_ours(req.get_header_value("Host"), port)) return send_error_page(res, 403, "Forbidden");
        // Only the page's own files are for other sites; nothing else is,
        // reading included (an export started from another site's page).
        if (fetched_from_another_site(req.get_header_value("Sec-Fetch-Site")) &&
            !router.is_page_route(req.method, target_path(req.target)))
            return send_error_page(res, 403, "Forbidden");
    }
    // Reading has nothing to lose: its body, if any, is not read.
    if (!is_state_changing(req.method)) return router.dispatch(req, res, {});
    if (routing.own_page_only && origin_is_foreign(req.has_header("Origin"), req.get_header_value("Origin"), port))
        return send_error_page(res, 403, "Forbidden");
    // A request that changes something acts only on a body it has read in
    // full: its length must be stated once, as a whole number.
    if (req.has_header("Transfer-Encoding")) return send_json_error(res, 411, LENGTH_REQUIRED);
    std::vector<std::string> stated;
    for (std::size_t k = 0, n = req.get_header_value_count("Content-Length"); k < n; ++k)
        stated.push_back(req.get_header_value("Content-Length", k));
    const std::optional<std::size_t> length = stated_body_length(stated);
    if (!length) return send_json_error(res, 400, BAD_LENGTH);
    if (*length > routing.max_body) return send_json_error(res, 413, too_large(routing.max_body));
    if (*length == 0) return router.dispatch(req, res, {});
    if (req.get_header_value("Expect") == "100-continue" && body.size() < *length && !conn.write_all(continue_reply()))
        return;
    if (!complete_body(conn, *length, body, res)) return;
    router.dispatch(req, res, body);
}

// Serves one connection whose request head (and stated body) the intake
// has read, and closes it.
void serve(const Routing& routing, int fd, Connection::Clock::time_point deadline, const std::string& already_read) {
    Connection conn(fd, deadline, REQUEST_DEADLINE);
    httplib::Request req;
    httplib::Response res;
    (void)take_streamed(res);  // nothing left over from another request on this thread
    set_security_headers(res);
    const HeadRead head = read_request_head(already_read, req);
    req.remote_addr = peer_address(fd);
    if (head.refusal != 0) {
        send_json_error(res, head.refusal, head.refusal == 414 ? LINE_TOO_LONG : MALFORMED);
    } else {
        answer(routing, conn, req, already_read.substr(head.size), res);
    }
    if (res.status == -1) res.status = 200;
    std::optional<Producer> streamed = take_streamed(res);
    std::string bytes = reply_head(req, res, streamed.has_value());
    if (req.method != "HEAD" && !streamed) bytes += res.body;
    if (conn.write_all(bytes) && streamed && req.method != "HEAD") {
        const bool whole = (*streamed)(
            [&conn](std::string_view piece) { return piece.empty() || conn.write_all(chunk(piece)); });
        if (whole) conn.write_all(LAST_CHUNK);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

struct LocalServer::State {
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
    });
}

std::unique_ptr<LocalServer> start_server(int port, Router router) {
    ServerOptions options;
    options.port = port;
    return start_server(options, std::move(router));
}

std::unique_ptr<LocalServer> start_server(const ServerOptions& options, Router router) {
    const int port = options.port;
    auto state = std::make_shared<LocalServer::State>();
    auto routing = std::make_shared<Routing>();
    routing->router = std::move(router);
    routing->own_page_only = options.own_page_only;
    routing->max_body = options.max_body;
    state->routing = routing;

    raise_open_file_limit();
    errno = EINVAL;
    const int listening = port < 0 || port > 65535 ? -1 : listen_on(options.address, port);
    if (listening < 0) {
        const int err = errno;
        std::string reason = err ? std::strerror(err) : "cannot bind";
        throw Error("无法在 " + options.address + ":" + std::to_string(port) + " 上启动服务：" + reason);
    }
    routing->port = bound_port(listening);

    IntakeOptions intake;
    intake.listening = listening;
    intake.deadline = REQUEST_DEADLINE;
    intake.max_workers = MAX_CONNECTIONS;
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            intake.max_waiting = waiting_cap(static_cast<std::size_t>(limit.rlim_cur));
    }
    intake.max_body = options.max_body;
    // Other users of this machine are refused only where the page is served:
    // a service for other machines is reached through its proxy, another user.
    if (options.own_page_only) intake.admit = admit;
    else intake.admit = [](int) { return true; };
    intake.late_reply = json_error_reply(408, "Request Timeout", TIMED_OUT);
    intake.head_too_large_reply = json_error_reply(431, "Request Header Fields Too Large", HEAD_TOO_LARGE);
    // The task holds the routing: a request still running when the owner
    // has shut down keeps it alive until it is done.
    intake.serve = [routing](int fd, Connection::Clock::time_point deadline, const std::string& already_read) {
        serve(*routing, fd, deadline, already_read);
    };
    state->intake = std::make_unique<Intake>(std::move(intake));
    return std::make_unique<LocalServer>(std::move(state));
}

}  // namespace ziwei::app
