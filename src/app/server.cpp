/*
 * Runs an HTTP server on the loopback address in a background thread, with the parsing and file
 * helpers its requests pass through. start_server binds the port, records the real number in the
 * shared context, and only then starts the loop and waits until it runs. Connections go to
 * detached threads, where a pre-routing check on host, origin and body size comes before a Handler
 * picks the reply. Writing requests with a readable length first go back to the library, which
 * reads their body. Server and context are held by shared pointers because a request may outlast
 * the LocalServer that accepted it.
 */
#include "app/server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "app/cloud_routes.hpp"
#include "app/desktop.hpp"
#include "app/document.hpp"
#include "app/history.hpp"
#include "app/json.hpp"
#include "app/text.hpp"
#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ziwei::app {

// ============================================================ web directory

namespace {

// Asks Linux's /proc for the running binary, so the result does not depend on the current
// directory. An empty path means the link could not be read, and web_dir_candidates then leaves
// this place out.
fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

// True when at least one of PAGE_NAMES is a regular file in the folder. The error_code overload
// makes a missing or unreadable folder a plain false instead of an exception.
bool has_page_file(const fs::path& dir) {
    std::error_code ec;
    for (auto name : PAGE_NAMES)
        if (fs::is_regular_file(dir / name, ec)) return true;
    return false;
}

}  // namespace

// The order is the order of preference: a source folder set at build time comes before the one
// beside the executable, so choose_web_dir takes it first when both hold a page.
std::vector<fs::path> web_dir_candidates() {
    std::vector<fs::path> out;
#ifdef ZIWEI_SOURCE_WEB_DIR
    out.emplace_back(ZIWEI_SOURCE_WEB_DIR);
#endif
    fs::path exe_dir = executable_dir();
    if (!exe_dir.empty()) out.push_back(exe_dir / "app" / "web");
    return out;
}

// Three rounds, each less strict: the first folder with a page, then the first that exists at all,
// then simply the first candidate. The result may therefore be a folder that does not exist, or an
// empty path when there are no candidates.
fs::path choose_web_dir(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates)
        if (has_page_file(c)) return c;
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::is_directory(c, ec)) return c;
    return candidates.empty() ? fs::path{} : candidates.front();
}

// The earliest name in PAGE_NAMES wins. With none present it still returns a path, dir/index.html,
// so a page added later is found by _serve_page without a restart.
fs::path choose_page_file(const fs::path& dir) {
    std::error_code ec;
    for (auto name : PAGE_NAMES)
        if (fs::is_regular_file(dir / name, ec)) return dir / name;
    return dir / "index.html";
}

// Set once at program start. PAGE_FILE is derived from WEB_DIR and must stay below it, because
// variables of one source file are initialised from top to bottom.
const fs::path WEB_DIR = choose_web_dir(web_dir_candidates());
const fs::path PAGE_FILE = choose_page_file(WEB_DIR);

// ============================================================ parsing

std::string_view target_path(std::string_view target) {
    auto cut = target.find_first_of("?#");
    return cut == std::string_view::npos ? target : target.substr(0, cut);
}

// Also a view into the argument: "/a?x=1#top" gives "x=1". A target without "?" and one that ends
// in it both give an empty view.
std::string_view target_query(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    auto hash = rest.find('#');
    return hash == std::string_view::npos ? rest : rest.substr(0, hash);
}

namespace {

// The -1 for a character that is no hex digit lets percent_decode tell it from the valid value 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A "%" without two hex digits after it is kept as it stands, so "100%" and "%zz" pass unchanged.
// The result is raw bytes, possibly NUL or invalid UTF-8, which callers have to deal with. Blanks
// for "+" are wanted in queries and forms but not in paths, where "+" is an ordinary character.
std::string percent_decode(std::string_view text, bool plus_as_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text: in "%41", with size 3 and i = 0, index 2 is still
        // valid.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%4A" gives 4 * 16 + 10 = 74, the letter J. The loop's own ++i steps over the
                // "%", so only the two digits are added to i.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_blank && c == '+' ? ' ' : c);
    }
    return out;
}

