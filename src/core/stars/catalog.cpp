#include "core/stars/catalog.hpp"

#include "core/stars/major.hpp"

namespace ziwei::core::stars {

namespace {

// The table's own consistency, checked when it is compiled.
static_assert(count_of(Group::major) == static_cast<int>(MAJOR_STARS.size()));
static_assert(count_of(Group::helper) + count_of(Group::minor) == MINOR_STAR_COUNT);
static_assert([] {
    // The major stars lead, in the placement order of major.hpp.
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i)
        if (STARS[i].name != MAJOR_STARS[i] || STARS[i].group != Group::major) return false;
    // Every other star has a rule and a type label; a major star has neither.
    for (const auto& s : STARS)
        if ((s.group == Group::major) != (s.rule == nullptr) || (s.group == Group::major) != s.type.empty())
            return false;
    return true;
}());

// Chart assembly and the document look stars up by name, so the lookup goes
// through a small open-addressing table of name hashes (FNV-1a), built at
// compile time, instead of a scan of the 66 names.
constexpr std::size_t SLOTS = 256;  // power of two, about a quarter full

constexpr std::uint32_t name_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

constexpr std::array<std::int8_t, SLOTS> INDEX_SLOTS = [] {
    std::array<std::int8_t, SLOTS> slots{};
    for (auto& s : slots) s = -1;
    for (std::size_t k = 0; k < STARS.size(); ++k) {
        std::size_t i = name_hash(STARS[k].name) & (SLOTS - 1);
        while (slots[i] >= 0) {
            // A name entered twice would shadow one of its rows: stop the build.
            if (STARS[slots[i]].name == STARS[k].name) throw std::logic_error("star table: name twice");
            i = (i + 1) & (SLOTS - 1);
        }
        slots[i] = static_cast<std::int8_t>(k);
    }
    return slots;
}();

}  // namespace

int star_index(std::string_view name) {
    for (std::size_t i = name_hash(name) & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
        const int k = INDEX_SLOTS[i];
        if (k < 0 || STARS[k].name == name) return k;
    }
}

}  // namespace ziwei::core::stars
