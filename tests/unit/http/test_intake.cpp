// How much of what has arrived a worker waits for: the head, and the body a
// request that changes something states with one trustworthy length.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/http/intake.hpp"

namespace {

using ziwei::app::request_extent;

TEST(Intake, RequestExtent) {
    constexpr std::size_t MAX = 1000;
    const std::string get = "GET /api/chart HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string post = "POST /api/charts HTTP/1.1\r\nHost: h\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::size_t> extent;
    };
    const std::vector<Case> cases = {
        {"nothing", "", std::nullopt},
        {"half_a_request_line", "GET /api/ch", std::nullopt},
        {"no_blank_line_yet", "GET / HTTP/1.1\r\nHost: h\r\n", std::nullopt},
        {"get", get, get.size()},
        {"get_with_bytes_after_it", get + "junk", get.size()},
        // A GET's body is never read: it is answered at its head.
        {"get_states_a_body", "GET / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", 38},
        {"post_without_a_length", post + "\r\n", post.size() + 2},
        {"post_with_its_body", post + "Content-Length: 5\r\n\r\n", post.size() + 21 + 5},
        {"put_blanks_and_case", "PUT /x HTTP/1.1\r\ncontent-LENGTH:  7 \r\n\r\n", 40 + 7},
        {"delete_stated_twice_alike", "DELETE /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", 60 + 2},
        // A length in doubt is answered at the head (400, 411, 413) ...
        {"stated_twice_unlike", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n", post.size() + 40},
        {"not_a_number", post + "Content-Length: abc\r\n\r\n", post.size() + 23},
        {"over_the_limit", post + "Content-Length: 1001\r\n\r\n", post.size() + 24},
        {"chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", post.size() + 49},
        // ... and a client that waits for "100 Continue" gets it from the worker.
        {"expects_continue", post + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n", post.size() + 43},
        // A request line without its CR is taken up as it stands, to be refused at once ...
        {"bare_line_feeds", "POST / HTTP/1.1\nContent-Length: 5\n\n", 16},
        {"bare_line_feed_alone", "GET / HTTP/1.1\n", 15},
        {"line_feed_first", "\nGET / HTTP/1.1\r\n\r\n", 1},
        // ... while header lines the library skips (no CR) neither end the head nor state a length.
        {"bare_line_feed_header", "POST / HTTP/1.1\r\nContent-Length: 5\n\r\n", 37},
    };
    for (const Case& c : cases) EXPECT_EQ(request_extent(c.bytes, MAX), c.extent) << c.label;
}

}  // namespace