// Pairs are split before anything is decoded, so an escaped "&" or "=" stays part of its value.
// Repeated names collect their values in order: "a=1&a=2&b=" gives a with "1" and "2" and no entry
// for b.
ParamMap parse_query(std::string_view query) {
    ParamMap out;
    std::size_t start = 0;
    // "<=" lets an empty last piece through, which is then dropped for lacking "=". As start
    // becomes amp + 1, it passes size() after the last pair and ends the loop.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view pair = query.substr(start, amp - start);
        start = amp + 1;
        // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c".
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;      // no "=": dropped
        std::string_view raw_value = pair.substr(eq + 1);
        if (raw_value.empty()) continue;                 // empty value: absent
        std::string name = to_valid_utf8(percent_decode(pair.substr(0, eq), true));
        out[std::move(name)].push_back(to_valid_utf8(percent_decode(raw_value, true)));
    }
    return out;
}

ParamMap parse_form(std::string_view body) {
    // The raw body is repaired here, and parse_query repairs each name and value again after
    // decoding, because escapes can produce bad bytes of their own.
    return parse_query(to_valid_utf8(body));
}

// Gives a length only when there is a body to read: a missing, malformed or zero value is nullopt,
// and the pre-routing check then answers with an empty body. Blanks around the number and one
// leading "+" are accepted, so " +12 " is 12.
std::optional<std::size_t> parse_content_length(std::string_view value) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, so n * 10 + 9 can never wrap round to a small number that
        // would slip under the body limit.
        if (n > (SIZE_MAX - 9) / 10) return SIZE_MAX;  // absurdly large: over any limit
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n == 0) return std::nullopt;
    return n;
}

