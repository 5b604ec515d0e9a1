// Who may use the local service. Only the page this server serves may drive
// it: a request must name this server as its Host (which defeats DNS
// rebinding), and a request that changes something must not come from
// another origin (which defeats cross-site form posts).
#pragma once

#include <string_view>

namespace ziwei::app {

// POST, PUT and DELETE: the methods that change the history or the account.
bool is_state_changing(std::string_view method);

// The Host header names this server: "127.0.0.1:PORT" or "localhost:PORT"
// (letters in any case).
bool host_is_ours(std::string_view host, int port);

// An Origin header, when one was sent, that names another origin than
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool origin_is_foreign(bool has_origin, std::string_view origin, int port);

}  // namespace ziwei::app
