/*
 * Decides by whole-string comparison whether a request may go on, so a longer host name that
 * merely begins like ours fails.
 */
#include "app/request_guard.hpp"

#include <string>

#include "app/text.hpp"

namespace ziwei::app {

bool is_state_changing(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
}

bool host_is_ours(std::string_view host_header, int port) {
    const std::string host = lower_ascii(host_header);
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_is_foreign(bool has_origin, std::string_view origin_header, int port) {
    if (!has_origin) return false;
    // Browsers send "null" for an opaque origin; it equals neither address and so counts as
    // foreign.
    const std::string origin = lower_ascii(origin_header);
    const std::string suffix = ":" + std::to_string(port);
    return origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix;
}

}  // namespace ziwei::app
