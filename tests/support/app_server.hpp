// The program's own server, with every route, started in the test's process
// on a free port of 127.0.0.1 with the page folder of the test's choosing.
#pragma once

#include <filesystem>
#include <memory>

#include "app/http/server.hpp"

namespace ziwei::testing {

std::unique_ptr<app::LocalServer> start_app_server(const std::filesystem::path& web_dir, int port = 0);

}  // namespace ziwei::testing
