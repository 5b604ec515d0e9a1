// The whole route table of the program, in the order routes are tried:
//   chart_routes    GET /api/chart
//   layer_routes    GET /api/luck, /api/flying
//   extras_routes   GET /api/extras
//   board_routes    GET /api/board
//   history_routes  /api/charts…, /api/categories…
//   settings_routes /api/settings
//   cloud_routes    /cloud/…
//   the page and the files of `web_dir` (static_files), last: they take
//   every GET and HEAD no route before them took.
// Adding a route touches its own module only.
#pragma once

#include <filesystem>

#include "app/http/router.hpp"
#include "app/http/static_files.hpp"

namespace ziwei::app {

void register_routes(Router& router, const std::filesystem::path& web_dir = WEB_DIR);

}  // namespace ziwei::app
