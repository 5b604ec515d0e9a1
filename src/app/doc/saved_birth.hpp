// A birth about to be saved, read strictly. Casting takes what it can of a
// request (an unknown gender casts as female, an unreadable longitude as
// 120°), but a saved record keeps its text for ever: it is listed, exported
// and signed as received. So the save route and both imports refuse, with
// the parameter named, what a cast would quietly replace, before reading the
// birth as every route reads it.
//
// With these checks no value that enters a signature can hold its separator
// "|": each is one of a few words, a number, a date or clock time of digits,
// or a zone name of the time-zone database; and the parts after the six
// fixed ones tell themselves apart (a zone has no "=", the others start with
// their name and "="). Two births that differ can therefore never be signed
// alike.
#pragma once

#include <cstddef>

#include "app/doc/chart_request.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

// The longest name, birth place and category a record keeps, in Unicode
// code points.
inline constexpr std::size_t MAX_NAME_CHARS = 100;
inline constexpr std::size_t MAX_CITY_CHARS = 100;
inline constexpr std::size_t MAX_CATEGORY_CHARS = 100;

// Throws ziwei::Error with the message for the user when the parameters are
// not fit to be kept: no `date` ("出生日期不能为空"), a `gender` other than
// male / female, a `calendar` other than solar / lunar, a `leap` other than
// 0 / 1, a `longitude` that is not a number, an unknown `bright`, or a name,
// city or category (trimmed) longer than its cap. Absent values are fine:
// they take their defaults. The casting rules are checked by the reading
// itself (read_chart_params refuses an unknown value everywhere).
void check_saved_birth(const ChartParams& params);

// check_saved_birth, then read_chart_params.
ChartRequest read_saved_birth(const ParamMap& params);

}  // namespace ziwei::app
