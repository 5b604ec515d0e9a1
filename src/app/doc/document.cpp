#include "app/doc/document.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/util/json.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/rules.hpp"
#include "core/sihua.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/groups.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// ------------------------------------------------------------ star entries

// A piece of fixed text in a slot of its own size, so that it is copied
// with one move of PIECE_BYTES whatever its length (the writer keeps that
// much room after its end).
constexpr std::size_t PIECE_BYTES = 64;
struct Piece {
    char text[PIECE_BYTES];
    std::uint8_t size = 0;  // 0: no piece (too long to hold)
};

// The engine's words of a kind with "" (none) before them.
template <std::size_t N, std::size_t... I>
constexpr std::array<std::string_view, N + 1> after_none(const std::array<std::string_view, N>& words,
                                                         std::index_sequence<I...>) {
    return {std::string_view(""), words[I]...};
}
template <std::size_t N>
constexpr std::array<std::string_view, N + 1> after_none(const std::array<std::string_view, N>& words) {
    return after_none(words, std::make_index_sequence<N>{});
}
constexpr std::array<std::string_view, 5> MARK_WORDS = after_none(core::SIHUA_ORDER);
constexpr std::array<std::string_view, 8> GRADE_WORDS = after_none(core::stars::GRADES);

// Most of a star entry is fixed once its name, mark, grade, display and kind
// are known, so an entry is made of two pieces built once:
//   {"name": "紫微", "sihua": "禄", "brightness": "   and   庙", "bright": "庙", "kind": "major"}
// A cast star's name is known by its slot in the engine's table of names
// (core::star_slot, a comparison of addresses); its mark, grade and kind by
// their bytes. A star the tables do not know (a chart built by hand) is
// written field by field instead.
class StarPieces {
public:
    static const StarPieces& get() {
        static const StarPieces pieces;
        return pieces;
    }

    // The two pieces of an entry, or false when the star is not one of the engine's.
    bool find(const core::Star& star, std::size_t display, const Piece*& head, const Piece*& tail) const {
        const int name = core::star_slot(star.name);
        const int mark = mark_index(star.sihua);
        const int grade = grade_index(star.brightness);
        const int kind = kind_index(star.kind);
        if ((name | mark | grade | kind) < 0 || display >= DISPLAYS.size()) return false;
        head = &heads_[static_cast<std::size_t>(name) * MARKS.size() + static_cast<std::size_t>(mark)];
        tail = &tails_[(display * GRADES.size() + static_cast<std::size_t>(grade)) * KINDS.size() +
                       static_cast<std::size_t>(kind)];
        return head->size && tail->size;
    }

    // Position of a display in the pieces.
    static std::size_t display_index(core::BrightnessDisplay display) { return static_cast<std::size_t>(display); }

private:
    // The engine's own words, after "" (no mark, no grade).
    static constexpr const std::array<std::string_view, 5>& MARKS = MARK_WORDS;
    static constexpr const std::array<std::string_view, 8>& GRADES = GRADE_WORDS;
    static constexpr const std::array<std::string_view, 3>& KINDS = core::stars::GROUP_NAMES;
    static constexpr auto& DISPLAYS = core::RuleTable<core::BrightnessDisplay>::choices;

    // A mark, grade or kind as one integer: its bytes, first byte lowest,
    // and its length plus one in the top byte, so texts of different lengths never
    // meet; 0 for a text longer than seven bytes. The same at compile time,
    // so the known texts are the labels of a switch.
    static constexpr std::uint64_t word_of(std::string_view text) {
        if (text.size() > 7) return 0;
        std::uint64_t k = static_cast<std::uint64_t>(text.size() + 1) << 56;
        for (std::size_t i = 0; i < text.size(); ++i)
            k |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        return k;
    }
    // word_of at run time: the lengths the engine's texts have (none, three,
    // five and six bytes) read in whole loads, any other byte by byte.
    static std::uint64_t key_of(std::string_view text) {
        if constexpr (std::endian::native != std::endian::little) return word_of(text);
        const char* p = text.data();
        std::uint64_t low = 0;
        switch (text.size()) {
            case 0: break;
            case 3: {
                std::uint16_t a;
                std::memcpy(&a, p, sizeof a);
                low = a | std::uint64_t{static_cast<unsigned char>(p[2])} << 16;
                break;
            }
            case 5: {
                std::uint32_t a;
                std::memcpy(&a, p, sizeof a);
                low = a | std::uint64_t{static_cast<unsigned char>(p[4])} << 32;
                break;
            }
            case 6: {
                std::uint32_t a;
                std::uint16_t b;
                std::memcpy(&a, p, sizeof a);
                std::memcpy(&b, p + sizeof a, sizeof b);
                low = a | std::uint64_t{b} << 32;
                break;
            }
            default: return word_of(text);
        }
        return low | static_cast<std::uint64_t>(text.size() + 1) << 56;
    }

