/*
 * Compares two cast charts by branch and fills one Pairing with the result. Each person's side is
 * read first, because the mutual meetings are found by comparing the birth flights stored in those
 * sides. The years depend on neither step: each is worked out from its cycle position and the two
 * charts.
 */
#include "core/pair.hpp"

#include <algorithm>
#include <string_view>

#include "core/calendar.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"
#include "core/yunxian.hpp"

namespace ziwei::core {

namespace {

// Positions in an array of four flights, whose order is 禄 权 科 忌.
constexpr int LU = 0;
constexpr int JI = 3;

int year_stem(const Chart& chart) {
    // The stem is the pillar's first character, which takes three bytes in UTF-8.
    const std::string_view year = chart.four_pillars.year;
    return gan_index_checked(year.substr(0, std::min<std::size_t>(3, year.size())));
}

// The birth year's four stars of `from` where they stand in `into`: the
// flights of its 命宫 flown from the year stem.
std::array<Flight, 4> birth_flights(const Chart& from, const Chart& into) {
    return feixing_across(from, into, StemOverride{from.ming_index, year_stem(from)})[PALACE_MING].flies;
}

std::uint8_t landing_marks(const Chart& into, const Flight& f) {
    // A negative branch is no landing place and must not be compared further. The bits add up: a
    // 命宫 that is also the body palace gives 1 | 4 = 5.
    if (f.branch < 0) return 0;
    std::uint8_t m = 0;
    if (f.palace == PALACE_MING) m |= LANDS_MING;
    if (f.palace == PALACE_FUQI) m |= LANDS_FUQI;
    if (f.branch == into.shen_index) m |= LANDS_SHEN;
    return m;
}

void read_side(const Chart& self, const Chart& other, const Chart& first, const Chart& second, PairSide& side) {
    const std::array<int, 12> branches = palace_branches(self.ming_index);
    const std::array<int, 12> other_at = branch_palace_map(other.ming_index);
    // With life palaces on branches 2 and 5, this person's palace 0 stands on branch 2, where the
    // other has palace 5 - 2 = 3.
    for (int i = 0; i < 12; ++i) side.overlay[i] = other_at[branches[i]];
    side.across = feixing_across(self, other);
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 4; ++k) side.marks[i][k] = landing_marks(other, side.across[i].flies[k]);
    // Both callers pass the charts as first and second in the same order, whoever self is. So
    // birth[c] means chart c on either side, which read_mutual relies on.
    side.birth[0] = birth_flights(self, first);
    side.birth[1] = birth_flights(self, second);
}

void read_mutual(const std::array<const Chart*, 2>& charts, const std::array<PairSide, 2>& side, PairMutual& out) {
    out.both_ji.clear();
    out.lu_ji.clear();
    for (int c = 0; c < 2; ++c) {
        const std::array<int, 12> palace_at = branch_palace_map(charts[c]->ming_index);
        const Flight& ji0 = side[0].birth[c][JI];
        const Flight& ji1 = side[1].birth[c][JI];
        // Testing one branch for a negative value is enough, since the other must equal it; the
        // test also keeps palace_at from being indexed with -1.
        if (ji0.branch >= 0 && ji0.branch == ji1.branch)
            out.both_ji.push_back({c, ji0.branch, palace_at[ji0.branch], -1});
        // p gives the 化禄 and 1 - p the 化忌, so both pairings of the two persons are tried in each
        // chart.
        for (int p = 0; p < 2; ++p) {
            const Flight& lu = side[p].birth[c][LU];
            const Flight& ji = side[1 - p].birth[c][JI];
            if (lu.branch >= 0 && lu.branch == ji.branch) out.lu_ji.push_back({c, lu.branch, palace_at[lu.branch], p});
        }
    }
}

std::optional<PairYearSide> year_side(const Chart& chart, int year, int branch, int stem) {
    // If age 1 falls in 1990, then 2024 gives 2024 - 1990 + 1 = 35, while 1989 gives 0 and the
    // person is left out of that year.
    const int age = year - life_year(chart, 1).year + 1;
    if (age < 1) return std::nullopt;
    PairYearSide s;
    s.age = age;
    s.palace = branch_palace_map(chart.ming_index)[branch];
    // The year's 命宫 flies from the year stem, as the flying route's year layer reads it.
    s.flies = feixing(chart, StemOverride{branch, stem})[s.palace].flies;
    s.ji_in_ming = s.flies[JI].branch == branch;
    s.lu_in_ming = s.flies[LU].branch == branch;
    return s;
}

}  // namespace

void pair_charts(const Chart& a, const Chart& b, int from, int to, Pairing& out) {
    read_side(a, b, a, b, out.side[0]);
    read_side(b, a, a, b, out.side[1]);
    read_mutual({&a, &b}, out.side, out.mutual);
    // Clearing keeps the vector's capacity, so a reused Pairing need not allocate again for a
    // range of the same length.
    out.years.clear();
    for (int y = from; y <= to; ++y) {
        PairYear& py = out.years.emplace_back();
        py.year = y;
        py.ganzhi = year_ganzhi_index(y);
        py.branch = py.ganzhi % 12;
        py.stem = py.ganzhi % 10;
        py.side[0] = year_side(a, y, py.branch, py.stem);
        py.side[1] = year_side(b, y, py.branch, py.stem);
        // This must come first in the tests below: && stops at false before an empty side is
        // dereferenced.
        const bool both = py.side[0] && py.side[1];
        py.both_ji = both && py.side[0]->ji_in_ming && py.side[1]->ji_in_ming;
        py.both_lu = both && py.side[0]->lu_in_ming && py.side[1]->lu_in_ming;
    }
}

Pairing pair_charts(const Chart& a, const Chart& b, int from, int to) {
    Pairing out;
    pair_charts(a, b, from, to, out);
    return out;
}

}  // namespace ziwei::core
