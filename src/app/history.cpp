// Placeholder until the history routes land: no route is a history route yet.
#include "app/history.hpp"

namespace ziwei::app {

std::optional<JsonReply> history_route(std::string_view, std::string_view, const ParamMap&,
                                       const std::function<ParamMap()>&) {
    return std::nullopt;
}

}  // namespace ziwei::app
