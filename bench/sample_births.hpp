#pragma once

#include <vector>

#include "core/calendar.hpp"
#include "core/chart.hpp"

// Births spread over two centuries, every hour, both genders, so a
// benchmark does not replay one lucky path through the tables.
inline std::vector<ziwei::core::BirthInput> sample_births(int n) {
    using namespace ziwei::core;
    std::vector<BirthInput> out;
    out.reserve(n);
    for (int k = 0; k < n; ++k) {
        BirthInput inp;
        inp.solar_datetime = make_datetime(1900 + (k * 37) % 200, 1 + (k * 5) % 12, 1 + (k * 11) % 28, (k * 7) % 24,
                                           (k * 13) % 60);
        inp.gender = k % 2 == 0 ? "male" : "female";
        inp.longitude = 90.0 + (k * 17) % 40;
        out.push_back(inp);
    }
    return out;
}
