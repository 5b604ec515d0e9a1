/*
 * Keeps the login as a JSON file in the data directory and decides which token a request uses.
 * token_problem() is the shared test: save_auth() applies it before writing and load_auth() after
 * reading, so a file edited by hand into something unusable counts as no login. Reading and
 * clearing swallow their errors, while saving throws, because the user has to learn that the login
 * was not kept.
 */
#include "app/cloud/cloud_auth.hpp"

#include <cstring>
#include <string>

#include "app/cloud/cloud_config.hpp"
#include "app/platform/data_dir.hpp"
#include "app/util/file.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"

namespace fs = std::filesystem;

namespace ziwei::app::cloud {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void write_failed(const fs::path& file, int err) {
    throw Error("无法保存登录信息 " + file.string() + "：" + std::strerror(err));
}

}  // namespace

std::optional<std::string> token_problem(std::string_view token) {
    if (token.empty()) return "登录凭据为空";
    if (token.size() > MAX_TOKEN_BYTES) return "登录凭据超过 " + std::to_string(MAX_TOKEN_BYTES) + " 字节";
    // Where char is signed, bytes from 0x80 up are negative and fall under the first test; where
    // it is unsigned, they fall under the second. Both ways they are refused.
    for (char c : token)
        if (c < 0x21 || c > 0x7E) return std::string("登录凭据含有空格、控制字符或非 ASCII 字符");
    return std::nullopt;
}

std::optional<Json> load_auth() {
    try {
        std::string text;
        if (!read_whole_file(data_dir() / AUTH_NAME, text)) return std::nullopt;
        // Read like every other JSON from outside: depth-limited.
        std::optional<Json> read = read_json(to_valid_utf8(text));
        if (!read || !read->is_object()) return std::nullopt;
        Json info = std::move(*read);
        auto token = info.find("token");
        // The order matters: get_ref() throws on a value that is not a string, so the type is
        // tested first.
        if (token == info.end() || !token->is_string() || token_problem(token->get_ref<const std::string&>()))
            return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

void save_auth(const Json& info) {
    const fs::path dir = data_dir();
    const fs::path file = dir / AUTH_NAME;
    auto token = info.find("token");
    // find() on a JSON value that is no object gives end(), so such an `info` is refused here as
    // well. Both token checks come before the directory is created and the file written, so a
    // refused login changes neither.
    if (token == info.end() || !token->is_string()) throw Error("无法保存登录信息：没有登录凭据");
    if (auto problem = token_problem(token->get_ref<const std::string&>()))
        throw Error("无法保存登录信息：" + *problem);
    std::error_code ec;
    // A directory that already exists is no error and leaves `ec` clear.
    fs::create_directories(dir, ec);
    if (ec) write_failed(file, ec.value());

    if (const int err = write_private_file(file, to_json_text_indented(info, 2))) write_failed(file, err);
}

std::string token_or_saved(std::string_view given) {
    // A given token is returned without the token_problem() test; only the saved one has passed
    // it.
    if (!given.empty()) return std::string(given);
    const auto auth = load_auth();
    // load_auth() returns only objects whose `token` is a string, so at() and get() find what they
    // need.
    return auth ? auth->at("token").get<std::string>() : std::string();
}

void clear_auth() {
    try {
        // The error_code form keeps remove() from throwing on a file system error; the outer catch
        // covers the rest, such as a data_dir() that throws.
        std::error_code ec;
        fs::remove(data_dir() / AUTH_NAME, ec);
    } catch (...) {
    }
}

}  // namespace ziwei::app::cloud
