// Who may use the local service. Only the page this server serves may drive
// it: a request must name this server as its Host (which defeats DNS
// rebinding), and a request that changes something must not come from
// another origin (which defeats cross-site form posts).
#pragma once

#include <string_view>

#include "app/http/peer_socket.hpp"

namespace ziwei::app {

// POST, PUT and DELETE: the methods that change the history or the account.
bool is_state_changing(std::string_view method);

// The Host header names this server: "127.0.0.1:PORT" or "localhost:PORT"
// (letters in any case).
bool host_is_ours(std::string_view host, int port);

// An Origin header, when one was sent, that names another origin than
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool origin_is_foreign(bool has_origin, std::string_view origin, int port);

// A browser's Sec-Fetch-Site that says the request comes from another site
// ("cross-site" or "same-site"): allowed nothing but the page's own files,
// whether or not an Origin came with it (a page of another site must not
// even start an export). Clients that send no such header (tools, tests)
// are judged by Host and Origin alone.
bool fetched_from_another_site(std::string_view sec_fetch_site);

// The connection is not proven to come from a socket of this program's user
// (the port on 127.0.0.1 is open to every user of the machine). The kernel
// is asked who owns the client's end; when it cannot say (no sock_diag, no
// /proc/net/tcp, no descriptor left to ask with) nobody vouches for the
// connection and it counts as another user's: access fails closed.
bool peer_is_another_user(int local_port, int remote_port);

namespace detail {
// How the guard asks the kernel: find_loopback_socket unless a test puts a
// lookup of its own in its place (nullptr puts the kernel's back).
using OwnerLookup = SocketLookup (*)(int local_port, int remote_port, LoopbackSocket& out);
void set_owner_lookup(OwnerLookup lookup);
}  // namespace detail

}  // namespace ziwei::app
