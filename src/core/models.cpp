#include "core/models.hpp"

#include "core/error.hpp"

namespace ziwei::core {

std::vector<std::string> Palace::star_names() const {
    std::vector<std::string> out;
    out.reserve(major_stars.size());
    for (const auto& s : major_stars) out.emplace_back(s.name);
    return out;
}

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
Palace& Chart::palace_by_branch(std::string_view branch) {
    return *find_palace(palaces, branch, &Palace::branch);
}
const Palace& Chart::palace(std::string_view name) const {
    return *find_palace(palaces, name, &Palace::name);
}
Palace& Chart::palace(std::string_view name) {
    return *find_palace(palaces, name, &Palace::name);
}

}  // namespace ziwei::core