nlohmann::ordered_json parse_json_object(std::string_view body) {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value. Bad
    // input, an empty body and valid JSON of another kind, such as "[1]", all end as an empty
    // object.
    auto value = nlohmann::ordered_json::parse(to_valid_utf8(body), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return nlohmann::ordered_json::object();
    return value;
}

// Maps a URL path to an existing file or folder inside web_dir, or to nullopt. The result has its
// symbolic links resolved and may be web_dir itself, as for "/".
std::optional<fs::path> resolve_static_path(const fs::path& web_dir, std::string_view url_path) {
    // Decoding comes before splitting, so "%2e%2e" is treated as ".." and an escaped slash
    // separates segments like a plain one. The segments below are views into this string, which
    // must stay unchanged while they are used.
    std::string decoded = percent_decode(target_path(url_path), false);
    // File system calls stop at a NUL, so they would open a different name from the one checked
    // here.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    // Normalise like a POSIX path: ".." climbs but never above the root,
    // "." and empty segments vanish.
    std::vector<std::string_view> segments;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // In "/a/../../b" the first ".." removes "a", the second finds nothing to remove, and
            // "b" is left.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::error_code ec;
    fs::path root = fs::canonical(web_dir, ec);
    if (ec) return std::nullopt;
    fs::path candidate = root;
    // A segment holds no slash, so it cannot be an absolute path, which "/=" would put in place of
    // the root.
    for (auto seg : segments) candidate /= fs::path(std::string(seg));
    // canonical fails for a path that does not exist, so a missing file already ends here as
    // nullopt.
    fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::nullopt;
    // Symbolic links may point anywhere; only what really lies inside counts.
    auto [r, c] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    // Compared component by component, all of root must be matched: with root /srv/web, /srv/web/a
    // passes, while /srv/web2/a fails although its text begins the same way.
    if (r != root.end()) return std::nullopt;
    return real;
}

// ============================================================ the handler

namespace {

using Json = nlohmann::ordered_json;

struct ServerContext {
    fs::path web_dir;
    fs::path page_file;
    // Written once after binding and read by the request threads, hence atomic. It is 0 until the
    // real port is known.
    std::atomic<int> port{0};
};

// Replaces the five characters that matter in HTML text and attribute values; other bytes, UTF-8
// sequences included, are copied unchanged.
std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

// Changes A to Z only and ignores the locale, so the bytes of multi-byte characters stay intact.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The extension is lowered first, so "PHOTO.JPG" is image/jpeg. A missing or unlisted extension
// gives the generic binary type. The returned view points at a literal and never expires.
std::string_view content_type_of(const fs::path& file) {
    static const std::pair<std::string_view, std::string_view> TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".xhtml", "application/xhtml+xml; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    };
    std::string ext = lower_ascii(file.extension().string());
    for (const auto& [e, type] : TYPES)
        if (e == ext) return type;
    return "application/octet-stream";
}

// The names come from fixed tables because HTTP dates are English whatever the locale. Time 0
// gives "Thu, 01 Jan 1970 00:00:00 GMT": tm_wday is 4, counted from Sunday, and tm_year is 70.
std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday], tm.tm_mday,
                  MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Replaces whatever out held. Binary mode keeps images and fonts byte for byte.
bool read_whole_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Serves one request. A new handler is made for every request and holds
// nothing beyond it.
class Handler {
public:
    Handler(const ServerContext& ctx, const httplib::Request& req, httplib::Response& res)
        : ctx_(ctx), req_(req), res_(res) {}

    // The whole dispatch of the route table, `body` being the request body
    // already read (empty when there is none or its length was malformed).
    void handle(std::string_view body) {
        body_ = body;
        const std::string& method = req_.method;
        std::string_view path = target_path(req_.target);
        std::string_view query = target_query(req_.target);
        auto read_form = [this] { return _read_body_params(); };
        auto read_json = [this] { return _read_json(); };

        if (method == "GET") {
            // The fixed chart path comes first and the static files last, since _serve_static
            // gives some answer to every path. In between, an empty reply means the request is
            // passed on.
            if (path == "/api/chart") return _api_chart(parse_query(query));
            if (auto reply = history_route(method, path, parse_query(query), read_form))
                return _send_json(reply->body, reply->status);
            if (auto reply = cloud_route(method, path, parse_query(query), read_json))
                return _send_json(reply->body, reply->status);
            if (path == "/" || path == "/index.html" || path == "/index.xhtml") return _serve_page();
            return _serve_static(false);
        }
        if (method == "HEAD") return _serve_static(true);
        if (method == "POST") {
            // If both functions knew a path, the cloud route would win here, whereas GET asks the
            // history first.
            if (auto reply = cloud_route(method, path, parse_query(query), read_json))
                return _send_json(reply->body, reply->status);
            if (auto reply = history_route(method, path, parse_query(query), read_form))
                return _send_json(reply->body, reply->status);
            return _send_error(404, "Not Found");
        }
        if (method == "PUT" || method == "DELETE") {
            if (auto reply = history_route(method, path, parse_query(query), read_form))
                return _send_json(reply->body, reply->status);
            return _send_error(404, "Not Found");
        }
        _send_error(501, "Unsupported method (" + method + ")");
    }

    void _send_json(const Json& value, int status = 200) {
        res_.status = status;
        res_.set_content(to_json_text(value), "application/json; charset=utf-8");
    }

    void _send_error(int status, const std::string& message) {
        std::string text = html_escape(to_valid_utf8(message));
        std::string body =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Error response</title>\n</head>\n<body>\n<h1>Error response</h1>\n"
            "<p>Error code: " + std::to_string(status) + "</p>\n<p>Message: " + text +
            "</p>\n</body>\n</html>\n";
        res_.status = status;
        res_.set_content(body, "text/html; charset=utf-8");
    }

    // The page file, read anew on every request so an edited page shows at once.
    void _serve_page() {
        std::string bytes;
        std::error_code ec;
        if (!fs::is_regular_file(ctx_.page_file, ec) || !read_whole_file(ctx_.page_file, bytes))
            return _send_error(404, "page not found: " + ctx_.page_file.string());
        res_.status = 200;
        res_.set_header("Cache-Control", "no-store");
        res_.set_content(bytes, "text/html; charset=utf-8");
    }

    ParamMap _read_body_params() { return parse_form(body_); }
    Json _read_json() { return parse_json_object(body_); }

    // The document is written straight to text: the same bytes _send_json
    // would write for build_from_params, without the intermediate value.
    void _api_chart(const ParamMap& params) {
        std::string text;
        try {
            text = document_text_from_params(params);
        } catch (const std::exception& e) {
            // The exception's text is shown to the caller as a 400. A thrown type not derived from
            // std::exception goes on to run_handler and becomes a 500.
            return _send_json(Json{{"error", to_valid_utf8(e.what())}}, 400);
        }
        res_.status = 200;
        res_.set_content(text, "application/json; charset=utf-8");
    }

    // Requests and error replies are deliberately not logged anywhere.
    void log_message(std::string_view) {}

private:
    void _serve_static(bool head) {
        std::string_view path = target_path(req_.target);
        auto file = resolve_static_path(ctx_.web_dir, path);
        std::error_code ec;
        if (file && fs::is_directory(*file, ec)) {
            if (!path.ends_with('/')) {
                // A directory is addressed with its trailing slash, as browsers expect.
                std::string location = std::string(path) + "/";
                if (auto q = target_query(req_.target); !q.empty()) location += "?" + std::string(q);
                res_.status = 301;
                res_.set_header("Location", location);
                return;
            }
            fs::path index = *file / "index.html";
            // Without an index.html the optional is emptied and the request ends as a 404, not as
            // a listing.
            file = fs::is_regular_file(index, ec) ? std::optional<fs::path>(index) : std::nullopt;
        }
        struct stat st{};
        std::string bytes;
        // Short-circuit order: file is dereferenced only after the test that it holds a path, and
        // the content is read only once stat has supplied the time for Last-Modified.
        if (!file || !fs::is_regular_file(*file, ec) || ::stat(file->c_str(), &st) != 0 ||
            !read_whole_file(*file, bytes))
            return _send_error(404, "File not found");
        (void)head;  // the library leaves the body out of a HEAD reply itself
        res_.status = 200;
        res_.set_header("Last-Modified", http_date(st.st_mtime));
        res_.set_content(bytes, std::string(content_type_of(*file)).c_str());
    }

    // Borrowed for one request only; body_ is a view into the library's request object or empty.
    const ServerContext& ctx_;
    const httplib::Request& req_;
    httplib::Response& res_;
    std::string_view body_;
};

// A thread per connection, detached: the serving loop never waits for a
// request, and a request that waits never holds up another.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::weak_ptr<httplib::Server> owner) : owner_(std::move(owner)) {}

    void enqueue(std::function<void()> fn) override {
        // The task refers to the library's server object: keep it alive until
        // the task is done, even when the owner has shut down meanwhile.
        auto keep = owner_.lock();
        try {
            std::thread([fn = std::move(fn), keep = std::move(keep)]() mutable { fn(); }).detach();
        } catch (const std::system_error&) {
            fn();  // no thread to be had: serve it on the loop rather than drop it
        }
    }
    // There is no queue to drain and no thread to join, so the loop can end while requests are
    // still running.
    void shutdown() override {}

private:
    // Weak, because the queue belongs to the running server and should not by itself keep that
    // server alive.
    std::weak_ptr<httplib::Server> owner_;
};

}  // namespace

