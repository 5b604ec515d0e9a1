/*
 * Answers the questions by which the server decides whether to serve a connection or a request.
 * The header checks compare lower-cased text and keep no state. The peer check asks for the owner
 * of a socket, through a lookup that can be swapped at run time. Nothing here sends a refusal: the
 * caller does that.
 */
#include "app/http/request_guard.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

#include "app/util/text.hpp"

namespace ziwei::app {

bool is_state_changing(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

bool host_is_ours(std::string_view host_header, int port) {
    const std::string host = lower_ascii(host_header);
    // The port is part of the comparison: with port 8080, "LOCALHOST:8080" passes and a bare
    // "localhost" does not.
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_is_foreign(bool has_origin, std::string_view origin_header, int port) {
    if (!has_origin) return false;
    const std::string origin = lower_ascii(origin_header);
    const std::string suffix = ":" + std::to_string(port);
    return origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix;
}

bool fetched_from_another_site(std::string_view sec_fetch_site) {
    const std::string site = lower_ascii(sec_fetch_site);
    return site == "cross-site" || site == "same-site";
}

namespace {
std::atomic<detail::OwnerLookup> owner_lookup{nullptr};
}  // namespace

void detail::set_owner_lookup(OwnerLookup lookup) { owner_lookup.store(lookup); }

bool peer_is_another_user(int local_port, int remote_port) {
    LoopbackSocket client;
    // Loaded once, so the null test and the call see the same pointer even if it is replaced in
    // between.
    const detail::OwnerLookup lookup = owner_lookup.load();
    // The client's end of the connection: its own port is our remote one.
    const SocketLookup answer = lookup ? lookup(remote_port, local_port, client)
                                       : find_loopback_socket(remote_port, local_port, client);
    // Only a socket the kernel shows to be ours is let in.
    return answer != SocketLookup::found || client.uid != ::geteuid();
}

}  // namespace ziwei::app
