// Where the cloud client finds its service: cloud.ini in the data directory,
// the environment of the process and the build's own default.
//
// The environment (ZIWEI_DEV, ZIWEI_ENV, ZIWEI_BASE) is read once, when the
// program starts, and gives DEFAULT_BASE. cloud.ini is read anew for every
// request, so an edited file takes effect at once; a missing, unreadable or
// malformed file never fails, it leaves the defaults in force. Both files
// live in the data folder (data_dir).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ziwei::app::cloud {

// Seconds to wait on the service when cloud.ini names no time-out.
inline constexpr int DEFAULT_TIMEOUT = 8;
// The shortest time-out cloud.ini may set.
inline constexpr int MIN_TIMEOUT = 2;
inline constexpr std::string_view CONFIG_NAME = "cloud.ini";
inline constexpr std::string_view AUTH_NAME = "auth.json";
// The base of development mode: the development service's default address.
inline constexpr std::string_view DEV_BASE = "http://127.0.0.1:8080";

struct CloudConfig {
    std::string base;
    std::int64_t timeout = DEFAULT_TIMEOUT;
};

// detail::choose_default_base of the environment as it was when the program started.
const std::string& default_base();

// cloud.ini of the data directory over default_base() and DEFAULT_TIMEOUT.
// Never fails.
CloudConfig load_config();

// load_config().base
std::string base_url();

namespace detail {

// The base used when cloud.ini names none: `base_env` when non-empty (taken
// as it is), else DEV_BASE in development mode (`dev_env` non-empty, or
// `env_env` exactly "dev"), else the production base fixed at build time.
// Null pointers count as unset variables.
std::string choose_default_base(const char* dev_env, const char* env_env, const char* base_env);

// cloud.ini's text applied on top of `defaults`. Only lines of "[server]"
// sections count (section names and keys in any case); "base" takes a
// non-empty value without its trailing "/"s, "timeout" a whole number
// (at least MIN_TIMEOUT); everything else is ignored. Text that is not valid
// UTF-8 leaves the defaults. A byte-order mark at the very start is skipped.
CloudConfig parse_cloud_ini(std::string_view text, CloudConfig defaults);

}  // namespace detail

}  // namespace ziwei::app::cloud
