// A fake cloud service on 127.0.0.1 that answers each path with a reply the
// test sets, for the replies the development service never gives (other
// member names, other places, other types). It speaks real HTTP, so the
// client reaches it through its whole transport. A path without a reply
// set answers 404 with an envelope.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace ziwei::testing {

class CannedCloud {
public:
    CannedCloud();  // binds a free port and serves on a thread of its own
    ~CannedCloud();
    CannedCloud(const CannedCloud&) = delete;
    CannedCloud& operator=(const CannedCloud&) = delete;

    bool started() const { return port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // From now on a request for `path` (whatever its method and query) gets
    // status 200 and `body` as JSON.
    void answer(std::string_view path, std::string body);

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex lock_;
    std::map<std::string, std::string, std::less<>> bodies_;
    int port_ = 0;
};

}  // namespace ziwei::testing
