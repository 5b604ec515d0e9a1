/*
 * Finds the web folder, maps request paths to files inside it and sends them with their content
 * type and page policy. The folder is chosen once at start-up, while files are read from disk on
 * each request. A path is decoded, normalised and resolved through symbolic links before it is
 * compared with the root, and whatever fails on the way ends as a 404. A folder asked for without
 * its trailing slash is redirected, otherwise its page file is served.
 */
#include "app/http/static_files.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <sys/stat.h>

#include "app/http/http_parse.hpp"
#include "app/http/reply.hpp"
#include "app/platform/paths.hpp"
#include "app/util/file.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

std::vector<fs::path> web_dir_candidates() {
    std::vector<fs::path> out;
    // An installed program shows its own page even on the machine that built it.
    fs::path exe_dir = executable_dir();
    if (!exe_dir.empty()) out.push_back(installed_web_dir(exe_dir));
#ifdef ZIWEI_SOURCE_WEB_DIR
    out.emplace_back(ZIWEI_SOURCE_WEB_DIR);
#endif
    return out;
}

// A later candidate that holds the page file wins over an earlier one that is merely a folder.
// With no page anywhere the first existing folder is taken, and failing that the first candidate,
// so a later "page not found" still names a path. Only an empty list gives an empty path.
fs::path choose_web_dir(const std::vector<fs::path>& candidates) {
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::is_regular_file(c / PAGE_NAME, ec)) return c;
    for (const auto& c : candidates)
        if (fs::is_directory(c, ec)) return c;
    return candidates.empty() ? fs::path{} : candidates.front();
}

// Set during static initialisation, so a folder created later does not change the choice.
// Initialisers in other source files must not read it, since the order between files is not fixed.
const fs::path WEB_DIR = choose_web_dir(web_dir_candidates());

std::optional<fs::path> resolve_static_path(const fs::path& web_dir, std::string_view url_path) {
    // Decoded once and before the split, so an encoded "/" or ".." is treated like a plain one:
    // "/a/%2e%2e/b" becomes "/b".
    std::string decoded = percent_decode(target_path(url_path), false);
    // System calls end a name at the first NUL, so the file opened would not be the one checked.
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
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::error_code ec;
    fs::path root = fs::canonical(web_dir, ec);
    if (ec) return std::nullopt;
    fs::path candidate = root;
    // No segment contains a "/", so none is an absolute path, which "/=" would put in place of the
    // root.
    for (auto seg : segments) candidate /= fs::path(std::string(seg));
    // Canonical needs an existing target, so a missing file already ends here with no result.
    fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::nullopt;
    // Symbolic links may point anywhere; only what really lies inside counts.
    auto [r, c] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    // The comparison goes by whole path components: with the root "/srv/web", "/srv/web2/x"
    // differs at "web2" and is rejected. The root itself passes, which is how "/" resolves to the
    // web folder.
    if (r != root.end()) return std::nullopt;
    return real;
}

// Expects dir in canonical form, as resolve_static_path returns it, because the relative path is
// worked out from the text alone. For the root "/srv/web", "/srv/web/css" gives "/css/" and the
// root itself, whose relative path is ".", gives "/".
std::string directory_url(const fs::path& web_dir, const fs::path& dir) {
    std::error_code ec;
    const fs::path root = fs::canonical(web_dir, ec);
    std::string url = "/";
    if (ec) return url;
    for (const auto& segment : dir.lexically_relative(root)) {
        const std::string text = segment.string();
        if (text.empty() || text == "." || text == "..") continue;
        url += percent_encode_segment(text);
        url.push_back('/');
    }
    return url;
}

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
    // Only the last extension counts, in any case: "LOGO.PNG" is looked up as ".png".
    std::string ext = lower_ascii(file.extension().string());
    for (const auto& [e, type] : TYPES)
        if (e == ext) return type;
    // Replies forbid type sniffing, so a browser will not work out the type for itself: a new kind
    // of script or style file needs an entry above.
    return "application/octet-stream";
}

std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    // HTTP dates use English names whatever the locale, hence the fixed tables. They are indexed
    // from 0 for Sunday and January, as in std::tm; time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday], tm.tm_mday,
                  MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

namespace {

// The page file, read anew on every request so an edited page shows at once.
using ImageOrigin = std::function<std::string()>;

void open_policy(httplib::Response& res, const ImageOrigin& image_origin) {
    // Asked anew for each reply, so a changed origin takes effect at once. Calling an empty
    // std::function would throw, hence the test.
    set_page_policy(res, image_origin ? image_origin() : std::string());
}

void serve_page(const fs::path& page_file, const ImageOrigin& image_origin, httplib::Response& res) {
    std::string bytes;
    std::error_code ec;
    if (!fs::is_regular_file(page_file, ec) || !read_whole_file(page_file, bytes))
        return send_error_page(res, 404, "page not found: " + page_file.string());
    res.status = 200;
    open_policy(res, image_origin);
    res.set_header("Cache-Control", "no-store");
    res.set_content(bytes, "text/html; charset=utf-8");
}

// A file of the web folder; HEAD too: the server leaves the body out of a
// HEAD reply itself.
void serve_static(const fs::path& web_dir, const ImageOrigin& image_origin, const RouteRequest& req,
                  httplib::Response& res) {
    auto file = resolve_static_path(web_dir, req.path);
    std::error_code ec;
    if (file && fs::is_directory(*file, ec)) {
        // Without the slash, a relative link "a.css" in the page at "/docs" would be fetched as
        // "/a.css" instead of "/docs/a.css".
        if (!req.path.ends_with('/')) {
            // A directory is addressed with its trailing slash, as browsers
            // expect. The target is made from where the folder really is,
            // never from the request's text, so it cannot lead off this server.
            std::string location = directory_url(web_dir, *file);
            if (auto q = target_query(req.raw.target); !q.empty()) location += "?" + std::string(q);
            res.status = 301;
            res.set_header("Location", location);
            return;
        }
        fs::path index = *file / PAGE_NAME;
        // A folder without a page file is not listed: the empty result leads to the 404 below.
        file = fs::is_regular_file(index, ec) ? std::optional<fs::path>(index) : std::nullopt;
    }
    struct stat st {};
    std::string bytes;
    // The test of file comes first because the others dereference it. Requiring a regular file
    // keeps the read away from pipes and devices, which could block.
    if (!file || !fs::is_regular_file(*file, ec) || ::stat(file->c_str(), &st) != 0 || !read_whole_file(*file, bytes))
        return send_error_page(res, 404, "File not found");
    res.status = 200;
    open_policy(res, image_origin);
    res.set_header("Last-Modified", http_date(st.st_mtime));
    res.set_content(bytes, std::string(content_type_of(*file)).c_str());
}

}  // namespace

void add_page_routes(Router& router, const fs::path& web_dir, const std::function<std::string()>& image_origin) {
    const fs::path page_file = web_dir / PAGE_NAME;
    for (const char* path : {"/", "/index.html"})
        router.add_page("GET", path, [page_file, image_origin](const RouteRequest&, httplib::Response& res) {
            serve_page(page_file, image_origin, res);
        });
    // This pattern takes every path for GET and HEAD, so other routes for these methods must be
    // added before this function is called, or they are never reached. The handlers capture copies
    // because they outlive the call.
    for (const char* method : {"GET", "HEAD"})
        router.add_page(method, "*", [web_dir, image_origin](const RouteRequest& req, httplib::Response& res) {
            serve_static(web_dir, image_origin, req, res);
        });
}

}  // namespace ziwei::app
