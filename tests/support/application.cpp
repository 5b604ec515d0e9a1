/*
 * Launches the program with a recording script first on its PATH, then waits for its port, so
 * started() is settled by the time the constructor returns.
 */
#include "support/application.hpp"

#include <cstdlib>

namespace ziwei::testing {

namespace fs = std::filesystem;

Application::Application(const fs::path& data_dir) : port_(free_port()) {
    const fs::path bin = dir_ / "bin";
    write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> \"" + (dir_ / "opened").string() + "\"\n", true);
    const char* path = std::getenv("PATH");
    Child::Options o;
    o.args = {program("ziwei").string(), "--browser", "--port", std::to_string(port_)};
    o.env = {{"ZIWEI_DATA_DIR", data_dir.string()}, {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    child_ = std::make_unique<Child>(std::move(o));
    started_ = wait_for_port(port_);
}

// The script appends one line per address, so the text keeps them in the order they were opened.
std::string Application::opened_urls() const { return read_file(dir_ / "opened"); }

}  // namespace ziwei::testing
