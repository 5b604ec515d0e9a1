// The local HTTP service on 127.0.0.1 only: binding, the serving loop and
// shutting down. What each request gets is decided by the router it is
// started with; who may ask, in request_guard.
//
// The socket work is this server's own, not the HTTP library's: the intake
// (intake.hpp) accepts and reads request heads, wire.hpp reads a head and
// writes a reply, connection.hpp keeps the deadlines. From cpp-httplib only
// the public Request and Response types are used, which the routes see.
//
// A connection waits in the intake, costing no thread, until its request has
// come in; then it is served on a detached thread of its own (at most 256 at
// once) and carries that one request (every reply closes it), so a slow or
// idle client never delays another. A connection of another user of the
// machine is refused (403) the moment it is accepted, and so is one whose
// owner the kernel cannot show (access fails closed). A reply must have gone
// out 10 s after its first byte (longer for a very large one that is being
// read), or it is cut off; large replies are streamed (streamed_reply.hpp).
// Every reply, the interim "100 Continue" included, forbids framing
// (X-Frame-Options, frame-ancestors) and type sniffing, and carries a
// Content-Security-Policy (reply.hpp).
// A request whose Host is not this server's own address is refused (403), as
// is a POST, PUT or DELETE whose Origin names another site, and any request
// but one for the page's own files that a browser marks as coming from
// another site (Sec-Fetch-Site): other web pages the user visits must not
// drive the local API. Bodies above MAX_BODY_BYTES are refused (413). A
// request that changes something sends its body with a stated length
// (stated_body_length): a chunked body is refused (411), a length that is
// not one too (400); one that only reads has its body ignored. A request
// that cannot be read gets a JSON error (400, or 414 for a request line too
// long), at once.
// Nothing is logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "app/http/router.hpp"

namespace ziwei::app {

// Largest request body read; a longer one is answered 413.
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

// A running server. shutdown() stops the serving loop and returns once it
// has stopped; requests still running finish on their own threads.
class LocalServer {
public:
    struct State;
    explicit LocalServer(std::shared_ptr<State> state);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const;
    void shutdown();

private:
    std::shared_ptr<State> state_;
};

// How a server listens and whom it serves. The defaults are the desktop
// program's: loopback only, this user's own page only. A service for other
// machines (the sync service, behind its reverse proxy) binds the address it
// is given and serves whoever connects, since it checks each request's
// login itself; it may also take larger bodies (a whole history uploaded at
// once).
struct ServerOptions {
    std::string address = "127.0.0.1";  // an IPv4 address
    int port = 0;                       // 0: any free port
    bool own_page_only = true;          // the peer, Host, Origin and Sec-Fetch-Site checks
    std::size_t max_body = MAX_BODY_BYTES;
};

// Binds options.address:port, starts serving on a background thread and
// returns at once. Throws ziwei::Error with the system's reason when it
// cannot be bound; no other port is tried. Each request's client address
// is in the route's raw.remote_addr.
std::unique_ptr<LocalServer> start_server(const ServerOptions& options, Router router);

// Binds 127.0.0.1:port (0: any free port), starts serving on a background
// thread and returns at once. Throws ziwei::Error with the system's reason
// when the port cannot be bound (or is outside 0…65535); no other port is tried.
// Every request is answered by `router`.
std::unique_ptr<LocalServer> start_server(int port, Router router);

}  // namespace ziwei::app