    static int mark_index(std::string_view s) {
        switch (key_of(s)) {
            case word_of(MARKS[0]): return 0;
            case word_of(MARKS[1]): return 1;
            case word_of(MARKS[2]): return 2;
            case word_of(MARKS[3]): return 3;
            case word_of(MARKS[4]): return 4;
            default: return -1;
        }
    }
    static int grade_index(std::string_view s) {
        switch (key_of(s)) {
            case word_of(GRADES[0]): return 0;
            case word_of(GRADES[1]): return 1;
            case word_of(GRADES[2]): return 2;
            case word_of(GRADES[3]): return 3;
            case word_of(GRADES[4]): return 4;
            case word_of(GRADES[5]): return 5;
            case word_of(GRADES[6]): return 6;
            case word_of(GRADES[7]): return 7;
            default: return -1;
        }
    }
    static int kind_index(std::string_view s) {
        switch (key_of(s)) {
            case word_of(KINDS[0]): return 0;
            case word_of(KINDS[1]): return 1;
            case word_of(KINDS[2]): return 2;
            default: return -1;
        }
    }
    static_assert(MARKS.size() == 5 && GRADES.size() == 8 && KINDS.size() == 3, "a switch above lists them all");

    static std::string text(std::string_view s) {
        std::string out(json_string_bound(s.size()), '\0');
        out.resize(static_cast<std::size_t>(write_json_string(out.data(), s) - out.data()));
        return out;
    }

    static Piece piece(const std::string& text) {
        Piece p;
        if (text.size() >= PIECE_BYTES) return p;
        std::memcpy(p.text, text.data(), text.size());
        p.size = static_cast<std::uint8_t>(text.size());
        return p;
    }

    StarPieces() {
        for (int slot = 0; slot < core::star_slot_count(); ++slot)
            for (auto mark : MARKS) {
                std::string head = "{\"name\": " + text(core::star_slot_name(slot)) + ", \"sihua\": " + text(mark) +
                                   ", \"brightness\": \"";
                heads_.push_back(piece(head));
            }
        for (std::size_t d = 0; d < DISPLAYS.size(); ++d)
            for (auto grade : GRADES)
                for (auto kind : KINDS) {
                    const auto display = static_cast<core::BrightnessDisplay>(d);
                    std::string grade_text = text(grade);
                    grade_text.erase(0, 1);  // the head ends with the opening quote
                    tails_.push_back(piece(grade_text + ", \"bright\": " +
                                           text(core::stars::display_of(grade, display)) + ", \"kind\": " +
                                           text(kind) + "}"));
                }
    }

    std::vector<Piece> heads_;  // slot x mark
    std::vector<Piece> tails_;  // display x grade x kind
};

// The branches, stems and palace names of the engine (core/constants.hpp),
// each as a piece of its own bytes. A text is known for one of them by its
// address: a view of the constant itself, never of a copy, whose bytes
// could be anything.
class Constants {
public:
    static const Constants& get() {
        static const Constants constants;
        return constants;
    }
    const Piece* branch(std::string_view text) const { return find(text, core::DI_ZHI, branches_); }
    const Piece* stem(std::string_view text) const { return find(text, core::TIAN_GAN, stems_); }
    const Piece* palace(std::string_view text) const { return find(text, core::PALACE_NAMES, palaces_); }

private:
    template <std::size_t N>
    static const Piece* find(std::string_view text, const std::array<std::string_view, N>& table,
                             const std::array<Piece, N>& pieces) {
        for (std::size_t i = 0; i < N; ++i)
            if (table[i].data() == text.data() && table[i].size() == text.size())
                return pieces[i].size ? &pieces[i] : nullptr;
        return nullptr;
    }
    // A constant that needs an escape (none does) gets no piece.
    template <std::size_t N>
    static std::array<Piece, N> pieces_of(const std::array<std::string_view, N>& table) {
        std::array<Piece, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            char quoted[PIECE_BYTES * 6 + 2];
            if (table[i].size() >= PIECE_BYTES ||
                static_cast<std::size_t>(write_json_string(quoted, table[i]) - quoted) != table[i].size() + 2 ||
                std::memcmp(quoted + 1, table[i].data(), table[i].size()) != 0)
                continue;
            std::memcpy(out[i].text, table[i].data(), table[i].size());
            out[i].size = static_cast<std::uint8_t>(table[i].size());
        }
        return out;
    }
    Constants()
        : branches_(pieces_of(core::DI_ZHI)), stems_(pieces_of(core::TIAN_GAN)), palaces_(pieces_of(core::PALACE_NAMES)) {}

    std::array<Piece, 12> branches_;
    std::array<Piece, 10> stems_;
    std::array<Piece, 12> palaces_;
};

