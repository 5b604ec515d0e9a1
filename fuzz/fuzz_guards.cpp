// Who may drive the local service: the Host, Origin and Sec-Fetch-Site
// checks, and the Content-Length values a request that changes something
// must state. The input is split at line feeds: a port, a Host, an Origin,
// a Sec-Fetch-Site, a method, then Content-Length values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/http_parse.hpp"
#include "app/http/request_guard.hpp"
#include "app/util/text.hpp"
#include "require.hpp"

namespace {

std::vector<std::string_view> lines(std::string_view in) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t nl = in.find('\n', at);
        out.push_back(in.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) return out;
        at = nl + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app;
    if (size < 2) return 0;
    const int port = 1 + (data[0] << 8 | data[1]) % 65535;
    const std::vector<std::string_view> parts = lines({reinterpret_cast<const char*>(data + 2), size - 2});
    auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : std::string_view{}; };
    const std::string suffix = ":" + std::to_string(port);

    // Host: this server's own two names with this port, in any letter case, and nothing else.
    const std::string host = lower_ascii(part(0));
    const bool ours = host_is_ours(part(0), port);
    require(ours == (host == "127.0.0.1" + suffix || host == "localhost" + suffix));
    if (ours) require(!host_is_ours(part(0), port == 65535 ? 1 : port + 1));

    // Origin: absent is never foreign; present, only the page's own origin is not.
    const std::string origin = lower_ascii(part(1));
    require(!origin_is_foreign(false, part(1), port));
    require(origin_is_foreign(true, part(1), port) ==
            (origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix));
    // A request from the page itself is never refused, whatever case the browser used.
    for (const char* name : {"http://127.0.0.1", "http://LOCALHOST", "http://localhost"})
        require(!origin_is_foreign(true, std::string(name) + suffix, port));

    const std::string site = lower_ascii(part(2));
    require(fetched_from_another_site(part(2)) == (site == "cross-site" || site == "same-site"));

    const std::string_view method = part(3);
    require(is_state_changing(method) == (method == "POST" || method == "PUT" || method == "DELETE"));

    // The stated length: every value reads, and they all agree.
    std::vector<std::string> values;
    for (std::size_t k = 4; k < parts.size(); ++k) values.emplace_back(parts[k]);
    const std::optional<std::size_t> stated = stated_body_length(values);
    if (values.empty()) {
        require(stated == std::size_t{0});
    } else {
        std::optional<std::size_t> agreed = parse_content_length(values[0]);
        for (const auto& v : values)
            if (parse_content_length(v) != agreed) agreed.reset();
        require(stated == agreed);
    }
    return 0;
}
