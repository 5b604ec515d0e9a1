// The history routes of the local service ("/api/charts…", "/api/categories…").
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/json_reply.hpp"
#include "app/params.hpp"

namespace ziwei::app {

// Answers the request when method + path is a history route, else nullopt
// (the server then goes on with its own table). `path` is the path part of
// the target, without the query; `read_form` parses the form body on demand.
std::optional<JsonReply> history_route(std::string_view method, std::string_view path,
                                       const ParamMap& query,
                                       const std::function<ParamMap()>& read_form);

}  // namespace ziwei::app
