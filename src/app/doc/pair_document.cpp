/*
 * Casts two charts from one set of request parameters, compares them, and writes the comparison as
 * a JSON object or as plain text. The parameters are split by prefix into one set for each person,
 * both are read and cast, and the pair is then worked out over a range of years; cast_pair holds
 * that order and both outputs from parameters start there. The `text` members of the JSON and the
 * lines of the plain text come from the same line builders, so their wording agrees. Throughout, a
 * person is 0 or 1 and `1 - who` is the other; the same number picks the label, prefix, chart and
 * side.
 */
#include "app/doc/pair_document.hpp"

#include <string>

#include "app/doc/layer_document.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
using core::Chart;
using core::Flight;
using core::Pairing;

std::string str(std::string_view v) { return std::string(v); }
std::string zhi(int b) { return str(core::DI_ZHI[static_cast<std::size_t>(b)]); }
std::string palace_name(int p) { return str(core::PALACE_NAMES[static_cast<std::size_t>(p)]); }
std::string label(int who) { return str(PAIR_LABELS[who]); }
// A negative index means there is no such place. It has to be caught before the name tables, which
// would be read out of bounds, and it reaches the reply as null.
Json branch_or_null(int b) { return b < 0 ? Json(nullptr) : Json(zhi(b)); }
Json palace_or_null(int p) { return p < 0 ? Json(nullptr) : Json(palace_name(p)); }

// The key palaces a flight lands in, as the marks name them.
std::vector<std::string> landing_names(std::uint8_t marks) {
    // The marks are bits, so one flight can give several names, such as 命宫 and 身宫 when both bits
    // are set, and an empty list when none is.
    std::vector<std::string> out;
    if (marks & core::LANDS_MING) out.emplace_back("命宫");
    if (marks & core::LANDS_FUQI) out.emplace_back("夫妻");
    if (marks & core::LANDS_SHEN) out.emplace_back("身宫");
    return out;
}

// ------------------------------------------------------------ the lines

// "甲之命宫（辰） 乙之命宫：太阴权 文昌 …"
std::string overlay_line(int who, const Chart& other, int palace, int other_palace, int branch) {
    // `palace` and `branch` belong to `who`, `other_palace` to the other chart; the stars listed
    // are the other person's.
    std::string line = label(who) + "之" + palace_name(palace) + "（" + zhi(branch) + "） " + label(1 - who) + "之" +
                       palace_name(other_palace) + "：";
    const core::Palace& p = other.palaces[static_cast<std::size_t>(other_palace)];
    bool any = false;
    for (const auto* list : {&p.major_stars, &p.minor_stars})
        for (const core::Star& s : *list) {
            // The star's transformation follows its name with no space, as in "太阴权"; a star with
            // an empty one shows its name alone.
            line += (any ? " " : "") + str(s.name) + str(s.sihua);
            any = true;
        }
    if (!any) line += "无星";
    return line;
}

// "甲之夫妻（戊）化忌 天机 入 乙之财帛", "… 入 乙之官禄（身宫）", "… 不在乙盘".
std::string flight_line(int who, const core::PalaceFlights& f, int k, std::uint8_t marks) {
    // `k` counts the transformations in SIHUA_ORDER, from 0 for 禄 to 3 for 忌, and picks the entry
    // of `flies` to match.
    const Flight& fl = f.flies[static_cast<std::size_t>(k)];
    std::string line = label(who) + "之" + palace_name(f.palace) + "（" + str(core::TIAN_GAN[f.stem]) + "）化" +
                       str(core::SIHUA_ORDER[k]) + " " + str(fl.star);
    // A negative branch means the other chart does not hold the star. The line ends here, before
    // the palace number is used as an index.
    if (fl.branch < 0) return line + " 不在" + label(1 - who) + "盘";
    line += " 入 " + label(1 - who) + "之" + palace_name(fl.palace);
    // 身宫 is not one of the twelve palace names but falls on one of them, so it needs its own
    // words; landing in 命宫 or 夫妻 already shows in the palace name.
    if (marks & core::LANDS_SHEN) line += "（身宫）";
    return line;
}

