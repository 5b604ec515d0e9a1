/*
 * Decides who is served by comparing header values with this server's own names and by asking the
 * kernel which user is behind a connection. The server checks the user at accept, and the headers
 * before it routes a request.
 */
#include "app/http/request_guard.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "app/http/peer_socket.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

bool is_state_changing(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
}

// The port must be there: for 8080, "LOCALHOST:8080" passes and a bare "localhost" does not.
bool host_is_ours(std::string_view host_header, int port) {
    const std::string host = lower_ascii(host_header);
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_is_foreign(bool has_origin, std::string_view origin_header, int port) {
    // A missing Origin is not foreign, but one sent empty or as "null" is, since it equals neither
    // name.
    if (!has_origin) return false;
    const std::string origin = lower_ascii(origin_header);
    const std::string suffix = ":" + std::to_string(port);
    return origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix;
}

bool fetched_from_another_site(std::string_view sec_fetch_site) {
    const std::string site = lower_ascii(sec_fetch_site);
    return site == "cross-site" || site == "same-site";
}

bool peer_is_another_user(int local_port, int remote_port) {
    LoopbackSocket client;
    // The client's end of the connection: its own port is our remote one.
    switch (find_loopback_socket(remote_port, local_port, client)) {
        case SocketLookup::found: return client.uid != ::geteuid();
        case SocketLookup::not_found: return true;  // nobody to vouch for it
        case SocketLookup::unsupported: break;
    }
    static std::atomic<bool> told{false};
    // exchange returns the old value, so of several threads arriving together just one prints.
    if (!told.exchange(true))
        std::fputs("ziwei: 系统无法告知连接属于哪个用户，本机其他用户也能访问本地服务\n", stderr);
    return false;
}

}  // namespace ziwei::app
