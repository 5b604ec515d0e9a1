// The development cloud service, `ziwei-cloud-dev --port 0`, started for a
// test, and the application wired to it through cloud.ini. Captcha answers
// and activation codes are read from the service's console, as a developer
// would read them.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace ziwei::testing {

// Sets (or with nullopt removes) environment variables for the lifetime of
// the object, so that programs started meanwhile inherit them.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class CloudDev {
public:
    // `extra` are further command-line arguments (--quota, --tls-cert …).
    explicit CloudDev(const std::vector<std::string>& extra = {});
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    std::string base() const;  // "http://127.0.0.1:PORT" (https with a certificate)
    std::string console() const { return child_->out(); }
    Child& child() { return *child_; }

    // The answer printed for the captcha `uuid` ("" when none appears).
    std::string captcha_answer(const std::string& uuid) const;
    // The latest activation code printed for `email`.
    std::string activation_code(const std::string& email) const;
    // Switches how the service answers (see ziwei-cloud-dev --help).
    void set_outcome(const std::string& mode);
    // What the service received: [{"method", "target", "bearer", "keys"}…].
    nlohmann::ordered_json requests();

private:
    std::unique_ptr<Child> child_;
    int port_ = 0;
    bool tls_ = false;
};

// Writes cloud.ini into `data_dir` with the given base and time-out.
void write_cloud_ini(const std::filesystem::path& data_dir, const std::string& base, int timeout = 2);

}  // namespace ziwei::testing
