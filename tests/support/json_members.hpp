#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ziwei::testing {

// The member names of a JSON object in the order they were written.
inline std::vector<std::string> keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace ziwei::testing
