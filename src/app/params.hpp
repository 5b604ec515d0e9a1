// Request parameters and JSON replies, shared by every route of the local service.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// Parameter name -> its non-empty values in order of appearance.
// Every reader takes the first value (see pick in the store).
using ParamMap = std::map<std::string, std::vector<std::string>>;

// A JSON reply of a route: its HTTP status and its body.
struct JsonReply {
    int status = 200;
    nlohmann::ordered_json body;
};

}  // namespace ziwei::app
