#include "app/server.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <httplib.h>

#include "app/http_parse.hpp"
#include "app/request_guard.hpp"
#include "app/routes.hpp"
#include "app/static_files.hpp"
#include "core/error.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

// A thread per connection, detached: the serving loop never waits for a
// request, and a request that waits never holds up another.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::weak_ptr<httplib::Server> owner) : owner_(std::move(owner)) {}

    void enqueue(std::function<void()> fn) override {
        // The task refers to the library's server object: keep it alive until
        // the task is done, even when the owner has shut down meanwhile.
        auto keep = owner_.lock();
        try {
            std::thread([fn = std::move(fn), keep = std::move(keep)]() mutable { fn(); }).detach();
        } catch (const std::system_error&) {
            fn();  // no thread to be had: serve it on the loop rather than drop it
        }
    }
    void shutdown() override {}

private:
    std::weak_ptr<httplib::Server> owner_;
};

}  // namespace

struct LocalServer::State {
    std::shared_ptr<httplib::Server> http;
    std::shared_ptr<ServerContext> ctx;
    std::thread loop;
    std::once_flag stopped;
};

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
LocalServer::~LocalServer() { shutdown(); }

int LocalServer::port() const { return state_->ctx->port.load(); }
const fs::path& LocalServer::web_dir() const { return state_->ctx->web_dir; }
const fs::path& LocalServer::page_file() const { return state_->ctx->page_file; }

void LocalServer::shutdown() {
    std::call_once(state_->stopped, [this] {
        state_->http->stop();
        if (state_->loop.joinable()) state_->loop.join();
    });
}

std::unique_ptr<LocalServer> start_server(int port) { return start_server(port, WEB_DIR); }

std::unique_ptr<LocalServer> start_server(int port, const fs::path& web_dir) {
    auto state = std::make_shared<LocalServer::State>();
    state->http = std::make_shared<httplib::Server>();
    state->ctx = std::make_shared<ServerContext>();
    state->ctx->web_dir = web_dir;
    state->ctx->page_file = choose_page_file(web_dir);

    auto& http = *state->http;
    std::weak_ptr<httplib::Server> weak = state->http;
    http.new_task_queue = [weak] { return new ThreadPerConnection(weak); };
    http.set_keep_alive_max_count(1);  // one request per connection
    http.set_payload_max_length(MAX_BODY_BYTES);
    http.set_address_family(AF_INET);
    // Plain SO_REUSEADDR: a port another program listens on must fail to bind
    // (the library's default SO_REUSEPORT would share it silently).
    http.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_logger([](const httplib::Request&, const httplib::Response&) {});

    std::shared_ptr<ServerContext> ctx = state->ctx;
    http.set_pre_routing_handler([ctx](const httplib::Request& req, httplib::Response& res) {
        const ServerContext& c = *ctx;
        const int port = c.port.load();
        if (!host_is_ours(req.get_header_value("Host"), port)) {
            send_error_page(res, 403, "Forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool writes = is_state_changing(req.method);
        if (writes && origin_is_foreign(req.has_header("Origin"), req.get_header_value("Origin"), port)) {
            send_error_page(res, 403, "Forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (writes) {
            auto length = parse_content_length(req.get_header_value("Content-Length"));
            if (length && *length > MAX_BODY_BYTES) {
                send_error_page(res, 413, "Request body too large");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A body of a readable length is read by the library and comes
            // back through the method handlers below.
            if (length) return httplib::Server::HandlerResponse::Unhandled;
        }
        handle_request(c, req, res, {});
        return httplib::Server::HandlerResponse::Handled;
    });
    auto with_body = [ctx](const httplib::Request& req, httplib::Response& res) {
        handle_request(*ctx, req, res, req.body);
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
    ctx->port = bound;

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
