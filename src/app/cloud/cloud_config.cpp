/*
 * Works out the service's base address and time-out in two layers. The environment and the build's
 * default are combined once at program start into STARTUP_DEFAULT_BASE; load_config() then lays
 * cloud.ini over that value on each call. parse_cloud_ini() takes a config and returns it with
 * only the recognised settings replaced, so whatever the file leaves out or gets wrong keeps its
 * earlier value. The functions in detail work on their arguments alone and touch neither the
 * environment nor the disk.
 */
#include "app/cloud/cloud_config.hpp"

#include "app/util/file.hpp"
#include "app/util/numbers.hpp"

#include <cstdlib>
#include <vector>

#include "app/platform/data_dir.hpp"
#include "app/util/text.hpp"

#ifndef ZIWEI_CLOUD_BASE
// Used only when the build defines no base of its own.
#define ZIWEI_CLOUD_BASE "https://cloud.ziwei.invalid"
#endif

namespace fs = std::filesystem;

namespace ziwei::app::cloud {

namespace {

// Length of the line break starting at text[i], 0 when there is none. Every
// break Unicode knows counts: LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS, PS.
std::size_t line_break_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // CR LF has to count as one break of two bytes; taken singly, "a\r\nb" would give an empty
    // line between "a" and "b".
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) return 1;
    std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The views point into `text`, which must outlive them. For "a\r\nb" the break at 1 is two bytes
// long, so "a" is stored, start moves to 3 and "b" is added after the loop. A break at the very
// end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = line_break_at(text, i)) {
            lines.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Set during static initialization, so default_base() must not be called from a static initializer
// in another source file: the order between files is not fixed.
const std::string STARTUP_DEFAULT_BASE = detail::choose_default_base(std::getenv("ZIWEI_DEV"), std::getenv("ZIWEI_ENV"),
                                                                     std::getenv("ZIWEI_BASE"));

}  // namespace

namespace detail {

std::string choose_default_base(const char* dev_env, const char* env_env, const char* base_env) {
    if (base_env != nullptr && *base_env != '\0') return base_env;
    // Only emptiness counts for `dev_env`: "0" turns development mode on just as "1" does.
    const bool dev = (dev_env != nullptr && *dev_env != '\0') ||
                     (env_env != nullptr && std::string_view(env_env) == "dev");
    return dev ? std::string(DEV_BASE) : std::string(ZIWEI_CLOUD_BASE);
}

CloudConfig parse_cloud_ini(std::string_view text, CloudConfig config) {
    // Text that the conversion would alter is not valid UTF-8, and then the whole file is passed
    // over, not just the line concerned.
    if (to_valid_utf8(text) != text) return config;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    bool in_server = false;
    for (std::string_view raw : split_lines(text)) {
        const std::string line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // "[Server]" and "[ server ]" both open the section; a header with another name closes
            // it until the next "[server]".
            in_server = lower_ascii(trim(std::string_view(line).substr(1, line.size() - 2))) == "server";
            continue;
        }
        if (!in_server) continue;
        // Only the first "=" divides, so a value may hold more: "base = x?a=b" gives the value
        // "x?a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower_ascii(trim(std::string_view(line).substr(0, eq)));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "base") {
            if (value.empty()) continue;
            std::string_view base = value;
            while (base.ends_with('/')) base.remove_suffix(1);
            config.base = std::string(base);
        } else if (key == "timeout") {
            // A time-out of 1 is raised to 2 and 30 stays 30; when read_integer() gives nothing,
            // the earlier value remains.
            if (auto n = read_integer(value, OutOfRange::fail)) config.timeout = *n < MIN_TIMEOUT ? MIN_TIMEOUT : *n;
        }
    }
    return config;
}

}  // namespace detail

const std::string& default_base() { return STARTUP_DEFAULT_BASE; }

CloudConfig load_config() {
    CloudConfig config{default_base(), DEFAULT_TIMEOUT};
    std::string text;
    try {
        if (!read_whole_file(data_dir() / CONFIG_NAME, text)) return config;
    } catch (...) {
        // data_dir() is inside the try as well, so a data folder that cannot be determined also
        // ends in the defaults.
        return config;
    }
    return detail::parse_cloud_ini(text, std::move(config));
}

std::string base_url() { return load_config().base; }

}  // namespace ziwei::app::cloud
