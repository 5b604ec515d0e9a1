/*
 * Assembles the program's route table by passing one router through every module's registration
 * function, ending with the page routes. The page routes get the cloud origin as a function, so
 * the base URL is not read here but whenever that function is called.
 */
#include "app/api/routes.hpp"

#include "app/api/backup_routes.hpp"
#include "app/api/board_routes.hpp"
#include "app/api/chart_routes.hpp"
#include "app/api/cloud_routes.hpp"
#include "app/api/extras_routes.hpp"
#include "app/api/find_routes.hpp"
#include "app/api/history_routes.hpp"
#include "app/api/layer_routes.hpp"
#include "app/api/pair_routes.hpp"
#include "app/api/query_routes.hpp"
#include "app/api/script_routes.hpp"
#include "app/api/settings_routes.hpp"
#include "app/api/text_routes.hpp"
#include "app/api/user_pattern_routes.hpp"
#include "app/cloud/cloud_config.hpp"
#include "app/http/reply.hpp"

namespace ziwei::app {

void register_routes(Router& router, const std::filesystem::path& web_dir) {
    register_chart_routes(router);
    register_layer_routes(router);
    register_query_routes(router);
    register_find_routes(router);
    register_extras_routes(router);
    register_text_routes(router);
    register_pair_routes(router);
    register_board_routes(router);
    register_history_routes(router);
    register_backup_routes(router);
    register_settings_routes(router);
    register_user_pattern_routes(router);
    register_script_routes(router);
    // A new module's call belongs above the page routes that follow; placed after them, its GET
    // paths would already be taken as files of `web_dir`.
    register_cloud_routes(router);
    // The cloud service's interpretation QR code is an image on its origin.
    add_page_routes(router, web_dir, [] { return url_origin(cloud::base_url()); });
}

}  // namespace ziwei::app
