// The local HTTP service on 127.0.0.1 only: binding, the serving loop and
// shutting down. What each request gets is decided in routes; who may ask,
// in request_guard.
//
// Each connection is served on a detached thread of its own and carries one
// request (every reply closes it), so a slow request never delays another.
// A request whose Host is not this server's own address is refused (403), as
// is a POST, PUT or DELETE whose Origin names another site: other web pages
// the user visits must not drive the local API. Bodies above MAX_BODY_BYTES
// are refused (413); a malformed Content-Length reads as an empty body.
// Nothing is logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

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
    const std::filesystem::path& web_dir() const;
    const std::filesystem::path& page_file() const;
    void shutdown();

private:
    std::shared_ptr<State> state_;
};

// Binds 127.0.0.1:port (0: any free port), starts serving on a background
// thread and returns at once. Throws ziwei::Error with the system's reason
// when the port cannot be bound; no other port is tried.
std::unique_ptr<LocalServer> start_server(int port = 0);
// The same with a web directory of the caller's choosing (tests).
std::unique_ptr<LocalServer> start_server(int port, const std::filesystem::path& web_dir);

}  // namespace ziwei::app
