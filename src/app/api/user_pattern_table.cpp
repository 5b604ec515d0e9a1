/*
 * Chooses the pattern table for a caller; a combined table lives in the caller's `holder`, so the
 * returned reference must not be used after that is reset or destroyed.
 */
#include "app/api/user_pattern_table.hpp"

#include <exception>
#include <vector>

#include "app/store/store.hpp"

namespace ziwei::app {

const query::PatternTable& patterns_with_users(std::optional<query::PatternTable>& holder) {
    std::vector<query::UserPattern> own;
    try {
        own = store::user_patterns();
    } catch (const std::exception&) {
        return query::builtin_patterns();
    }
    if (own.empty()) return query::builtin_patterns();
    return holder.emplace(query::with_user_patterns(own));
}

}  // namespace ziwei::app
