// The page and its files: where the web folder is, which file a URL path
// names inside it (never anything outside), and how a file is sent.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/router.hpp"

namespace ziwei::app {

// The page's file name in the web folder.
inline constexpr const char* PAGE_NAME = "index.html";

// Where the page may live, in order: share/ziwei/web of an installed
// program, then the source tree's web folder (fixed at build time).
std::vector<std::filesystem::path> web_dir_candidates();
// The first candidate holding the page file; else the first that is a
// directory; else the first candidate even though it does not exist.
std::filesystem::path choose_web_dir(const std::vector<std::filesystem::path>& candidates);

// Chosen once when the program starts.
extern const std::filesystem::path WEB_DIR;

// The file a static URL path names under `web_dir`, or nullopt when it names
// nothing there. The path is percent-decoded and normalised; ".", ".." and
// empty segments are dropped, and the result (symbolic links resolved) must
// lie inside `web_dir`. The returned path may be a directory.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& web_dir,
                                                         std::string_view url_path);

// The URL path of a folder inside `web_dir` (as resolve_static_path gives
// it), with its trailing slash and every byte outside the unreserved set
// percent-encoded: always one leading "/" and a path of this server.
std::string directory_url(const std::filesystem::path& web_dir, const std::filesystem::path& dir);

// The Content-Type of a file by its extension (case-insensitive);
// "application/octet-stream" for one not listed.
std::string_view content_type_of(const std::filesystem::path& file);

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t t);

// The page and its files, added last to a router: GET "/" and "/index.html"
// give the page (read anew each time, never cached); every other GET and
// HEAD a file of `web_dir` (a folder redirects to its URL with the trailing
// slash and then gives its index.html; 404 when nothing is there).
// The page and its files carry the page's Content-Security-Policy
// (page_policy), which lets images come from the origin `image_origin`
// names at the time of the request as well ("" or no function: none).
void add_page_routes(Router& router, const std::filesystem::path& web_dir,
                     const std::function<std::string()>& image_origin = {});

}  // namespace ziwei::app
