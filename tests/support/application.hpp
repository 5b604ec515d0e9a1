// The real application, `ziwei --browser --port P`, started for a test with
// its own data folder. A stand-in xdg-open on PATH notes every address it is
// asked to open (opened_urls), so no browser ever starts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace ziwei::testing {

class Application {
public:
    explicit Application(const std::filesystem::path& data_dir);
    bool started() const { return started_; }
    int port() const { return port_; }
    Child& child() { return *child_; }
    std::string opened_urls() const;

private:
    TempDir dir_{"ziwei-app"};
    int port_;
    std::unique_ptr<Child> child_;
    bool started_ = false;
};

}  // namespace ziwei::testing