// ============================================================ the server object

struct LocalServer::State {
    std::shared_ptr<httplib::Server> http;
    std::shared_ptr<ServerContext> ctx;
    std::thread loop;
    // Lets an explicit shutdown and the later one from the destructor run the body just once.
    std::once_flag stopped;
};

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
LocalServer::~LocalServer() { shutdown(); }

// The port really bound, even when start_server was asked for 0. It can still be read after
// shutdown, since the state remains.
int LocalServer::port() const { return state_->ctx->port.load(); }
const fs::path& LocalServer::web_dir() const { return state_->ctx->web_dir; }
const fs::path& LocalServer::page_file() const { return state_->ctx->page_file; }

// stop ends the listening loop and join waits for its thread, in that order, as join alone would
// block for good. Requests on detached threads are not waited for. Don't call this from the loop's
// own thread, which cannot join itself.
void LocalServer::shutdown() {
    std::call_once(state_->stopped, [this] {
        state_->http->stop();
        if (state_->loop.joinable()) state_->loop.join();
    });
}

namespace {

// The port is part of the comparison, so a Host that names another local port is refused too.
bool host_is_ours(const httplib::Request& req, int port) {
    std::string host = lower_ascii(req.get_header_value("Host"));
    std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_is_foreign(const httplib::Request& req, int port) {
    // Clients other than browsers usually send no Origin, so its absence is accepted.
    if (!req.has_header("Origin")) return false;
    std::string origin = lower_ascii(req.get_header_value("Origin"));
    std::string suffix = ":" + std::to_string(port);
    return origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix;
}

// The single entry to Handler for requests with and without a body. Whatever is thrown stops here,
// and the response is replaced so that no header set before the throw reaches the 500 page.
void run_handler(const ServerContext& ctx, const httplib::Request& req, httplib::Response& res,
                 std::string_view body) {
    Handler handler(ctx, req, res);
    try {
        handler.handle(body);
    } catch (...) {
        res = httplib::Response{};
        handler._send_error(500, "Internal Server Error");
    }
}

}  // namespace

std::unique_ptr<LocalServer> start_server(int port) { return start_server(port, WEB_DIR); }

std::unique_ptr<LocalServer> start_server(int port, const fs::path& web_dir) {
    auto state = std::make_shared<LocalServer::State>();
    state->http = std::make_shared<httplib::Server>();
    state->ctx = std::make_shared<ServerContext>();
    state->ctx->web_dir = web_dir;
    // Chosen once per server: the content is read anew for each request, but the choice between
    // the page names is not repeated.
    state->ctx->page_file = choose_page_file(web_dir);

    auto& http = *state->http;
    std::weak_ptr<httplib::Server> weak = state->http;
    // The server stores this function, so capturing a shared pointer would make it own itself and
    // never be freed. The library takes ownership of the returned queue.
    http.new_task_queue = [weak] { return new ThreadPerConnection(weak); };
    http.set_keep_alive_max_count(1);  // one request per connection
    http.set_payload_max_length(MAX_BODY_BYTES);
    http.set_address_family(AF_INET);
    // Plain SO_REUSEADDR: a port another program listens on must fail to bind
    // (the library's default SO_REUSEPORT would share it silently).
    http.set_socket_options([](int sock) {
        // Still lets a restarted program bind its port while old connections linger in TIME_WAIT.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_logger([](const httplib::Request&, const httplib::Response&) {});

    // The handlers stored in the server hold this pointer, and running requests hold the server,
    // so the context lasts as long as either needs it.
    std::shared_ptr<ServerContext> ctx = state->ctx;
    http.set_pre_routing_handler([ctx](const httplib::Request& req, httplib::Response& res) {
        const ServerContext& c = *ctx;
        // Used only to write the refusal pages; accepted requests get a handler of their own in
        // run_handler.
        Handler guard(c, req, res);
        // Checked for every method, reads included, and before anything else of the request is
        // looked at.
        if (!host_is_ours(req, c.port.load())) {
            guard._send_error(403, "Forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        bool writes = req.method == "POST" || req.method == "PUT" || req.method == "DELETE";
        if (writes && origin_is_foreign(req, c.port.load())) {
            guard._send_error(403, "Forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (writes) {
            auto length = parse_content_length(req.get_header_value("Content-Length"));
            // Refused from the header alone, before the library has read any of the body.
            if (length && *length > MAX_BODY_BYTES) {
                guard._send_error(413, "Request body too large");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A body of a readable length is read by the library and comes
            // back through the method handlers below.
            if (length) return httplib::Server::HandlerResponse::Unhandled;
        }
        // Requests of other methods, and writing ones without a usable length, are answered here
        // with an empty body and never reach the handlers below.
        run_handler(c, req, res, {});
        return httplib::Server::HandlerResponse::Handled;
    });
    auto with_body = [ctx](const httplib::Request& req, httplib::Response& res) {
        run_handler(*ctx, req, res, req.body);
    };
    // Unlike ".", this class also matches line breaks, so no path falls through to the library's
    // own 404; the real dispatch happens in Handler::handle.
    const std::string any = R"([\s\S]*)";
    http.Post(any, with_body);
    http.Put(any, with_body);
    http.Delete(any, with_body);

    // Cleared first, because the library reports only success or failure and an old errno would
    // otherwise be shown as the reason.
    errno = 0;
    int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        int err = errno;
        std::string reason = err ? std::strerror(err) : "cannot bind";
        throw Error("无法在 127.0.0.1:" + std::to_string(port) + " 上启动服务：" + reason);
    }
    // Must be set before the loop starts: the host check compares against it and would refuse
    // every request while it is 0.
    ctx->port = bound;

    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread holds a plain reference to the server, which is sound because shutdown joins it
    // before the state is released.
    state->loop = std::thread([&http, finished] {
        http.listen_after_bind();
        finished->store(true);
    });
    // stop() only reaches a loop that runs: wait for it before handing the
    // server out, so an early shutdown cannot miss it.
    while (!http.is_running() && !finished->load()) std::this_thread::yield();
    return std::make_unique<LocalServer>(std::move(state));
}

int run_desktop(int port) {
    catch_interrupts();
    std::unique_ptr<LocalServer> server;
    try {
        server = start_server(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // The server lives until this function returns; its destructor then stops the loop.
    show_frontend(*server, false, WindowSize{1180, 820, 900, 640},
                  [](const std::string&, const std::string& url) {
                      return "原生窗口不可用，改用浏览器打开：" + url;
                  });
    return 0;
}

}  // namespace ziwei::app
