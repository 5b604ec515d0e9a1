/*
 * Runs the development service as a child process and works with it from outside: the port,
 * captcha answers and activation codes are picked out of its printed text by regular expression,
 * while outcomes and the request log go over HTTP to its /dev paths. The port has to be found
 * first, since base() and the HTTP calls are built on it.
 */
#include "support/cloud_dev.hpp"

#include <cstdlib>
#include <regex>
#include <thread>

namespace ziwei::testing {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) {
        const char* old = std::getenv(name.c_str());
        // nullopt records that the variable was not set, so the destructor removes it again
        // instead of leaving it empty.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

CloudDev::CloudDev(const std::vector<std::string>& extra) {
    Child::Options o;
    o.args = {program("ziwei-cloud-dev").string(), "--port", "0"};
    for (const auto& a : extra) {
        o.args.push_back(a);
        if (a == "--tls-cert") tls_ = true;
    }
    child_ = std::make_unique<Child>(std::move(o));
    static const std::regex LISTENING(R"(listening on https?://127\.0\.0\.1:(\d+))");
    const auto until = std::chrono::steady_clock::now() + 20s;
    // A child that exits early ends the wait before the 20 seconds are up; either way port_ stays
    // 0 and started() is false.
    while (std::chrono::steady_clock::now() < until && child_->running()) {
        std::smatch m;
        const std::string out = child_->out();
        if (std::regex_search(out, m, LISTENING)) {
            port_ = std::stoi(m[1]);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string CloudDev::base() const {
    return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
}

namespace {

// Later matches overwrite earlier ones, so when several codes were printed the newest is returned.
std::string last_match(const std::string& text, const std::regex& pattern) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1];
    return found;
}

}  // namespace

std::string CloudDev::captcha_answer(const std::string& uuid) const {
    return last_match(console(), std::regex("captcha " + uuid + " answer ([A-Z0-9]+)"));
}

std::string CloudDev::activation_code(const std::string& email) const {
    // The address is escaped so that its dots and plus signs match literally: a.b+c becomes
    // a\.b\+c.
    return last_match(console(), std::regex("activation code for " +
                                            std::regex_replace(email, std::regex(R"([.^$|()\[\]*+?{}\\])"), R"(\$&)") +
                                            R"(: (\d+))"));
}

void CloudDev::set_outcome(const std::string& mode) { http(port_, "POST", "/dev/outcome", mode); }

nlohmann::ordered_json CloudDev::requests() {
    HttpReply r = http(port_, "GET", "/dev/requests");
    auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
    // Text that is not JSON is discarded instead of throwing, and gives an empty array like a
    // reply without data.
    if (body.is_discarded() || !body.contains("data")) return nlohmann::ordered_json::array();
    return body["data"];
}

void write_cloud_ini(const fs::path& data_dir, const std::string& base, int timeout) {
    fs::create_directories(data_dir);
    write_file(data_dir / "cloud.ini", "[server]\nbase = " + base + "\ntimeout = " + std::to_string(timeout) + "\n");
}

}  // namespace ziwei::testing
