// Request heads read and reply heads written as the server puts them on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/http/wire.hpp"

namespace {

using namespace ziwei::app;

// Each row gives raw bytes and either the refusal or the fields expected in the request. Rows that
// are read also count the headers, which tells a dropped header from one kept under another name.
TEST(Wire, RequestHeadsAreReadByTheRulesOfHttp) {
    struct Case {
        const char* label;
        std::string bytes;
        // Otherwise the HTTP status of the refusal: 414 for a request line that is too long, 400
        // for the other refused rows.
        int refusal;  // 0: read
        std::string method, target, path, host;
        std::size_t headers = 0;
    };
    // The target keeps its bytes as sent, while the path loses the query and has its escapes
    // decoded: "/a%20b?q=%41" gives the path "/a b".
    const std::string line = "GET /a%20b?q=%41 HTTP/1.1\r\n";
    // The length limit counts the whole request line with its CR LF. "GET /" is 5 bytes and "
    // HTTP/1.1" with CR LF is 11, so 8192 - 16 letters make exactly 8192 and are read, while 8200
    // letters make 8216 and are refused. In "line_without_cr_skipped" the bare line feed does not
    // end the line for the reader, so Host is lost and X-A is the one header left.
    const std::vector<Case> cases = {
        {"plain", line + "Host: h:1\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "h:1", 1},
        {"http_1_0_no_headers", "HEAD / HTTP/1.0\r\n\r\n", 0, "HEAD", "/", "/", "", 0},
        {"value_trimmed_and_decoded", line + "host: \t127.0.0.1%3A80 \t\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b",
         "127.0.0.1:80", 1},
        {"unicode_escape", line + "Host: %u5f20\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "\xe5\xbc\xa0", 1},
        {"name_with_a_blank_is_another_name", line + "Host : h\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "", 1},
        {"empty_value_dropped", line + "Host:\r\nX-A: \r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "", 0},
        {"line_without_cr_skipped", line + "Host: h\nX-A: b\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "", 1},
        {"line_without_colon_skipped", line + "junk\r\nHost: h\r\n\r\n", 0, "GET", "/a%20b?q=%41", "/a b", "h", 1},
        {"unknown_method", "BREW / HTTP/1.1\r\n\r\n", 400, "", "", "", ""},
        {"lower_case_method", "get / HTTP/1.1\r\n\r\n", 400, "", "", "", ""},
        {"no_version", "GET /\r\n\r\n", 400, "", "", "", ""},
        {"http_2", "GET / HTTP/2.0\r\n\r\n", 400, "", "", "", ""},
        {"two_blanks", "GET  / HTTP/1.1\r\n\r\n", 400, "", "", "", ""},
        {"query_without_path", "GET ?a=1 HTTP/1.1\r\n\r\n", 400, "", "", "", ""},
        {"bare_line_feed", "GET / HTTP/1.1\n\r\n", 400, "", "", "", ""},
        {"line_too_long", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", 414, "", "", "", ""},
        {"longest_line", "GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1\r\n\r\n", 0, "GET",
         "/" + std::string(8192 - 16, 'a'), "/" + std::string(8192 - 16, 'a'), "", 0},
        {"header_line_too_long", line + "X: " + std::string(8200, 'b') + "\r\n\r\n", 400, "", "", "", ""},
        {"no_end", line + "Host: h\r\n", 400, "", "", "", ""},
    };
    for (const Case& c : cases) {
        // A fresh request for each row, so headers of an earlier row cannot add to the count.
        httplib::Request req;
        const HeadRead read = read_request_head(c.bytes, req);
        EXPECT_EQ(read.refusal, c.refusal) << c.label;
        // After a refusal nothing is promised about the request's fields, so they are not looked
        // at.
        if (c.refusal != 0) continue;
        EXPECT_EQ(read.size, c.bytes.size()) << c.label;
        EXPECT_EQ(req.method, c.method) << c.label;
        EXPECT_EQ(req.target, c.target) << c.label;
        EXPECT_EQ(req.path, c.path) << c.label;
        // A missing header also reads as "", so the count on the next line is what shows whether
        // one was stored.
        EXPECT_EQ(req.get_header_value("Host"), c.host) << c.label;
        EXPECT_EQ(req.headers.size(), c.headers) << c.label;
    }
    // The head ends at its blank line: a body after it is not the head's.
    httplib::Request req;
    // The 2 is the CR LF of the blank line; the four bytes of "body" stay outside the size.
    EXPECT_EQ(read_request_head(line + "\r\nbody", req).size, line.size() + 2);
}

TEST(Wire, ReplyHeadsSayHowTheBodyIsFramed) {
    struct Case {
        const char* label;
        const char* method;
        std::string body;
        bool chunked;
        std::string head;
    };
    // The heads are compared as whole strings, so the order of the lines counts too. A HEAD reply
    // tells the length of the body it leaves out, an empty body gets no Content-Type, and a
    // chunked reply has Transfer-Encoding in place of Content-Length.
    const std::vector<Case> cases = {
        {"body", "GET", "hello", false,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\nContent-Type: text/plain\r\nX-A: 1\r\n\r\n"},
        {"no_body", "GET", "", false, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\nX-A: 1\r\n\r\n"},
        {"head", "HEAD", "hello", false,
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 5\r\nContent-Type: "
         "text/plain\r\nX-A: 1\r\n\r\n"},
        {"streamed", "GET", "", true,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nX-A: "
         "1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        httplib::Request req;
        req.method = c.method;
        httplib::Response res;
        res.status = 200;
        res.set_header("X-A", "1");
        res.body = c.body;
        EXPECT_EQ(reply_head(req, res, c.chunked), c.head) << c.label;
    }
    EXPECT_STREQ(status_reason(404), "Not Found");
    EXPECT_STREQ(status_reason(431), "Request Header Fields Too Large");
    // A code without a reason of its own falls back to the text of 500.
    EXPECT_STREQ(status_reason(599), "Internal Server Error");
    // The chunk size is written in hexadecimal: 300 = 1*256 + 2*16 + 12, so "12c".
    EXPECT_EQ(chunk(std::string(300, 'x')), "12c\r\n" + std::string(300, 'x') + "\r\n");
}

TEST(Wire, EscapesAreDecodedWhereTheyAreWhole) {
    // An escape that is cut short or has a digit that is not hexadecimal stays as written, and "+"
    // is not turned into a blank. %u takes four digits and gives UTF-8: U+00E9 becomes the bytes
    // c3 a9. The last row passes its length, since a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},
        {"%41%4a%4A", "AJJ"},
        {"a+b", "a+b"},
        {"%", "%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"%u00e9", "\xc3\xa9"},
        {"%u12", "%u12"},
        {"%00x", std::string("\0x", 2)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_escapes(in), out) << in;
}

}  // namespace
