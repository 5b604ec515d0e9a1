// What the intake reads of a connection's first bytes: where the request a
// worker takes up ends (request_extent). The answer never lies beyond what
// the head and a permitted body take, and it does not change as more bytes
// arrive, however they are split: the intake asks again after every read.
// A request line that ends in a bare line feed is taken up alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/http_parse.hpp"
#include "app/http/intake.hpp"
#include "app/http/request_guard.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app;
    if (size < 1) return 0;
    // The first byte picks the body limit, so small limits are met too.
    const std::size_t max_body = std::size_t{data[0]} * 4;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::optional<std::size_t> extent = request_extent(bytes, max_body);
    const std::size_t first = bytes.find('\n');
    // A request line that ends in a bare line feed is taken up as it stands,
    // to be refused at once; whatever follows changes nothing.
    if (first != std::string_view::npos && (first == 0 || bytes[first - 1] != '\r')) {
        require(extent == first + 1);
        require(request_extent(std::string(bytes) + "\r\n\r\n", max_body) == extent);
        return 0;
    }
    const std::size_t head_end = bytes.find("\n\r\n", first);
    if (first == std::string_view::npos || head_end == std::string_view::npos) {
        require(!extent);
        return 0;
    }
    require(extent.has_value());
    const std::size_t head = head_end + 3;
    require(*extent >= head && *extent - head <= max_body);
    // Only a request that changes something waits for a body.
    const std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!is_state_changing(line.substr(0, line.find(' ')))) require(*extent == head);

    // Every prefix that holds the head gives the same answer; a shorter one none.
    for (std::size_t cut : {head - 1, head, head + (bytes.size() - head) / 2, bytes.size()}) {
        const auto part = request_extent(bytes.substr(0, cut), max_body);
        require(cut < head ? !part : part == extent);
    }
    // Bytes after the request (a second request, garbage) change nothing.
    const std::string more = std::string(bytes) + "\r\n\r\nGET / HTTP/1.1\r\n\r\n";
    require(request_extent(more, max_body) == extent);

    // The head's Content-Length values, read as the library reads them: a
    // body is waited for only when they agree on one length within the limit.
    if (*extent > head) {
        std::vector<std::string> lengths;
        std::size_t at = bytes.find('\n') + 1;
        while (at <= head_end) {
            const std::size_t end = bytes.find('\n', at);
            std::string_view header = bytes.substr(at, end - at);
            at = end + 1;
            if (!header.ends_with('\r')) continue;
            header.remove_suffix(1);
            const std::size_t colon = header.find(':');
            if (colon == std::string_view::npos) continue;
            std::string name(header.substr(0, colon));
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (name == "content-length") {
                std::string_view value = header.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                lengths.emplace_back(value);
            }
        }
        require(stated_body_length(lengths) == *extent - head);
    }
    return 0;
}
