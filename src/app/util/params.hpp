// Request parameters as the routes receive them, from a query string or a
// form body.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ziwei::app {

// Parameter name -> its non-empty values in order of appearance.
using ParamMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// First value of a parameter, or `fallback` when the name is absent. Empty
// values never enter a ParamMap, so the first value is the first non-empty
// one. Every reader of a parameter goes through this.
inline std::string pick(const ParamMap& params, std::string_view name, std::string_view fallback = "") {
    auto it = params.find(name);
    if (it == params.end() || it->second.empty()) return std::string(fallback);
    return it->second.front();
}

}  // namespace ziwei::app
