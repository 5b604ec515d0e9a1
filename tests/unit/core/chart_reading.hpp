// What the engine tests read off a chart by walking its palaces, the
// plain way, to check the engine's own quicker lookups against.
#pragma once

#include <string_view>

#include "core/constants.hpp"
#include "core/models.hpp"

namespace core_test {

// The branch a star stands on, found by reading the chart's palaces; -1 when absent.
inline int star_branch(const ziwei::core::Chart& chart, std::string_view name) {
    for (const ziwei::core::Palace& p : chart.palaces)
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const ziwei::core::Star& s : *list)
                if (s.name == name) return ziwei::core::zhi_index(p.branch);
    return -1;
}

}  // namespace core_test
