// The page and its files: where the web folder is, which file a URL path
// names inside it (never anything outside), and how a file is sent.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziwei::app {

// Page file names, in order of preference.
inline constexpr std::array<std::string_view, 2> PAGE_NAMES = {"index.xhtml", "index.html"};

// Where the page may live, in order: share/ziwei/web of an installed
// program, then the source tree's web folder (fixed at build time).
std::vector<std::filesystem::path> web_dir_candidates();
// The first candidate holding a page file; else the first that is a
// directory; else the first candidate even though it does not exist.
std::filesystem::path choose_web_dir(const std::vector<std::filesystem::path>& candidates);
// The first of PAGE_NAMES present in `dir`; else dir / "index.html".
std::filesystem::path choose_page_file(const std::filesystem::path& dir);

// Chosen once when the program starts.
extern const std::filesystem::path WEB_DIR;
extern const std::filesystem::path PAGE_FILE;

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

// The whole file into `out`; false when it cannot be read.
bool read_whole_file(const std::filesystem::path& file, std::string& out);

}  // namespace ziwei::app
