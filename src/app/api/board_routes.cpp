#include "app/api/board_routes.hpp"

#include <string>

#include "core/constants.hpp"

namespace ziwei::app {

namespace {

nlohmann::ordered_json board_rules() {
    nlohmann::ordered_json sanfang = nlohmann::ordered_json::object();
    for (int b = 0; b < 12; ++b) {
        nlohmann::ordered_json branches = nlohmann::ordered_json::array();
        for (int k : core::sanfang_sizheng(b)) branches.push_back(std::string(core::DI_ZHI[k]));
        sanfang[std::string(core::DI_ZHI[b])] = std::move(branches);
    }
    return nlohmann::ordered_json{{"sanfang", std::move(sanfang)}};
}

}  // namespace

void register_board_routes(Router& router) {
    router.add_json("GET", "/api/board", [rules = board_rules()](const RouteRequest&) { return JsonReply{200, rules}; });
}

}  // namespace ziwei::app
