/*
 * Answers a parsed query on one chart by walking its node tree and testing the terms it reaches
 * against the chart's palaces and time layers. Board first indexes the palaces by branch and finds
 * where the star slots stand; node then combines results, term collects evidence and holds makes
 * the test, turning palace words into branches on the way. Transformations, a layer's 命宫 and
 * flights are worked out on first use and kept in the Board. evaluate builds a Board for one
 * answer, while Answers keeps one for many roots.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/query/query.hpp"
#include "core/constants.hpp"
#include "core/feixing.hpp"
#include "core/sihua.hpp"
#include "core/stars/brightness.hpp"

namespace ziwei::app::query {

namespace {

using core::mod;
using core::MovingStars;

// Branches a term reads, at most four.
struct BranchSet {
    // Entries from n on are padding. They hold 0, which is also a real branch, so readers must
    // stop at n.
    std::array<int, 4> b{};
    int n = 0;
    bool contains(int x) const {
        for (int i = 0; i < n; ++i)
            if (b[static_cast<std::size_t>(i)] == x) return true;
        return false;
    }
};

constexpr int opposite_of(int b) { return mod(b + 6, 12); }
// 六合: 子丑 寅亥 卯戌 辰酉 巳申 午未, each pair summing to 1 (mod 12).
constexpr int liuhe_of(int b) { return mod(1 - b, 12); }

// A star name's first two characters (every name has at least two) and its
// length, to tell most names apart in one comparison.
std::uint64_t name_key(std::string_view name) {
    // Two characters are six bytes in UTF-8. A shorter name gets only its length as key, so the
    // copies below never read past its end.
    if (name.size() < 6) return name.size();
    // Read as a 4-byte and a 2-byte word and joined in registers: written
    // into one 8-byte word part by part, the word would wait for both stores.
    std::uint32_t lo = 0;
    std::uint16_t hi = 0;
    // memcpy because the name's bytes need not be aligned for a 4-byte read.
    std::memcpy(&lo, name.data(), 4);
    std::memcpy(&hi, name.data() + 4, 2);
    // Bytes 0-3 fill bits 0-31, bytes 4-5 bits 32-47, and the length starts at bit 56. Equal names
    // give equal keys, but equal keys do not prove equal names, so a match still needs same_name.
    return lo | std::uint64_t(hi) << 32 | std::uint64_t(name.size()) << 56;
}

bool same_name(std::string_view a, std::string_view b) {
    // Views of the same bytes are settled by the pointer alone, without comparing the text.
    return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

// One chart as the terms read it, worked out once per answer and as far as the query needs.
class Board {
public:
    Board(const Query& q, const core::Chart& chart, const core::Yunxian* layers, const Options& options)
        : q_(q), chart_(chart), layers_(layers), options_(options) {
        // Must come before the moving stars below, which read through the layers pointer. A query
        // without layer words may pass null.
        if (q.needs_moment() && !layers) throw Error(std::string(QUERY_NEEDS_MOMENT));
        const int ming = chart.ming_index;
        // Palaces are listed from 命宫 against the branch order: with 命宫 on branch 2, palace 3
        // stands on 2 - 3 = -1, that is 11. A chart with fewer than twelve leaves null entries,
        // which later readers test for.
        for (std::size_t i = 0; i < chart.palaces.size() && i < 12; ++i)
            at_[static_cast<std::size_t>(mod(ming - static_cast<int>(i), 12))] = &chart.palaces[i];
        const std::size_t slots = q.stars.size();
        for (std::size_t k = 0; k < slots; ++k) {
            slot_key_[k] = name_key(q.stars[k]);
            // -1 means the star is not on the chart. slot_star_ is left unset here, so it may be
            // read only once the branch is known not to be negative.
            slot_branch_[k] = -1;
        }
        for (int b = 0; b < 12; ++b) {
            const core::Palace* p = at_[static_cast<std::size_t>(b)];
            if (!p) continue;
            major_count_[static_cast<std::size_t>(b)] = static_cast<int>(p->major_stars.size());
            // A major star stands among a palace's major stars, any other among its minor ones.
            const auto find = [&](const std::vector<core::Star>& stars, std::uint8_t major) {
                // The cheap key comparison comes before the text. The slot_branch_ test keeps the
                // first place found, going up from branch 0, if a name appears twice.
                for (const core::Star& s : stars) {
                    const std::uint64_t key = name_key(s.name);
                    for (std::size_t k = 0; k < slots; ++k)
                        if (q.major[k] == major && slot_key_[k] == key && slot_branch_[k] < 0 &&
                            same_name(s.name, q.stars[k])) {
                            slot_branch_[k] = b;
                            // Points into the chart's own star list, so the chart must stay
                            // unchanged while the Board is in use.
                            slot_star_[k] = &s;
                        }
                }
            };
            find(p->major_stars, 1);
            find(p->minor_stars, 0);
        }
        // A moving star stands where its layer puts it; a decade past the
        // last one puts none.
        for (std::size_t k = 0; k < slots; ++k) {
            if (q.moving[k] < 0) continue;
            // Undoes layer * 16 + place: 50 is layer 3 (year), place 2.
            const auto layer = static_cast<Layer>(q.moving[k] / 16);
            const auto i = static_cast<std::size_t>(q.moving[k] % 16);
            // Without a decade the star simply reads as absent, so 无 can hold for it. A palace or
            // transformation word of the decade goes through layer() and throws instead.
            const MovingStars* stars = layer == Layer::decade ? (layers->decade ? &layers->decade->stars : nullptr)
                                       : layer == Layer::year ? &layers->year.stars
                                                              : &layers->month.stars;
            slot_branch_[k] = stars ? (*stars)[i] : -1;
            // There is no chart record behind a moving star; null tells the grade test so.
            slot_star_[k] = nullptr;
        }
        // -2 is not looked up yet, as distinct from -1, looked up and not on the chart.
        for (auto& row : hua_branch_) row.fill(-2);
        // Here -1 is not read yet. The natal entry is filled at once because layer() has no record
        // to give for it.
        ming_.fill(-1);
        ming_[0] = ming;
    }

    // Answers one subtree. A null ev asks for the answer only; otherwise a true subtree appends
    // its evidence and a false one leaves the list as it was.
    bool node(int n, std::vector<Evidence>* ev) {
        const Node& node = q_.nodes[static_cast<std::size_t>(n)];
        switch (node.kind) {
            case Node::Kind::term: return term(node.term, ev);
            // The child is read without evidence, so a true 非 adds nothing to the list: there is
            // no star or palace to show for something that fails.
            case Node::Kind::negate: return !this->node(node.kids[0], nullptr);
            case Node::Kind::all: {
                // If the first kid holds and the second fails, the first has already appended its
                // evidence. Cutting back to this length removes it and keeps what came from
                // outside this node.
                const std::size_t mark = ev ? ev->size() : 0;
                for (int kid : node.kids)
                    if (!this->node(kid, ev)) {
                        if (ev) ev->resize(mark);
                        return false;
                    }
                // A node without kids ends here as true, whereas 或 without kids is false.
                return true;
            }
            case Node::Kind::any: {
                bool any = false;
                for (int kid : node.kids) {
                    // With evidence every true alternative is shown; without, the first one settles it.
                    if (this->node(kid, ev)) {
                        any = true;
                        if (!ev) return true;
                    }
                }
                return any;
            }
        }
        return false;
    }

private:
    // ------------------------------------------------------------ reading the chart

    const core::YunxianLayer& layer(Layer l) const {
        switch (l) {
            case Layer::decade:
                // Thrown only when a term actually reads the decade. A 且 that fails on an earlier
                // kid still gets its answer.
                if (!layers_->decade) throw Error(std::string(QUERY_NO_DECADE));
                return *layers_->decade;
            case Layer::minor: return layers_->minor;
            case Layer::year: return layers_->year;
            case Layer::month: return layers_->month;
            case Layer::natal: break;
        }
        return layers_->year;  // not reached: the natal layer has no YunxianLayer
    }

    int ming(Layer l) {
        int& m = ming_[static_cast<std::size_t>(l)];
        // A layer's 命宫 stands on the layer's own branch; it is kept after the first read.
        if (m < 0) m = layer(l).branch;
        return m;
    }

    int branch_of(const PalaceRef& p) {
        switch (p.kind) {
            // Counts back from the layer's 命宫, as the constructor does: 命宫 on branch 1 and index 4
            // give -3, that is branch 9.
            case PalaceRef::Kind::named: return mod(ming(p.layer) - p.index, 12);
            case PalaceRef::Kind::body: return chart_.shen_index;
            case PalaceRef::Kind::branch: return p.index;
        }
        return 0;
    }

    // The first entry is the palace itself, or the single palace read for opposite and liuhe; the
    // 空 terms rely on that. For b = 10, sizheng gives 10, 2, 6 and 4.
    BranchSet scope_of(int b, Scope scope) const {
        switch (scope) {
            case Scope::self: return {{b, 0, 0, 0}, 1};
            case Scope::sanfang: return {{b, mod(b + 4, 12), mod(b + 8, 12), 0}, 3};
            case Scope::sizheng: return {{b, mod(b + 4, 12), mod(b + 8, 12), opposite_of(b)}, 4};
            case Scope::opposite: return {{opposite_of(b), 0, 0, 0}, 1};
            case Scope::liuhe: return {{liuhe_of(b), 0, 0, 0}, 1};
        }
        return {};
    }

    // Where the star carrying a layer's transformation stands (-1 when the
    // chart lacks it), and its name.
    int hua_branch(const Hua& h) {
        // A reference into the table, so assigning b below also stores the result for later terms.
        int& b = hua_branch_[static_cast<std::size_t>(h.layer)][static_cast<std::size_t>(h.kind)];
        if (b != -2) return b;
        b = -1;
        const auto k = static_cast<std::size_t>(h.kind);
        for (int x = 0; x < 12 && b < 0; ++x) {
            const core::Palace* p = at_[static_cast<std::size_t>(x)];
            if (!p) continue;
            for (const auto* list : {&p->major_stars, &p->minor_stars})
                for (const core::Star& s : *list) {
                    // A natal transformation is a mark on the star itself. A layer instead names
                    // the star that carries it, so the star's name is compared.
                    const bool carries = h.layer == Layer::natal ? same_name(s.sihua, core::SIHUA_ORDER[k])
                                                                 : same_name(s.name, layer(h.layer).sihua[k]);
                    if (carries) {
                        b = x;
                        hua_name_[static_cast<std::size_t>(h.layer)][k] = s.name;
                        break;
                    }
                }
        }
        return b;
    }
    std::string_view hua_name(const Hua& h) {
        // Called for its side effect: the search fills in the name returned below.
        hua_branch(h);
        return hua_name_[static_cast<std::size_t>(h.layer)][static_cast<std::size_t>(h.kind)];
    }

    const std::array<core::PalaceFlights, 12>& flights(Layer l) {
        auto& f = flights_[static_cast<std::size_t>(l)];
        // Worked out when the first 飞 or 自化 term reads this layer, then shared by later terms and,
        // through Answers, by later roots.
        if (!f) {
            if (l == Layer::natal) f = core::feixing(chart_);
            else f = core::feixing(chart_, core::StemOverride{layer(l).branch, layer(l).stem});
        }
        return *f;
    }
    const core::PalaceFlights& flights_at(Layer l, int branch) {
        const auto& all = flights(l);
        // Flights are indexed by natal palace order, even for a layer, and not by branch. With 命宫
        // on branch 1, branch 10 is 1 - 10 = -9, that is entry 3.
        return all[static_cast<std::size_t>(mod(chart_.ming_index - branch, 12))];
    }

    // The star of a slot seen from palace `b`: where it stands when it
    // counts there (itself, or borrowed from the opposite), else -1.
    int seen_at(int slot, int b) const {
        const auto s = static_cast<std::size_t>(slot);
        const int at = slot_branch_[s];
        if (at < 0) return -1;
        if (at == b) return at;
        // Borrowing needs a major star, a palace without any, and the star exactly opposite. The
        // result is the star's real place: seen from an empty branch 2, a star on 8 gives 8, not
        // 2.
        if (options_.borrow && q_.major[s] && major_count_[static_cast<std::size_t>(b)] == 0 && at == opposite_of(b))
            return at;
        return -1;
    }
    // Takes the first palace of the set that sees the star; callers only test whether the result
    // is negative.
    int seen_in(int slot, const BranchSet& set) const {
        for (int i = 0; i < set.n; ++i) {
            const int at = seen_at(slot, set.b[static_cast<std::size_t>(i)]);
            if (at >= 0) return at;
        }
        return -1;
    }

    bool has_helper(int b) const {
        const core::Palace* p = at_[static_cast<std::size_t>(b)];
        if (!p) return false;
        // Only minor stars of this kind count against 全空; those of other kinds may stand in the
        // palace.
        for (const core::Star& s : p->minor_stars)
            if (same_name(s.kind, "helper")) return true;
        return false;
    }

    // The index is also the bit position in Term::mask. Text that is not in the grade table gives
    // -1 and so matches no mask.
    int grade_index(std::string_view raw) const {
        for (std::size_t i = 0; i < core::stars::GRADES.size(); ++i)
            if (same_name(raw, core::stars::GRADES[i])) return static_cast<int>(i);
        return -1;
    }

    // ------------------------------------------------------------ terms

    void star_ev(Evidence* e, int slot) const {
        // Shows where the star really stands, so a borrowed star appears with the opposite branch.
        if (e)
            e->stars.push_back(
                {q_.stars[static_cast<std::size_t>(slot)], slot_branch_[static_cast<std::size_t>(slot)]});
    }
    static void palace_ev(Evidence* e, int b) {
        // A branch is listed once, even when a palace's flight lands on that same palace.
        if (e && std::find(e->palaces.begin(), e->palaces.end(), b) == e->palaces.end()) e->palaces.push_back(b);
    }
    static void set_ev(Evidence* e, const BranchSet& set) {
        for (int i = 0; i < set.n; ++i) palace_ev(e, set.b[static_cast<std::size_t>(i)]);
    }

    // One side of 夹. Both kinds of item must physically stand on b; borrowing plays no part here.
    bool flank_side(const FlankItem& f, int b, Evidence* e) {
        if (f.is_hua) {
            if (hua_branch(f.hua) != b) return false;
            if (e) e->stars.push_back({hua_name(f.hua), b});
            return true;
        }
        if (slot_branch_[static_cast<std::size_t>(f.star)] != b) return false;
        star_ev(e, f.star);
        return true;
    }

    bool term(int index, std::vector<Evidence>* ev) {
        const Term& t = q_.terms[static_cast<std::size_t>(index)];
        // Evidence is gathered here and joins the list only when the term holds. Terms on the
        // birth year or hour give an entry with no stars or palaces.
        Evidence local;
        Evidence* e = ev ? &local : nullptr;
        if (e) local.term = index;
        const bool ok = holds(t, e);
        if (ok && ev) ev->push_back(std::move(local));
        return ok;
    }

    bool holds(const Term& t, Evidence* e) {
        // Terms that do not start from t.palace are settled in this first switch. The rest fall
        // through to share the branch and scope worked out below.
        switch (t.op) {
            case Op::together: {
                const int b = slot_branch_[static_cast<std::size_t>(t.stars[0])];
                // Without this test, stars that are all missing would match each other at -1.
                if (b < 0) return false;
                for (int s : t.stars)
                    if (slot_branch_[static_cast<std::size_t>(s)] != b) return false;
                for (int s : t.stars) star_ev(e, s);
                palace_ev(e, b);
                return true;
            }
            case Op::year_stem: {
                // The first three bytes are the pillar's first character, its stem.
                const int g = core::gan_index(std::string_view(chart_.four_pillars.year).substr(0, 3));
                // An unknown stem is -1 and must be ruled out before the shift.
                return g >= 0 && (t.mask >> g & 1U);
            }
            case Op::year_branch: return (t.mask >> chart_.year_zhi_index & 1U) != 0;
            case Op::day_birth:
            case Op::night_birth: {
                // From byte 3 on stands the pillar's second character, its branch.
                const int h = core::zhi_index(std::string_view(chart_.four_pillars.hour).substr(3));
                const bool day = h >= 3 && h <= 8;  // 卯 to 申
                // Night is the remaining branches, 9 to 11 and 0 to 2. An unknown hour is neither
                // day nor night.
                return h >= 0 && day == (t.op == Op::day_birth);
            }
            case Op::star_hua: {
                const int b = hua_branch(t.hua);
                // hua_branch gives the one carrier found; the term holds only if that is the star
                // asked about.
                if (b < 0 || !same_name(hua_name(t.hua), q_.stars[static_cast<std::size_t>(t.stars[0])])) return false;
                star_ev(e, t.stars[0]);
                return true;
            }
            case Op::grade: {
                const auto slot = static_cast<std::size_t>(t.stars[0]);
                // The branch is tested first because slot_star_ has no value for a star that was
                // not found.
                if (slot_branch_[slot] < 0 || !slot_star_[slot]) return false;  // a moving star has no grade
                const core::Star* s = slot_star_[slot];
                const int g = grade_index(s->brightness);
                if (g < 0 || !(t.mask >> g & 1U)) return false;
                star_ev(e, t.stars[0]);
                return true;
            }
            case Op::star_in:
            case Op::star_on: {
                const int b = slot_branch_[static_cast<std::size_t>(t.stars[0])];
                if (b < 0) return false;
                // Both read the star's own place, without borrowing.
                if (t.op == Op::star_in ? b != branch_of(t.target) : !(t.mask >> b & 1U)) return false;
                star_ev(e, t.stars[0]);
                palace_ev(e, b);
                return true;
            }
            default: break;
        }
        const int p = branch_of(t.palace);
        const BranchSet set = scope_of(p, t.scope);
        switch (t.op) {
            case Op::has_all:
                // The stars may be spread over the palaces of the scope; they need not share one.
                for (int s : t.stars)
                    if (seen_in(s, set) < 0) return false;
                for (int s : t.stars) star_ev(e, s);
                set_ev(e, set);
                return true;
            case Op::has_one: {
                bool any = false;
                // Goes on after the first match so that the evidence names each listed star that
                // is there.
                for (int s : t.stars)
                    if (seen_in(s, set) >= 0) {
                        any = true;
                        star_ev(e, s);
                    }
                if (any) set_ev(e, set);
                return any;
            }
            case Op::has_none:
                // A star missing from the chart counts as not there. With borrowing, a major star
                // opposite an empty palace makes this fail.
                for (int s : t.stars)
                    if (seen_in(s, set) >= 0) return false;
                set_ev(e, set);
                return true;
            case Op::empty:
            case Op::all_empty: {
                const int b = set.b[0];
                if (major_count_[static_cast<std::size_t>(b)] != 0) return false;
                if (t.op == Op::all_empty && has_helper(b)) return false;
                palace_ev(e, b);
                return true;
            }
            case Op::on_branch:
                if (!(t.mask >> p & 1U)) return false;
                palace_ev(e, p);
                return true;
            case Op::palace_hua: {
                const int b = hua_branch(t.hua);
                // Unlike 有, only the palace holding the carrier goes into the evidence, not the
                // whole scope.
                if (b < 0 || !set.contains(b)) return false;
                if (e) e->stars.push_back({hua_name(t.hua), b});
                palace_ev(e, b);
                return true;
            }
            case Op::flank: {
                const int left = mod(p - 1, 12);
                const int right = mod(p + 1, 12);
                // The two items may stand either way round. For p = 0 the first turn wants them on
                // 11 and 1, the second on 1 and 11.
                for (int turn = 0; turn < 2; ++turn) {
                    const int a = turn == 0 ? left : right;
                    const int b = turn == 0 ? right : left;
                    // Checked without evidence first, so a failed side leaves none behind.
                    if (flank_side(t.flank[0], a, nullptr) && flank_side(t.flank[1], b, nullptr)) {
                        flank_side(t.flank[0], a, e);
                        flank_side(t.flank[1], b, e);
                        palace_ev(e, a);
                        palace_ev(e, b);
                        return true;
                    }
                }
                return false;
            }
            case Op::flies: {
                // The flight starts from palace p as this layer reads it; the target palace may
                // name a different layer.
                const core::Flight& f = flights_at(t.palace.layer, p).flies[static_cast<std::size_t>(t.hua.kind)];
                const int target = branch_of(t.target);
                if (f.branch < 0 || f.branch != target) return false;
                if (e) e->stars.push_back({f.star, f.branch});
                palace_ev(e, p);
                palace_ev(e, target);
                return true;
            }
            case Op::self_hua: {
                const core::PalaceFlights& f = flights_at(t.palace.layer, p);
                const auto k = static_cast<std::size_t>(t.hua.kind);
                if (!f.self[k]) return false;
                // The self flags and the flights share the same index, so the star's name comes
                // from the flight of that kind.
                if (e) e->stars.push_back({f.flies[k].star, p});
                palace_ev(e, p);
                return true;
            }
            default: return false;
        }
    }

    static constexpr std::size_t MAX_SLOTS = 66;

    const Query& q_;
    const core::Chart& chart_;
    const core::Yunxian* layers_;
    const Options& options_;
    // By branch, not in palace order; null where the chart gave no palace.
    std::array<const core::Palace*, 12> at_{};
    std::array<int, 12> major_count_{};
    // By slot: a branch from 0 to 11, or -1 for a star that stands nowhere.
    std::array<int, MAX_SLOTS> slot_branch_;
    std::array<const core::Star*, MAX_SLOTS> slot_star_;
    // Only the first q_.stars.size() entries of these are written and read.
    std::array<std::uint64_t, MAX_SLOTS> slot_key_;
    std::array<int, LAYER_COUNT> ming_{};
    std::array<std::array<int, 4>, LAYER_COUNT> hua_branch_{};
    std::array<std::array<std::string_view, 4>, LAYER_COUNT> hua_name_{};
    // One entry per layer, empty until flights() first needs it.
    std::array<std::optional<std::array<core::PalaceFlights, 12>>, LAYER_COUNT> flights_{};
};

bool evaluate(const Query& q, const core::Chart& chart, const core::Yunxian* layers, const Options& options,
              std::vector<Evidence>* evidence) {
    // A query without a root is answered before a Board is built, so it cannot raise the
    // missing-moment error.
    if (q.root < 0) return false;
    Board board(q, chart, layers, options);
    // Entries the caller already had in the list are kept whatever the answer.
    const std::size_t mark = evidence ? evidence->size() : 0;
    const bool match = board.node(q.root, evidence);
    if (!match && evidence) evidence->resize(mark);
    return match;
}

// A missing moment is raised here, at construction, and not at the first call of node.
Answers::Answers(const Query& q, const core::Chart& chart, const core::Yunxian* layers, const Options& options)
    : board_(std::make_unique<Board>(q, chart, layers, options)) {}

// Defined here because unique_ptr needs the complete Board to delete it, and the header only
// declares that class.
Answers::~Answers() = default;

// root must be a real node index. The -1 that stands for no root or no breaking condition has to
// be ruled out by the caller, as it is not tested here.
bool Answers::node(int root, std::vector<Evidence>* evidence) {
    const std::size_t mark = evidence ? evidence->size() : 0;
    const bool match = board_->node(root, evidence);
    if (!match && evidence) evidence->resize(mark);
    return match;
}

}  // namespace ziwei::app::query
