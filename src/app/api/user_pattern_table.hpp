// The pattern table of the routes that find 格局 (/api/patterns, the text
// chart's section): the built-in one and the user's own from the history.
#pragma once

#include <optional>

#include "app/query/patterns.hpp"

namespace ziwei::app {

// The built-in table with the user's patterns after it (held in `holder`),
// or the built-in one alone when the user has none or the history cannot be
// read (which costs the user's patterns, not the built-in ones).
const query::PatternTable& patterns_with_users(std::optional<query::PatternTable>& holder);

}  // namespace ziwei::app
