// The development cloud service: the paths (service_paths.hpp, shared with
// the client) and the reply envelope ({"code", "msg", "data"}, code 200 for
// success) of the real service, with accounts and charts kept in memory.
// Captchas are real images; activation and reset codes are printed on the
// console instead of being mailed; passwords are kept only as salted hashes
// and printed nowhere, tokens are never printed. Each account holds at most
// `quota` charts. The account rules are cloud_dev_accounts', the chart rules
// cloud_dev_charts'; this is their HTTP face.
//
// For tests and demonstrations it can answer every request in one of the
// ways a broken service answers (see OUTCOMES), chosen with --outcome or
// POST /dev/outcome; GET /dev/requests lists what it received (method,
// target, whether a bearer token came, and the member names of the body,
// never their values).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace ziwei::tools {

// "normal"; status 200 with envelope code 500; status 500 with an envelope;
// status 502 with an HTML page; status 401 with an envelope without `code`;
// status 200 with a body that is not JSON; no reply at all.
inline constexpr std::array<std::string_view, 7> OUTCOMES = {"normal",    "code500", "json500", "html502",
                                                             "nocode401", "notjson", "hang"};

struct DevOptions {
    int port = 8080;  // 0: any free port
    int quota = 20;   // charts per account
    std::string outcome = "normal";
    std::string tls_cert;  // both set: HTTPS with this certificate (PEM) and key
    std::string tls_key;
};

class DevCloud {
public:
    explicit DevCloud(DevOptions options);
    ~DevCloud();
    DevCloud(const DevCloud&) = delete;
    DevCloud& operator=(const DevCloud&) = delete;

    // Binds 127.0.0.1; the bound port, or -1 when it cannot be bound (or the
    // certificate cannot be loaded).
    int bind();
    // Serves until stop().
    void run();
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ziwei::tools
