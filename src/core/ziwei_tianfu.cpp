#include "core/ziwei_tianfu.hpp"

#include <string>

#include "base/error.hpp"
#include "core/constants.hpp"

namespace ziwei::core {

int ziwei_index(int ju, int lunar_day) {
    if (ju < 2 || ju > 6) throw LookupError(std::to_string(ju));
    // Days come in runs of `ju`: the position in the run picks the start
    // branch, and every completed run moves one branch forward.
    const int* start = ZIWEI_START.data() + (6 - ju);
    const long long runs = floor_div(lunar_day - 1, ju);
    const int pos = mod(lunar_day - 1, ju);
    return static_cast<int>(mod(start[pos] + runs, 12LL));
}

int tianfu_index(int ziwei_idx) { return mod(4 - ziwei_idx, 12); }

}  // namespace ziwei::core
