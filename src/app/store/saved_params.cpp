/*
 * Cuts a signature at its bars in one pass, naming the leading parts by position and later ones by
 * their own text.
 */
#include "app/store/saved_params.hpp"

#include <cstddef>

namespace ziwei::app::store::detail {

bool each_signed_param(std::string_view signature,
                       const std::function<void(std::string_view name, std::string_view value, bool fixed)>& each) {
    // One more than the bars, so an empty signature counts as 1 and is refused.
    std::size_t parts = 1;
    for (char c : signature) parts += c == '|' ? 1 : 0;
    if (parts < SIGNATURE_PARAMS.size()) return false;
    std::size_t start = 0;
    // After a trailing bar, start equals the size and substr gives an empty last part.
    for (std::size_t i = 0; start <= signature.size(); ++i) {
        const std::size_t bar = signature.find('|', start);
        const std::string_view part = signature.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (i < SIGNATURE_PARAMS.size()) {
            each(SIGNATURE_PARAMS[i], part, true);
        } else if (const std::size_t eq = part.find('='); eq == std::string_view::npos) {
            each("tz", part, true);
        } else {
            // Split at the first "=": "a=b=c" gives "a" and "b=c".
            each(part.substr(0, eq), part.substr(eq + 1), false);
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return true;
}

}  // namespace ziwei::app::store::detail
