// What a JSON route answers: its HTTP status and its body.
#pragma once

#include <nlohmann/json.hpp>

namespace ziwei::app {

struct JsonReply {
    int status = 200;
    nlohmann::ordered_json body;
};

}  // namespace ziwei::app
