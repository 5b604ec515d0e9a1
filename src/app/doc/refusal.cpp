/*
 * Turns an exception into the JSON body of a refusal, adding fields by its type.
 */
#include "app/doc/refusal.hpp"

#include <string>

#include "app/doc/chart_request.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

nlohmann::ordered_json refusal_json(const std::exception& e) {
    nlohmann::ordered_json out{{"error", to_valid_utf8(e.what())}};
    // The pointer form of the cast gives null for other exceptions instead of throwing, so they
    // keep the message alone.
    if (dynamic_cast<const DstChoiceNeeded*>(&e) == nullptr) return out;
    out["field"] = "time";
    nlohmann::ordered_json choices = nlohmann::ordered_json::array();
    for (const core::RuleChoice& c : DST_CHOICES)
        choices.push_back({{"dst", std::string(c.value)}, {"label", std::string(c.label)}});
    out["dst_choices"] = std::move(choices);
    return out;
}

}  // namespace ziwei::app
