/*
 * Turns the bytes of a gathered request head into an httplib Request, and a Response into the
 * bytes of its head, without touching a socket. read_request_head passes the first line to
 * read_request_line, then walks the header lines up to the blank one; the path and the header
 * values both go through decode_escapes. On the way out, reply_head completes the Response's
 * headers and writes them, and chunk frames each piece of a streamed body, which LAST_CHUNK has to
 * close. Nothing is kept between calls.
 */
#include "app/http/wire.hpp"

#include <array>
#include <cstdint>

namespace ziwei::app {

namespace {

// Compared byte for byte, so "get" is refused. "PRI" passes here, but the HTTP/2 preface "PRI *
// HTTP/2.0" still fails on its version.
constexpr std::array<std::string_view, 10> METHODS = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                      "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hex digits at `at`, or -1.
long hex_at(std::string_view s, std::size_t at, std::size_t count) {
    // Tested before any digit is read, so an escape cut off by the end of the text, such as "%4",
    // counts as malformed.
    if (at + count > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int d = hex_value(s[at + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Three bytes are enough because the code point comes from four hex digits, at most 0xFFFF. For
// example 0x4E2D becomes E4 B8 AD.
void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// "METHOD TARGET HTTP/1.x" (no CRLF): the target is one or more bytes
// other than blanks, its path part at least one byte before any "?".
bool read_request_line(std::string_view line, httplib::Request& req) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    bool known = false;
    for (std::string_view m : METHODS) known = known || m == method;
    if (!known) return false;
    const std::string_view rest = line.substr(first + 1);
    // The split is at single blanks: a third blank ends up in the version and fails its
    // comparison, and two blanks in a row give an empty target, refused through its empty path.
    const auto second = rest.find(' ');
    if (second == std::string_view::npos) return false;
    const std::string_view target = rest.substr(0, second);
    const std::string_view version = rest.substr(second + 1);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") return false;
    const std::string_view path = target.substr(0, target.find('?'));
    if (path.empty()) return false;
    // Written after every check has passed, so a refused line leaves `req` as it was. The target
    // keeps its escapes and query; the path alone is decoded.
    req.method = std::string(method);
    req.target = std::string(target);
    req.path = decode_escapes(path);
    req.version = std::string(version);
    return true;
}

}  // namespace

std::string decode_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 1 < s.size()) {
            if (s[i + 1] == 'u') {
                if (const long v = hex_at(s, i + 2, 4); v >= 0) {
                    append_utf8(out, static_cast<unsigned long>(v));
                    // Five here and one from the loop step over the six characters of "%uXXXX";
                    // the two-digit form below adds two for its three.
                    i += 5;
                    continue;
                }
            } else if (const long v = hex_at(s, i + 1, 2); v >= 0) {
                // The raw byte is appended, so a character spread over several escapes is put
                // together again: "%E4%B8%AD" gives the three bytes of one character.
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        // After a malformed escape the "%" alone is copied and reading goes on right behind it, so
        // "%%41" gives "%A". Decoded output is not read again: "%2541" gives "%41".
        out += s[i];
    }
    return out;
}

HeadRead read_request_head(std::string_view bytes, httplib::Request& req) {
    const auto eol = bytes.find('\n');
    if (eol == std::string_view::npos) return {0, 400};
    // The position of the LF plus one is the line's length with its CRLF: 8192 bytes pass, 8193
    // give 414. This comes before the parsing so that an overlong line is not reported as 400.
    if (eol + 1 > MAX_REQUEST_LINE) return {0, 414};
    // The test for 0 has to come first, or `eol - 1` would wrap around on a line that is just an
    // LF.
    if (eol == 0 || bytes[eol - 1] != '\r' || !read_request_line(bytes.substr(0, eol - 1), req)) return {0, 400};
    std::size_t at = eol + 1;
    for (;;) {
        const auto end = bytes.find('\n', at);
        // The bytes ran out before a blank line. Headers read so far stay in `req`, so a caller
        // must look at the refusal before using it.
        if (end == std::string_view::npos) return {0, 400};
        std::string_view line = bytes.substr(at, end - at);
        // Moved on before the checks below, since each `continue` relies on it to reach the next
        // line.
        at = end + 1;
        if (!line.ends_with('\r')) continue;  // not a header line: skipped
        // Just the CR is left, so this is the blank line, and `at` is the offset of the first body
        // byte. A bare LF was skipped above and does not end the head.
        if (line.size() == 1) return {at, 0};
        if (line.size() + 1 > MAX_HEADER_LINE) return {0, 400};
        line.remove_suffix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && blank(value.front())) value.remove_prefix(1);
        if (value.empty()) continue;
        // emplace adds to a multimap, so a repeated header name keeps all its values. Emptiness
        // was judged before decoding.
        req.headers.emplace(std::string(line.substr(0, colon)), decode_escapes(value));
    }
}

// An unlisted status borrows the phrase of 500 while reply_head still writes its own number: 599
// goes out as "599 Internal Server Error".
const char* status_reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocol";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choice";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 306: return "unused";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "Internal Server Error";
    }
}

// Changes `res` itself, and takes the length from its body, so the body must be final before this
// is called.
std::string reply_head(const httplib::Request& req, httplib::Response& res, bool chunked) {
    res.set_header("Connection", "close");
    if (!res.has_header("Content-Type") && (!res.body.empty() || chunked)) res.set_header("Content-Type", "text/plain");
    if (chunked) {
        // A message must not carry both a length and chunked framing, so a length set earlier
        // goes.
        res.headers.erase("Content-Length");
        if (!res.has_header("Transfer-Encoding")) res.set_header("Transfer-Encoding", "chunked");
    } else if (!res.body.empty()) {
        // set_header adds an entry instead of replacing one; without the erase a length set
        // earlier would go out beside this one.
        res.headers.erase("Content-Length");
        res.set_header("Content-Length", std::to_string(res.body.size()));
    } else if (!res.has_header("Content-Length")) {
        // With an empty body a length already set is kept, so a reply can state the size of a body
        // it leaves out, as for HEAD.
        res.set_header("Content-Length", "0");
    }
    if (!res.has_header("Accept-Ranges") && req.method == "HEAD") res.set_header("Accept-Ranges", "bytes");
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + status_reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) head.append(name).append(": ").append(value).append("\r\n");
    head += "\r\n";
    return head;
}

std::string chunk(std::string_view data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string size;
    // Digits come lowest first and are put in front: 300 gives "c", "2c", "12c". Zero would give
    // no digit at all, so `data` must not be empty.
    for (std::size_t n = data.size(); n > 0; n /= 16) size.insert(size.begin(), DIGITS[n % 16]);
    std::string out;
    out.reserve(size.size() + data.size() + 4);
    out.append(size).append("\r\n").append(data).append("\r\n");
    return out;
}

}  // namespace ziwei::app
