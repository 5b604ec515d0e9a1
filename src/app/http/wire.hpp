// HTTP/1.1 on the wire, as this server speaks it: reading a request head
// the intake has gathered, and writing a reply. The HTTP library lends its
// Request and Response types (what the routes see) and nothing else: the
// server does its own socket work, so that a head is read without a thread,
// every read and write keeps its deadline, and a large reply is streamed,
// all without the library's internals.
//
// The rules are the library's, so that a request reads and a reply looks as
// they always have: a request line "METHOD TARGET HTTP/1.x" ending in CRLF,
// of a known method and at most MAX_REQUEST_LINE bytes; header lines "Name:
// value" (lines without their CR skipped, blanks around the value trimmed,
// its %XX and %uXXXX escapes decoded, an empty value dropped, a line longer
// than MAX_HEADER_LINE refused). A reply's headers go out in the order of
// the Response's (case-blind) map after its status line; "Connection: close"
// (one request per connection), a Content-Type of text/plain for a body
// without one, and its Content-Length (or "Transfer-Encoding: chunked" when
// streamed) are added; a HEAD reply says "Accept-Ranges: bytes" and leaves
// its body out. Bodies go as they are: no compression, no ranges.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace ziwei::app {

inline constexpr std::size_t MAX_REQUEST_LINE = 8192;  // with its CRLF
inline constexpr std::size_t MAX_HEADER_LINE = 8192;

// A request head read from `bytes`: `req` gets its method, target, path
// (percent-decoded), version and headers, and the answer is the head's size
// (up to and with the blank line). Else the status that refuses it: 414 for
// a request line too long, 400 for anything else that does not read.
struct HeadRead {
    std::size_t size = 0;
    int refusal = 0;  // 0 when the head was read
};
HeadRead read_request_head(std::string_view bytes, httplib::Request& req);

// "%XX" and "%uXXXX" escapes decoded (the latter as UTF-8); anything else,
// "+" included, as it is.
std::string decode_escapes(std::string_view text);

// The reason phrase of a status, "Not Found" for 404.
const char* status_reason(int status);

// The status line and headers of `res` as they go out for `req`, with what
// the server adds (see above). `chunked`: the body is streamed.
std::string reply_head(const httplib::Request& req, httplib::Response& res, bool chunked);

// One chunk of a streamed body, and the end of one.
std::string chunk(std::string_view data);
inline constexpr std::string_view LAST_CHUNK = "0\r\n\r\n";

}  // namespace ziwei::app