// "甲盘之疾厄（亥）：甲生年化忌 天同 与 乙生年化忌 天机 同宫"
std::string both_ji_line(const Pairing& p, const core::PairMeeting& m) {
    // `birth` is indexed first by the chart the star is looked for in, then by transformation, 3
    // being 忌. Both stars are taken for the same chart, m.chart, the one where the two meet.
    return label(m.chart) + "盘之" + palace_name(m.palace) + "（" + zhi(m.branch) + "）：" + label(0) + "生年化忌 " +
           str(p.side[0].birth[m.chart][3].star) + " 与 " + label(1) + "生年化忌 " +
           str(p.side[1].birth[m.chart][3].star) + " 同宫";
}

// "乙盘之官禄（申）：甲生年化禄 太阳 遇 乙生年化忌 天同"
std::string lu_ji_line(const Pairing& p, const core::PairMeeting& m) {
    // m.lu is the person whose 化禄 (index 0) takes part; the 化忌 (index 3) is the other's. With m.lu
    // at 0, 甲's 禄 meets 乙's 忌, in whichever chart m.chart says.
    return label(m.chart) + "盘之" + palace_name(m.palace) + "（" + zhi(m.branch) + "）：" + label(m.lu) + "生年化禄 " +
           str(p.side[m.lu].birth[m.chart][0].star) + " 遇 " + label(1 - m.lu) + "生年化忌 " +
           str(p.side[1 - m.lu].birth[m.chart][3].star);
}

// "甲 虚岁38 流年命宫落田宅 禄 太阴→子女 权 天同→疾厄 科 天机→兄弟 忌 巨门→兄弟"
std::string year_side_text(int who, const std::optional<core::PairYearSide>& s) {
    // A side is absent for a year before that person's birth; the JSON gives null for it in
    // year_side_dict.
    if (!s) return label(who) + " 未出生";
    std::string text = label(who) + " 虚岁" + std::to_string(s->age) + " 流年命宫落" + palace_name(s->palace);
    for (int k = 0; k < 4; ++k) {
        const Flight& f = s->flies[static_cast<std::size_t>(k)];
        text += " " + str(core::SIHUA_ORDER[k]) + " " + str(f.star) + "→" +
                (f.palace < 0 ? "无" : palace_name(f.palace));
    }
    return text;
}

// "2027 丁未 流年命宫在未  甲 …  乙 …  两人流年命宫同受化忌"
std::string year_line(const core::PairYear& y) {
    // The two closing notes are tested separately, so a year may carry both, one or neither.
    std::string line = std::to_string(y.year) + " " + core::JIA_ZI[static_cast<std::size_t>(y.ganzhi)] + " 流年命宫在" +
                       zhi(y.branch) + "  " + year_side_text(0, y.side[0]) + "  " + year_side_text(1, y.side[1]);
    if (y.both_ji) line += "  两人流年命宫同受化忌";
    if (y.both_lu) line += "  两人流年命宫同受化禄";
    return line;
}

// "甲：张三 女 庚午 壬午 庚子 戊寅 命宫辰 身宫申"
std::string person_line(int who, const Chart& c) {
    const std::string name = c.input.name.empty() ? "未命名" : c.input.name;
    return label(who) + "：" + name + " " + (c.input.gender == "male" ? "男" : "女") + " " + c.four_pillars.str() +
           " 命宫" + zhi(c.ming_index) + " 身宫" + zhi(c.shen_index);
}

// ------------------------------------------------------------ the object

Json person_dict(int who, const Chart& c) {
    return Json{{"label", label(who)},
                {"name", c.input.name},
                {"gender", c.input.gender == "male" ? "male" : "female"},
                {"pillars", c.four_pillars.str()},
                {"ming", zhi(c.ming_index)},
                {"shen", zhi(c.shen_index)},
                {"text", person_line(who, c)}};
}

