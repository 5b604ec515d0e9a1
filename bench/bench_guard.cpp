// What the per-connection checks cost: asking the kernel who owns the
// client's end of a loopback connection (target: well under 50 us).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/http/peer_socket.hpp"
#include "app/http/request_guard.hpp"

namespace {

// A listening socket and one connection to it, both ends open.
struct Connection {
    int listener = -1, client = -1, server = -1;
    int server_port = 0, client_port = 0;
    Connection() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 8);
        socklen_t n = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        server_port = ntohs(a.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        server = ::accept(listener, nullptr, nullptr);
        sockaddr_in c{};
        n = sizeof c;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&c), &n);
        client_port = ntohs(c.sin_port);
    }
    ~Connection() {
        for (int fd : {server, client, listener})
            if (fd >= 0) ::close(fd);
    }
};

void BM_PeerOwnerCheck(benchmark::State& state) {
    Connection c;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::peer_is_another_user(c.server_port, c.client_port));
    if (ziwei::app::peer_is_another_user(c.server_port, c.client_port)) state.SkipWithError("own connection refused");
}
BENCHMARK(BM_PeerOwnerCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
