/*
 * Finds palaces by scanning the chart's list and words small texts from fields the cast has
 * stored. The const and non-const lookups share one template, and both hand back a reference into
 * the chart's own vector, so it lasts only as long as that vector keeps its storage.
 */
#include "core/models.hpp"

#include "base/error.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"

namespace ziwei::core {

namespace {

// Shared by the const and non-const lookups: the first palace in list order.
template <class C, class Field>
auto* find_palace(C& palaces, std::string_view key, Field field) {
    for (auto& p : palaces)
        if (p.*field == key) return &p;
    throw LookupError(std::string(key));
}

}  // namespace

const Palace& Chart::palace_by_branch(std::string_view branch) const {
    return *find_palace(palaces, branch, &Palace::branch);
}
Palace& Chart::palace_by_branch(std::string_view branch) { return *find_palace(palaces, branch, &Palace::branch); }
const Palace& Chart::palace(std::string_view name) const { return *find_palace(palaces, name, &Palace::name); }
Palace& Chart::palace(std::string_view name) { return *find_palace(palaces, name, &Palace::name); }

std::string_view Chart::shen_branch() const {
    for (const auto& p : palaces)
        if (p.is_body_palace) return p.branch;
    return {};
}

// The qualifier matters: inside this method a plain ju_name would find the method itself, not the
// function that takes a number.
std::string_view Chart::ju_name() const { return core::ju_name(ju); }

std::string Chart::lunar_month_note() const {
    if (!lunar.is_leap_month) return {};
    // A leap month 4 cast as month 5 gives "闰4月作5月论"; the second number is the stored one, so the
    // rule is not applied again.
    return "闰" + std::to_string(lunar.month) + "月作" + std::to_string(lunar_month_used) + "月论";
}

}  // namespace ziwei::core
