// The parameters a saved record's signature holds (see ChartRequest::
// signature): the export writes them out to cast the record again, the
// search by chart features reads them to recast it.
#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace ziwei::app::store::detail {

// The parameters of a birth in the order its signature lists them.
inline constexpr std::array<const char*, 6> SIGNATURE_PARAMS = {"calendar", "date",   "time",
                                                                "leap",     "gender", "longitude"};

// Hands each parameter of `signature` to `each` as (name, value, fixed):
// the six of SIGNATURE_PARAMS by position and a part without "=" as `tz`
// (fixed: an empty value there is no value), then every other part as its
// name and value. False, handing nothing, when the signature has fewer
// parts than SIGNATURE_PARAMS. The views are of `signature`.
bool each_signed_param(std::string_view signature,
                       const std::function<void(std::string_view name, std::string_view value, bool fixed)>& each);

}  // namespace ziwei::app::store::detail