Json overlay_dict(int who, const Chart& self, const Chart& other, const core::PairSide& side) {
    Json out = Json::array();
    for (const core::Palace& p : self.palaces) {
        // `overlay` maps a palace number of this chart to the number of the other chart's palace
        // on the same branch. Only the major and minor stars of that palace are listed, as in
        // overlay_line.
        const int o = side.overlay[static_cast<std::size_t>(p.index)];
        const core::Palace& there = other.palaces[static_cast<std::size_t>(o)];
        Json stars = Json::array();
        for (const auto* list : {&there.major_stars, &there.minor_stars})
            for (const core::Star& s : *list)
                stars.push_back(Json{{"name", str(s.name)}, {"sihua", str(s.sihua)}, {"kind", str(s.kind)}});
        const int branch = core::zhi_index(p.branch);
        out.push_back(Json{{"palace", str(p.name)},
                           {"branch", str(p.branch)},
                           {"other_palace", palace_name(o)},
                           {"stars", std::move(stars)},
                           {"text", overlay_line(who, other, p.index, o, branch)}});
    }
    return out;
}

Json across_dict(int who, const core::PairSide& side) {
    Json out = Json::array();
    for (const core::PalaceFlights& f : side.across) {
        Json flies = Json::array();
        for (int k = 0; k < 4; ++k) {
            const Flight& fl = f.flies[static_cast<std::size_t>(k)];
            // Marks are found by the flight's own palace number, not by its place in the loop, so
            // they stay right whatever order `across` has.
            const std::uint8_t marks = side.marks[static_cast<std::size_t>(f.palace)][static_cast<std::size_t>(k)];
            flies.push_back(Json{{"mark", str(core::SIHUA_ORDER[k])},
                                 {"star", str(fl.star)},
                                 {"branch", branch_or_null(fl.branch)},
                                 {"palace", palace_or_null(fl.palace)},
                                 {"lands", landing_names(marks)},
                                 {"text", flight_line(who, f, k, marks)}});
        }
        out.push_back(Json{{"palace", palace_name(f.palace)},
                           {"branch", zhi(f.branch)},
                           {"stem", str(core::TIAN_GAN[f.stem])},
                           {"flies", std::move(flies)}});
    }
    return out;
}

// The members both kinds of meeting share. Callers add their own afterwards, and since
// ordered_json keeps insertion order, these come first in the reply.
Json meeting_head(const core::PairMeeting& m) {
    return Json{{"chart", str(PAIR_PREFIXES[m.chart])}, {"branch", zhi(m.branch)}, {"palace", palace_name(m.palace)}};
}

Json year_side_dict(const std::optional<core::PairYearSide>& s) {
    if (!s) return nullptr;
    Json sihua = Json::array();
    for (int k = 0; k < 4; ++k) {
        const Flight& f = s->flies[static_cast<std::size_t>(k)];
        sihua.push_back(Json{{"mark", str(core::SIHUA_ORDER[k])},
                             {"star", str(f.star)},
                             {"branch", branch_or_null(f.branch)},
                             {"palace", palace_or_null(f.palace)}});
    }
    return Json{{"age", s->age},
                {"palace", palace_name(s->palace)},
                {"sihua", std::move(sihua)},
                {"ji_in_ming", s->ji_in_ming},
                {"lu_in_ming", s->lu_in_ming}};
}

// `name` is the parameter's key and `what` its words for the user: from=0 gives "起始年份（from）不正确：0".
// Limiting the year to 1–9999 also makes the cast to int lossless.
int read_year(const ParamMap& params, const char* name, const char* what) {
    const std::string text = pick(params, name);
    const auto year = read_integer(text, OutOfRange::fail);
    if (!year || *year < 1 || *year > 9999) throw Error(std::string(what) + "（" + name + "）不正确：" + text);
    return static_cast<int>(*year);
}

}  // namespace

// The first person is read and cast before the second, and both before the years, so when several
// parameters are bad the error is about the earliest of these. The pairing is written into `c`
// last, since it needs both charts and the settled range.
PairCast cast_pair(const ParamMap& params) {
    PairCast c;
    c.a = core::build_chart(read_person(person_params(params, PAIR_PREFIXES[0]), 0).input);
    c.b = core::build_chart(read_person(person_params(params, PAIR_PREFIXES[1]), 1).input);
    c.range = read_year_range(params);
    core::pair_charts(c.a, c.b, c.range.from, c.range.to, c.pairing);
    return c;
}

