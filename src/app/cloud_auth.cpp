/*
 * Keeps the login record as one JSON file in the data directory. Saving writes a temporary file
 * beside it and renames that over the old one, so a reader finds either the old record or the new.
 * Loading and clearing swallow their failures; saving throws Error.
 */
#include "app/cloud_auth.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/cloud_config.hpp"
#include "app/json.hpp"
#include "app/static_files.hpp"
#include "app/text.hpp"
#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ziwei::app::cloud {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void write_failed(const fs::path& file, int err) {
    throw Error("无法保存登录信息 " + file.string() + "：" + std::strerror(err));
}

// write may take only part of the bytes: of 100 with 60 taken, the loop goes on with the last 40.
// EINTR means nothing was written, so the call is repeated.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<Json> load_auth() {
    try {
        std::string text;
        if (!read_whole_file(data_dir() / AUTH_NAME, text)) return std::nullopt;
        // Read like every other JSON from outside: depth-limited.
        std::optional<Json> read = read_json(to_valid_utf8(text));
        if (!read || !read->is_object()) return std::nullopt;
        Json info = std::move(*read);
        auto token = info.find("token");
        // Without a usable token there is no login: a token of 5 or "" gives nullopt.
        if (token == info.end() || !token->is_string() || token->get_ref<const std::string&>().empty())
            return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

void save_auth(const Json& info) {
    const fs::path dir = data_dir();
    const fs::path file = dir / AUTH_NAME;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) write_failed(file, ec.value());

    // mkstemp creates the file with mode 0600 whatever the umask says.
    std::string temp = (dir / (std::string(AUTH_NAME) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) write_failed(file, errno);
    ::fchmod(fd, S_IRUSR | S_IWUSR);  // where the file system cannot, it stays as created
    const std::string text = to_json_text_indented(info, 2);
    // err holds the first failure, as later calls, unlink included, may change errno. The rename
    // runs only once write, fsync and close have succeeded, so incomplete text never replaces the
    // old file.
    int err = 0;
    if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        write_failed(file, err);
    }
}

void clear_auth() {
    try {
        std::error_code ec;
        // A file already absent is no error.
        fs::remove(data_dir() / AUTH_NAME, ec);
    } catch (...) {
    }
}

}  // namespace ziwei::app::cloud
