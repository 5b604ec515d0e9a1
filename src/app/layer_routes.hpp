// The time-layer and flying-transformation routes of the local service:
// GET "/api/luck" (the chart route's parameters plus `at` or `year`) and GET
// "/api/flying" (the chart route's parameters, plus `layer` and `at` or
// `year`). A failure answers 400 with {"error": message}, as the chart route
// does.
#pragma once

#include <optional>
#include <string_view>

#include "app/json_reply.hpp"
#include "app/params.hpp"

namespace ziwei::app {

// The reply when method + path is one of these routes, else nullopt (the
// server then goes on with its own table). `path` is the path part of the
// target, without the query.
std::optional<JsonReply> layer_route(std::string_view method, std::string_view path, const ParamMap& query);

}  // namespace ziwei::app
