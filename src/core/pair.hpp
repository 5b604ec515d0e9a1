// 合盘: two people's charts read together. Everything is read from the two
// cast charts with the engine's own flights (feixing_across) and year rule
// (life_year), by branch:
//
// - overlay: each palace of one chart with the palace of the other on the
//   same branch (whose stars, with their birth-year marks, stand there);
// - flights across: each palace stem of one person transforming its four
//   stars where they stand in the other's chart, marked when they land in
//   the other's 命宫, 夫妻 or 身宫;
// - mutual: each person's birth-year 化禄 and 化忌 (the four stars of the
//   year stem) placed in both charts; a branch where both 化忌 stand, and a
//   branch where one's 化禄 stands with the other's 化忌;
// - years: for each year of a range, the year's 命宫 (the branch of the
//   year) in both charts with the year stem's four stars where they stand;
//   the year's 命宫 "receives" a mark when that star stands on it.
//
// Persons are indexed 0 (甲, the first chart) and 1 (乙).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/feixing.hpp"
#include "core/models.hpp"

namespace ziwei::core {

// Where a flight lands among the other person's key palaces.
enum LandingMark : std::uint8_t { LANDS_MING = 1, LANDS_FUQI = 2, LANDS_SHEN = 4 };

// One person's side: their palaces read over the other's chart.
struct PairSide {
    // By this person's palace index: the other's palace index on the same branch.
    std::array<int, 12> overlay{};
    // This person's palace stems flying into the other's chart, in palace order.
    std::array<PalaceFlights, 12> across;
    // By palace index and mark (禄 权 科 忌): the LandingMark bits of that flight.
    std::array<std::array<std::uint8_t, 4>, 12> marks{};
    // The birth year's four stars of this person where they stand in each
    // chart: [0] in the first chart, [1] in the second.
    std::array<std::array<Flight, 4>, 2> birth{};
};

// A branch of one chart where both birth-year 化忌 stand, or where one
// person's 化禄 stands with the other's 化忌.
struct PairMeeting {
    int chart = 0;   // the chart it is read in: 0 or 1
    int branch = 0;  // branch index
    int palace = 0;  // that chart's palace index on the branch
    int lu = -1;     // the person whose 化禄 stands there (-1: both 化忌 meet)
};

struct PairMutual {
    std::vector<PairMeeting> both_ji;  // at most one a chart
    std::vector<PairMeeting> lu_ji;    // at most two a chart
};

// One person in one year.
struct PairYearSide {
    int age = 0;                    // nominal age
    int palace = 0;                 // natal palace index on the year's branch
    std::array<Flight, 4> flies{};  // the year stem's four stars where they stand
    bool ji_in_ming = false;        // the year's 化忌 stands on the year's 命宫
    bool lu_in_ming = false;
};

struct PairYear {
    int year = 0;    // as the charts count years (see life_year)
    int ganzhi = 0;  // cycle position 0-59
    int branch = 0;  // the year's 命宫 branch, ganzhi % 12
    int stem = 0;    // ganzhi % 10
    // Absent for a person not yet born that year.
    std::array<std::optional<PairYearSide>, 2> side;
    bool both_ji = false;  // both born and both 命宫 receive 化忌
    bool both_lu = false;
};

struct Pairing {
    std::array<PairSide, 2> side;
    PairMutual mutual;
    std::vector<PairYear> years;
};

// The pairing of two cast charts over the years `from` to `to` inclusive
// (none when from > to). Pure; throws LookupError only for a chart without
// a readable year stem.
Pairing pair_charts(const Chart& a, const Chart& b, int from, int to);

// The same into `out`, whose vectors keep their room between calls.
void pair_charts(const Chart& a, const Chart& b, int from, int to, Pairing& out);

}  // namespace ziwei::core
