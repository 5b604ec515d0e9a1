// Request parameters and JSON replies, shared by every route of the local service.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// Parameter name -> its non-empty values in order of appearance.
// Every reader takes the first value (see pick in the store).
using ParamMap = std::map<std::string, std::vector<std::string>>;

// First value of a parameter, or `fallback` when the name is absent.
// (Empty values never enter a ParamMap, so the first value is the first non-empty one.)
inline std::string pick(const ParamMap& params, std::string_view name, std::string_view fallback = "") {
    auto it = params.find(std::string(name));
    if (it == params.end() || it->second.empty()) return std::string(fallback);
    return it->second.front();
}

// A JSON reply of a route: its HTTP status and its body.
struct JsonReply {
    int status = 200;
    nlohmann::ordered_json body;
};

}  // namespace ziwei::app
