/*
 * Runs an httplib server on its own thread and answers from a table of bodies keyed by path. The
 * test's thread fills the table while the server's threads read it, so both sides take the same
 * mutex. Construction binds, starts the thread and waits for the loop; destruction stops the loop,
 * then joins.
 */
#include "support/canned_cloud.hpp"

#include <sys/socket.h>

#include <chrono>

namespace ziwei::testing {

CannedCloud::CannedCloud() {
    server_.set_address_family(AF_INET);
    auto reply = [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock_);
        auto it = bodies_.find(req.path);
        if (it == bodies_.end()) {
            res.status = 404;
            res.set_content(R"({"code": 404, "msg": "接口不存在"})", "application/json");
            return;
        }
        res.status = 200;
        res.set_content(it->second, "application/json; charset=utf-8");
    };
    server_.Get(".*", reply);
    server_.Post(".*", reply);
    server_.Delete(".*", reply);
    // Binding here rather than on the thread means port_ is set before a test can call base().
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Until the loop runs, stop() would not reach it (and the bound socket
    // already takes connections, so a request meanwhile only waits).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server_.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CannedCloud::~CannedCloud() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void CannedCloud::answer(std::string_view path, std::string body) {
    std::lock_guard guard(lock_);
    // A second answer for the same path replaces the first.
    bodies_[std::string(path)] = std::move(body);
}

}  // namespace ziwei::testing