ParamMap person_params(const ParamMap& params, std::string_view prefix) {
    ParamMap out;
    // With prefix "a", "a.x" is kept as "x". "a." is dropped because nothing follows the dot, and
    // "ab.x" because its second character is not a dot.
    for (const auto& [key, values] : params)
        if (key.size() > prefix.size() + 1 && key.starts_with(prefix) && key[prefix.size()] == '.')
            out.emplace(key.substr(prefix.size() + 1), values);
    return out;
}

// An Error from the chart reader is thrown again with the person's label in front and field names
// put in the request's form: for prefix "a", "（x）" becomes "（a.x）". Exceptions of other types pass
// through unchanged.
ChartRequest read_person(const ParamMap& person, int who) {
    try {
        return read_chart_params(person);
    } catch (const Error& e) {
        // The reader names its fields as the chart route takes them; here
        // each is the person's own.
        std::string message = e.what();
        // Only names this person gave are looked for, so a message about an absent field keeps the
        // bare name. The search goes on after the inserted text, so a replacement is not scanned
        // again.
        for (const auto& entry : person) {
            const std::string bare = "（" + entry.first + "）";
            const std::string named = "（" + str(PAIR_PREFIXES[who]) + "." + entry.first + "）";
            for (std::size_t at = message.find(bare); at != std::string::npos;
                 at = message.find(bare, at + named.size()))
                message.replace(at, bare.size(), named);
        }
        throw Error(label(who) + "：" + message);
    }
}

YearRange read_year_range(const ParamMap& params) {
    const bool has_from = !pick(params, "from").empty();
    const bool has_to = !pick(params, "to").empty();
    YearRange r;
    if (has_from) r.from = read_year(params, "from", "起始年份");
    if (has_to) r.to = read_year(params, "to", "结束年份");
    // The empty map makes read_at_param give today's date, so an `at` in the request has no effect
    // on the range.
    if (!has_from && !has_to) r.from = static_cast<int>(read_at_param(ParamMap{}).year());
    // A missing end is set so that the range spans ten years, cut at 1 and 9999: to=2027 alone
    // gives 2018–2027, to=5 gives 1–5, and from=9995 gives 9995–9999. `from` must be settled
    // before the next line, which counts on from it.
    if (!has_from) r.from = has_to ? std::max(1, r.to - 9) : r.from;
    if (!has_to) r.to = std::min(9999, r.from + 9);
    // Can fail only when both ends were given, since a derived end never passes the other.
    if (r.from > r.to) throw Error("起始年份（from）不能晚于结束年份（to）");
    // Both ends count, so 2020 to 2029 is ten years.
    if (r.to - r.from + 1 > MAX_PAIR_YEARS) throw Error("年份范围最多 " + std::to_string(MAX_PAIR_YEARS) + " 年");
    return r;
}