// ------------------------------------------------------------ the writer

// Writes into a buffer sized up front for the whole document: the fixed
// texts fit in FIXED_BOUND, and every text taken from the chart or the
// request is counted by its own bound (see text_bound).
class DocumentBuffer {
public:
    // The buffer is the thread's own and kept between documents: a fresh
    // one would be cleared or paged in anew for every chart.
    explicit DocumentBuffer(std::size_t bound) {
        thread_local std::unique_ptr<char[]> storage;
        thread_local std::size_t capacity = 0;
        if (capacity < bound) {
            storage.reset(new char[bound]);
            capacity = bound;
        }
        start_ = d_ = storage.get();
    }

    template <std::size_t N>
    void lit(const char (&text)[N]) {
        std::memcpy(d_, text, N - 1);
        d_ += N - 1;
    }
    void raw(std::string_view text) {
        std::memcpy(d_, text.data(), text.size());
        d_ += text.size();
    }
    // A piece in one move of its whole slot; only its own bytes count.
    void piece(const Piece& p) {
        std::memcpy(d_, p.text, PIECE_BYTES);
        d_ += p.size;
    }
    void str(std::string_view text) { d_ = write_json_string(d_, text); }
    void num(long long n) { d_ = std::to_chars(d_, d_ + JSON_NUMBER_BOUND, n).ptr; }
    void num(double v) { d_ = write_json_double(d_, v); }
    void boolean(bool b) {
        if (b) lit("true");
        else lit("false");
    }
    void int_or_null(const std::optional<int>& v) {
        if (v) num(static_cast<long long>(*v));
        else lit("null");
    }
    void branch_or_null(const std::optional<int>& index) {
        if (!index || *index < 0 || *index > 11) lit("null");
        else str(core::DI_ZHI[static_cast<std::size_t>(*index)]);
    }
    std::string_view view() const { return std::string_view(start_, static_cast<std::size_t>(d_ - start_)); }
    std::string take() const { return std::string(view()); }

private:
    char* start_;
    char* d_;
};

// Room for the member names, punctuation and numbers of a chart's twelve
// palaces and up to 150 stars; a document is about 9 KB in all.
constexpr std::size_t FIXED_BOUND = 32 * 1024;

void put_star(DocumentBuffer& w, const core::Star& star, std::size_t display_index, core::BrightnessDisplay display) {
    const Piece* head = nullptr;
    const Piece* tail = nullptr;
    if (StarPieces::get().find(star, display_index, head, tail)) {
        w.piece(*head);
        w.piece(*tail);
        return;
    }
    w.lit("{\"name\": ");
    w.str(star.name);
    w.lit(", \"sihua\": ");
    w.str(star.sihua);
    w.lit(", \"brightness\": ");
    w.str(star.brightness);
    w.lit(", \"bright\": ");
    w.str(core::stars::display_of(star.brightness, display));
    w.lit(", \"kind\": ");
    w.str(star.kind);
    w.lit("}");
}

void put_stars(DocumentBuffer& w, const std::vector<core::Star>& stars, std::size_t display_index,
               core::BrightnessDisplay display) {
    w.lit("[");
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (i) w.lit(", ");
        put_star(w, stars[i], display_index, display);
    }
    w.lit("]");
}

// Room for every text of the document that comes from the chart or the
// request, each written at its longest (escaped or repaired).
std::size_t text_bound(const core::Chart& chart, const ChartRequest* req) {
    using core::rule_text;
    const core::BirthInput& in = chart.input;
    std::size_t n = in.name.size() + in.gender.size() + in.city.size() + rule_text(in.config.midnight_rule).size() +
                    rule_text(in.config.leap_month_rule).size() + rule_text(in.config.brightness_display).size() +
                    chart.daxian_direction.size() + chart.four_pillars.year.size() + chart.four_pillars.month.size() +
                    chart.four_pillars.day.size() + 2 * chart.four_pillars.hour.size();  // hour_zhi repeats part
    if (req) n += req->input_calendar.size() + req->input_date.size();
    if (req && req->zone) n += req->zone->name.size();
    if (req) n += req->shichen.size();
    // The rules' values.
    if (req && req->rules_named)
        n += rule_text(in.config.year_boundary).size() + rule_text(in.config.solar_date).size() + req->sihua.size();
    std::size_t stars = 0;
    for (const auto& p : chart.palaces) {
        // The branch also stands in ming_branch and shen_branch for two of them.
        n += 4 * p.branch.size() + 2 * p.stem.size() + p.name.size();
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const auto& s : *list) {
                n += s.name.size() + s.sihua.size() + 2 * s.brightness.size() + s.kind.size();
                ++stars;
            }
    }
    if (chart.palaces.size() > 12 || stars > 150) n += 200 * (chart.palaces.size() + stars);
    return 6 * n + 64 * (chart.palaces.size() + stars) + 1024;
}

