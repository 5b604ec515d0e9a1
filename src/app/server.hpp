// The local HTTP service: the page, its static files, the chart route and
// the dispatch to the history and cloud routes, on 127.0.0.1 only.
//
// Each connection is served on a detached thread of its own and carries one
// request (every reply closes it), so a slow request never delays another.
// A request whose Host is not this server's own address is refused (403), as
// is a POST, PUT or DELETE whose Origin names another site: other web pages
// the user visits must not drive the local API. Bodies above MAX_BODY_BYTES
// are refused (413); a malformed Content-Length reads as an empty body.
// Nothing is logged.
//
// The parsing helpers below are the exact rules the routes use; they are
// public so that tests and fuzzers can call them directly.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/params.hpp"

namespace ziwei::app {

// Page file names, in order of preference.
inline constexpr std::array<std::string_view, 2> PAGE_NAMES = {"index.xhtml", "index.html"};

// Largest request body read; a longer one is answered 413.
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

// ------------------------------------------------------------ web directory

// Where the page may live, in order: the source tree's web folder (fixed at
// build time), then app/web beside the running executable.
std::vector<std::filesystem::path> web_dir_candidates();
// The first candidate holding a page file; else the first that is a
// directory; else the first candidate even though it does not exist.
std::filesystem::path choose_web_dir(const std::vector<std::filesystem::path>& candidates);
// The first of PAGE_NAMES present in `dir`; else dir / "index.html".
std::filesystem::path choose_page_file(const std::filesystem::path& dir);

// Chosen once when the program starts.
extern const std::filesystem::path WEB_DIR;
extern const std::filesystem::path PAGE_FILE;

// ------------------------------------------------------------ parsing

// The path part of a request target (query and fragment cut off, nothing decoded).
std::string_view target_path(std::string_view target);
// The query part of a request target ("" when there is none).
std::string_view target_query(std::string_view target);
// Percent escapes decoded to bytes ("%" not followed by two hex digits stays
// as it is); with `plus_as_blank`, "+" becomes " " first. No UTF-8 repair.
std::string percent_decode(std::string_view text, bool plus_as_blank);
// A query string or form body: split at "&" only, each pair at its first
// "="; "+" is a blank and escapes are decoded as UTF-8 (invalid -> U+FFFD).
// Pairs without "=" and pairs with an empty value are dropped.
ParamMap parse_query(std::string_view query);
// A form body: its bytes decoded as UTF-8 with replacement, then parse_query.
ParamMap parse_form(std::string_view body);
// A Content-Length value as a byte count: nullopt when it is not a whole
// number or not above 0.
std::optional<std::size_t> parse_content_length(std::string_view value);
// A JSON body as an object: text that is not JSON, or JSON whose top level is
// not an object, gives an empty object. Never throws.
nlohmann::ordered_json parse_json_object(std::string_view body);
// The file a static URL path names under `web_dir`, or nullopt when it names
// nothing there. The path is percent-decoded and normalised; ".", ".." and
// empty segments are dropped, and the result (symbolic links resolved) must
// lie inside `web_dir`. The returned path may be a directory.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& web_dir,
                                                         std::string_view url_path);

// ------------------------------------------------------------ the server

// A running server. shutdown() stops the serving loop and returns once it
// has stopped; requests still running finish on their own threads.
class LocalServer {
public:
    struct State;
    explicit LocalServer(std::shared_ptr<State> state);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const;
    const std::filesystem::path& web_dir() const;
    const std::filesystem::path& page_file() const;
    void shutdown();

private:
    std::shared_ptr<State> state_;
};

// Binds 127.0.0.1:port (0: any free port), starts serving on a background
// thread and returns at once. Throws ziwei::Error with the system's reason
// when the port cannot be bound; no other port is tried.
std::unique_ptr<LocalServer> start_server(int port = 0);
// The same with a web directory of the caller's choosing (tests).
std::unique_ptr<LocalServer> start_server(int port, const std::filesystem::path& web_dir);

// The server run as a program: start on `port`, show the page in a native
// window of 1180 x 820 (at least 900 x 640) or, when none can be opened, in
// the browser after printing "原生窗口不可用，改用浏览器打开：{url}"; shut down
// when the window closes or an interrupt arrives. Returns the exit status.
int run_desktop(int port = 0);

}  // namespace ziwei::app