// `a` and `b` must be in the order the pairing was made with, because p.side is read by the same
// index. `range` is only echoed; the years listed come from p.years, so the two agree only if the
// caller passes the range used for the pairing.
Json pair_to_dict(const Chart& a, const Chart& b, const Pairing& p, YearRange range) {
    const Chart* charts[2] = {&a, &b};
    Json out;
    out["a"] = person_dict(0, a);
    out["b"] = person_dict(1, b);
    out["from"] = range.from;
    out["to"] = range.to;
    // These start as null and turn into objects at the first key assigned in the loop.
    Json overlay;
    Json across;
    for (int who = 0; who < 2; ++who) {
        const std::string key = str(PAIR_PREFIXES[who]);
        overlay[key] = overlay_dict(who, *charts[who], *charts[1 - who], p.side[who]);
        across[key] = across_dict(who, p.side[who]);
    }
    out["overlay"] = std::move(overlay);
    out["across"] = std::move(across);
    // Made an array at once, so that no meetings gives [] and not null; lu_ji and years do the
    // same.
    Json both_ji = Json::array();
    for (const core::PairMeeting& m : p.mutual.both_ji) {
        Json item = meeting_head(m);
        item["a"] = str(p.side[0].birth[m.chart][3].star);
        item["b"] = str(p.side[1].birth[m.chart][3].star);
        item["text"] = both_ji_line(p, m);
        both_ji.push_back(std::move(item));
    }
    Json lu_ji = Json::array();
    for (const core::PairMeeting& m : p.mutual.lu_ji) {
        Json item = meeting_head(m);
        item["lu"] = str(PAIR_PREFIXES[m.lu]);
        item["lu_star"] = str(p.side[m.lu].birth[m.chart][0].star);
        item["ji_star"] = str(p.side[1 - m.lu].birth[m.chart][3].star);
        item["text"] = lu_ji_line(p, m);
        lu_ji.push_back(std::move(item));
    }
    out["mutual"] = Json{{"both_ji", std::move(both_ji)}, {"lu_ji", std::move(lu_ji)}};
    Json years = Json::array();
    for (const core::PairYear& y : p.years)
        years.push_back(Json{{"year", y.year},
                             {"ganzhi", core::JIA_ZI[static_cast<std::size_t>(y.ganzhi)]},
                             {"branch", zhi(y.branch)},
                             {"stem", str(core::TIAN_GAN[y.stem])},
                             {"a", year_side_dict(y.side[0])},
                             {"b", year_side_dict(y.side[1])},
                             {"both_ji", y.both_ji},
                             {"both_lu", y.both_lu},
                             {"text", year_line(y)}});
    out["years"] = std::move(years);
    return out;
}

// Takes the same arguments as pair_to_dict, with the same need for matching order and range.
// Sections follow the order of the JSON: people, overlay, flights, meetings, years.
std::string pair_text(const Chart& a, const Chart& b, const Pairing& p, YearRange range) {
    const Chart* charts[2] = {&a, &b};
    std::string out = "合盘\n" + person_line(0, a) + "\n" + person_line(1, b) + "\n";
    out += "\n叠盘（对方同一地支宫中之星）\n";
    for (int who = 0; who < 2; ++who)
        for (const core::Palace& pal : charts[who]->palaces) {
            const int o = p.side[who].overlay[static_cast<std::size_t>(pal.index)];
            out += overlay_line(who, *charts[1 - who], pal.index, o, core::zhi_index(pal.branch)) + "\n";
        }
    out += "\n四化互飞\n";
    for (int who = 0; who < 2; ++who)
        for (const core::PalaceFlights& f : p.side[who].across)
            for (int k = 0; k < 4; ++k)
                out += flight_line(who, f, k,
                                   p.side[who].marks[static_cast<std::size_t>(f.palace)][static_cast<std::size_t>(k)]) +
                       "\n";
    out += "\n生年禄忌相见\n";
    for (const core::PairMeeting& m : p.mutual.both_ji) out += both_ji_line(p, m) + "\n";
    for (const core::PairMeeting& m : p.mutual.lu_ji) out += lu_ji_line(p, m) + "\n";
    // 无 stands for the whole section, so it is written only when neither kind of meeting occurs.
    if (p.mutual.both_ji.empty() && p.mutual.lu_ji.empty()) out += "无\n";
    out += "\n流年对照 " + std::to_string(range.from) + "–" + std::to_string(range.to) + "\n";
    for (const core::PairYear& y : p.years) out += year_line(y) + "\n";
    return out;
}

Json pair_from_params(const ParamMap& params) {
    const PairCast c = cast_pair(params);
    return pair_to_dict(c.a, c.b, c.pairing, c.range);
}

// Casts afresh from the parameters. A caller that wants both the object and the text can call
// cast_pair once and pass its parts to pair_to_dict and pair_text.
std::string pair_text_from_params(const ParamMap& params) {
    const PairCast c = cast_pair(params);
    return pair_text(c.a, c.b, c.pairing, c.range);
}

}  // namespace ziwei::app