// The birth place's zone, only for a request that named one: the zone, the
// clock's offset in minutes with daylight saving, whether that was in force,
// and, only when the clock time occurs twice, that the earlier was taken.
void put_zone(DocumentBuffer& w, const ZoneClock& zone) {
    w.lit(", \"tz\": ");
    w.str(zone.name);
    w.lit(", \"utc_offset\": ");
    w.num(static_cast<long long>(std::chrono::round<std::chrono::minutes>(zone.utc_offset).count()));
    w.lit(", \"dst\": ");
    w.boolean(zone.dst);
    if (zone.ambiguous) w.lit(", \"tz_ambiguous\": true");
}

void put_document(DocumentBuffer& w, const core::Chart& chart, const ChartRequest* req) {
    const core::BirthInput& input = chart.input;
    const core::BrightnessDisplay display = input.config.brightness_display;
    const core::LunarInfo& lunar = chart.lunar;
    const core::FourPillars& fp = chart.four_pillars;

    w.lit("{\"meta\": {\"name\": ");
    w.str(input.name);
    w.lit(", \"gender\": ");
    w.str(input.gender);
    w.lit(", \"solar_input\": ");
    w.str(core::format_minutes(input.solar_datetime));
    w.lit(", \"birth_year\": ");
    w.num(static_cast<long long>(static_cast<int>(core::date_of(input.solar_datetime).year())));
    w.lit(", \"solar_time\": ");
    w.str(core::format_minutes(chart.solar_time));
    w.lit(", \"hour_zhi\": ");
    w.str(fp.hour_zhi());
    w.lit(", \"zi_kind\": ");
    w.str(core::zi_shi_kind(core::fractional_hour(chart.solar_time)));
    w.lit(", \"lunar_month_used\": ");
    w.num(static_cast<long long>(chart.lunar_month_used));
    w.lit(", \"lunar_month_note\": ");
    w.str(chart.lunar_month_note());
    w.lit(", \"midnight_rule\": ");
    w.str(core::rule_text(input.config.midnight_rule));
    w.lit(", \"leap_month_rule\": ");
    w.str(core::rule_text(input.config.leap_month_rule));
    w.lit(", \"longitude\": ");
    w.num(input.longitude);
    w.lit(", \"city\": ");
    w.str(input.city);
    w.lit(", \"lunar\": {\"year\": ");
    w.num(static_cast<long long>(lunar.year));
    w.lit(", \"month\": ");
    w.num(static_cast<long long>(lunar.month));
    w.lit(", \"day\": ");
    w.num(static_cast<long long>(lunar.day));
    w.lit(", \"is_leap_month\": ");
    w.boolean(lunar.is_leap_month);
    w.lit("}, \"four_pillars\": {\"year\": ");
    w.str(fp.year);
    w.lit(", \"month\": ");
    w.str(fp.month);
    w.lit(", \"day\": ");
    w.str(fp.day);
    w.lit(", \"hour\": ");
    w.str(fp.hour);
    w.lit("}, \"ju\": ");
    w.num(static_cast<long long>(chart.ju));
    w.lit(", \"daxian_direction\": ");
    w.str(chart.daxian_direction);
    w.lit(", \"daxian_start_age\": ");
    w.int_or_null(chart.daxian_start_age);
    w.lit(", \"birth_year_zhi\": ");
    w.branch_or_null(chart.year_zhi_index);
    w.lit(", \"birth_year_zhi_index\": ");
    w.num(static_cast<long long>(chart.year_zhi_index));
    w.lit(", \"xiaoxian_start_branch\": ");
    w.branch_or_null(chart.xiaoxian_start_index);
    w.lit(", \"ming_branch\": ");
    w.str(chart.palaces.empty() ? std::string_view{} : chart.palaces.front().branch);
    w.lit(", \"shen_branch\": ");
    w.str(chart.shen_branch());
    w.lit(", \"ziwei_branch\": ");
    w.branch_or_null(chart.ziwei_index);
    w.lit(", \"tianfu_branch\": ");
    w.branch_or_null(chart.tianfu_index);
    w.lit(", \"brightness_school\": ");
    w.str(core::rule_text(display));
    w.lit(", \"brightness_school_label\": ");
    w.str(core::rule_words(display));
    if (req) {
        w.lit(", \"input_calendar\": ");
        w.str(req->input_calendar);
        w.lit(", \"input_date\": ");
        w.str(req->input_date);
        w.lit(", \"input_leap\": ");
        w.boolean(req->input_leap);
        if (req->zone) put_zone(w, *req->zone);
        // A birth known by its double hour: solar_input and solar_time are
        // then both the middle of that hour, cast without correction.
        if (!req->shichen.empty()) {
            w.lit(", \"shichen\": ");
            w.str(req->shichen);
        }
        // The casting rules, only for a request that named one: with
        // midnight_rule and leap_month_rule above, all five.
        if (req->rules_named) {
            w.lit(", \"year_boundary\": ");
            w.str(core::rule_text(input.config.year_boundary));
            w.lit(", \"sihua\": ");
            w.str(req->sihua);
            w.lit(", \"solar_date\": ");
            w.str(core::rule_text(input.config.solar_date));
        }
    }
    w.lit("}, \"palaces\": [");
    const std::size_t display_index = StarPieces::display_index(display);
    for (std::size_t i = 0; i < chart.palaces.size(); ++i) {
        const core::Palace& p = chart.palaces[i];
        if (i) w.lit(", ");
        w.lit("{\"index\": ");
        w.num(static_cast<long long>(p.index));
        // A cast palace's texts are the engine's constants, which need no
        // escape; any other text is written as every text is.
        const Piece* branch = Constants::get().branch(p.branch);
        const Piece* stem = Constants::get().stem(p.stem);
        const Piece* name = Constants::get().palace(p.name);
        if (branch && stem && name) {
            w.lit(", \"branch\": \"");
            w.piece(*branch);
            w.lit("\", \"stem\": \"");
            w.piece(*stem);
            w.lit("\", \"ganzhi\": \"");
            w.piece(*stem);
            w.piece(*branch);
            w.lit("\", \"name\": \"");
            w.piece(*name);
            w.lit("\"");
        } else {
            w.lit(", \"branch\": ");
            w.str(p.branch);
            w.lit(", \"stem\": ");
            w.str(p.stem);
            w.lit(", \"ganzhi\": ");
            w.str(p.ganzhi());
            w.lit(", \"name\": ");
            w.str(p.name);
        }
        w.lit(", \"is_body_palace\": ");
        w.boolean(p.is_body_palace);
        w.lit(", \"is_ming\": ");
        w.boolean(p.index == 0);
        w.lit(", \"daxian\": {\"seq\": ");
        w.int_or_null(p.daxian_seq);
        w.lit(", \"start_age\": ");
        w.int_or_null(p.daxian_start);
        w.lit(", \"end_age\": ");
        w.int_or_null(p.daxian_end);
        w.lit("}, \"major_stars\": ");
        put_stars(w, p.major_stars, display_index, display);
        w.lit(", \"minor_stars\": ");
        put_stars(w, p.minor_stars, display_index, display);
        w.lit("}");
    }
    w.lit("]}");
}

}  // namespace

std::string document_text(const core::Chart& chart, const ChartRequest* req) {
    DocumentBuffer w(FIXED_BOUND + text_bound(chart, req));
    put_document(w, chart, req);
    return w.take();
}

std::string document_text_from_params(const ParamMap& params) {
    ChartRequest req = read_chart_params(params);
    return document_text(core::build_chart(req.input), &req);
}

void write_document_from_params(const ParamMap& params, const std::function<void(std::string_view)>& sink) {
    write_document_from_params(ChartParams(params), sink);
}

void write_document_from_params(const ChartParams& params, const std::function<void(std::string_view)>& sink) {
    const ChartRequest req = read_chart_params(params);
    // The thread's chart is cast into anew: its palaces and star lists are
    // allocated once, not for every chart.
    thread_local core::Chart chart;
    core::build_chart(req.input, chart);
    DocumentBuffer w(FIXED_BOUND + text_bound(chart, &req));
    put_document(w, chart, &req);
    sink(w.view());
}

Json build_from_params(const ParamMap& params) { return Json::parse(document_text_from_params(params)); }

}  // namespace ziwei::app
