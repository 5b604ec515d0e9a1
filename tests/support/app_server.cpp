/*
 * Fills a router with the program's routes for the given page folder, then moves it into the
 * server it starts.
 */
#include "support/app_server.hpp"

#include "app/api/routes.hpp"

namespace ziwei::testing {

std::unique_ptr<app::LocalServer> start_app_server(const std::filesystem::path& web_dir, int port) {
    app::Router router;
    app::register_routes(router, web_dir);
    return app::start_server(port, std::move(router));
}

}  // namespace ziwei::testing
