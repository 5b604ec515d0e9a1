/*
 * Builds the JSON reply on flying stars: for the natal chart and, when a moment is given, its year
 * and its decade if there is one, the palaces with their four flights, then the chains those
 * flights form. The layers are indexed by branch first; layer_chains then finds the chains inside
 * one layer, across_layers those between layers, and the writing comes last. Branches 0 to 11 are
 * the common key, with -1 for none. Chains refer to one growing text buffer by offsets and steps
 * hold views, so chart, layers and buffer must outlive the writing.
 */
#include "app/doc/chain_document.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/json_writer.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/feixing.hpp"
#include "core/sihua.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

namespace {

using Flights = std::array<core::PalaceFlights, 12>;

// Where a text stands in a buffer of texts.
struct Line {
    // An offset, not a view: the buffer may move as it grows, and a view taken earlier would
    // dangle.
    std::size_t at = 0;
    std::size_t size = 0;
};

// One layer as the chains read it: its name, its palaces' names by branch
// and its flights.
struct ChainLayer {
    std::string_view name;               // 本命 大限 流年
    std::array<std::string, 12> palace;  // by branch
    Flights flights;
    std::array<int, 12> by_branch{};  // index in flights of the palace on each branch
    // Each palace as its reply object {"name", "branch"}, written once: the
    // flights and steps name the same twelve over and over.
    std::string objects;
    std::array<Line, 12> object_at{};  // by branch

    std::string_view object(int branch) const {
        const Line& o = object_at[static_cast<std::size_t>(branch)];
        return std::string_view(objects).substr(o.at, o.size);
    }
};

// What a layer's palaces and flights give it besides.
void index_layer(ChainLayer& l) {
    // Needs `palace` and `flights` filled in. The flights come in their own order, so this inverse
    // table is what lets a landing branch lead to the palace that flies on from it.
    for (std::size_t i = 0; i < 12; ++i)
        l.by_branch[static_cast<std::size_t>(l.flights[i].branch)] = static_cast<int>(i);
    JsonWriter w;
    for (std::size_t b = 0; b < 12; ++b) {
        w.clear();
        w.text_object({{"name", l.palace[b]}, {"branch", core::DI_ZHI[b]}});
        l.object_at[b] = {l.objects.size(), w.view().size()};
        l.objects.append(w.view());
    }
}

ChainLayer natal_layer(const core::Chart& chart) {
    ChainLayer l{"本命", {}, core::feixing(chart), {}, {}, {}};
    // The palace index runs against the branches: with ming_index 2, index 1 stands on branch 1
    // and index 5 on mod(-3, 12) = 9.
    for (const core::Palace& p : chart.palaces)
        l.palace[static_cast<std::size_t>(core::mod(chart.ming_index - p.index, 12))] = std::string(p.name);
    index_layer(l);
    return l;
}

ChainLayer time_layer(const core::Chart& chart, std::string_view name, const core::YunxianLayer& layer) {
    ChainLayer l{name, {}, core::feixing(chart, core::StemOverride{layer.branch, layer.stem}), {}, {}, {}};
    for (std::size_t b = 0; b < 12; ++b) {
        std::string_view n = layer.palace_names[b];
        // 命宫 keeps its 宫 (大限命宫); the others read 大限夫妻.
        l.palace[b] = std::string(name).append(n);
    }
    index_layer(l);
    return l;
}

std::string_view stem_of(const core::PalaceFlights& f) { return core::TIAN_GAN[static_cast<std::size_t>(f.stem)]; }

std::string_view palace_at(const ChainLayer& l, int branch) { return l.palace[static_cast<std::size_t>(branch)]; }

struct Step {
    std::string_view layer;
    // Holds -1 when the 化 comes from a layer's stem and not from a palace, as in the chains across
    // layers; the reply then has null.
    int from = 0;  // branch
    std::string_view stem;
    int hua = 0;  // 0-3
    std::string_view star;
    int to = 0;  // branch
};

struct Chain {
    std::string_view kind;
    // Empty for a chain across layers, whose palaces go by their natal names.
    std::string_view layer;
    Line text;
    std::array<Step, 3> steps{};  // a 忌叠 of the three layers has the most
    std::size_t step_count = 0;
    int chong = -1;  // branch struck, or -1
};

// The chains of a reply, their lines kept in one buffer so that a chain
// takes no allocation of its own.
struct Chains {
    std::vector<Chain> list;
    std::string lines;

    Line line(std::initializer_list<std::string_view> parts) {
        const std::size_t at = lines.size();
        for (std::string_view p : parts) lines.append(p);
        return {at, lines.size() - at};
    }
    // `steps` may hold three at most, the size of the array it is copied into; `text` has to be a
    // range already written to `lines`.
    void add(std::string_view kind, std::string_view layer, Line text, std::initializer_list<Step> steps, int chong) {
        Chain& c = list.emplace_back(Chain{kind, layer, text, {}, 0, chong});
        for (const Step& st : steps) c.steps[c.step_count++] = st;
    }
    std::string_view text(const Chain& c) const { return std::string_view(lines).substr(c.text.at, c.text.size); }
};

Step step_of(const ChainLayer& l, const core::PalaceFlights& f, int k) {
    const core::Flight& fl = f.flies[static_cast<std::size_t>(k)];
    return {l.name, f.branch, stem_of(f), k, fl.star, fl.branch};
}

std::string_view hua_of(int k) { return core::SIHUA_ORDER[static_cast<std::size_t>(k)]; }

void layer_chains(const ChainLayer& l, Chains& out) {
    for (const core::PalaceFlights& f : l.flights) {
        for (int k = 0; k < 4; ++k) {
            const core::Flight& fl = f.flies[static_cast<std::size_t>(k)];
            if (fl.branch < 0) continue;
            if (f.self[static_cast<std::size_t>(k)])
                out.add("自化", l.name,
                        out.line({palace_at(l, f.branch), "（", stem_of(f), "）自化", hua_of(k), " ", fl.star}),
                        {step_of(l, f, k)}, -1);
        }
        const core::Flight& ji = f.flies[3];
        // The struck palace is the opposite one, six branches on: from 9, 15 mod 12 = 3. A self 化忌
        // is left out, having its 自化 chain already.
        if (ji.branch >= 0 && !f.self[3]) {
            const int chong = core::mod(ji.branch + 6, 12);
            out.add("化忌冲", l.name,
                    out.line({palace_at(l, f.branch), "（", stem_of(f), "）化忌 ", ji.star, " 入 ",
                              palace_at(l, ji.branch), "，冲 ", palace_at(l, chong)}),
                    {step_of(l, f, 3)}, chong);
        }
    }
    // 禄随忌走: the palace a 化禄 lands in flies its own 化忌 on.
    for (const core::PalaceFlights& f : l.flights) {
        const core::Flight& lu = f.flies[0];
        // A missing landing has to be turned away here, since the branch is the index into
        // by_branch next.
        if (lu.branch < 0) continue;
        // A 化禄 that lands where it started makes `next` the same palace, and its own 化忌 is then
        // the second step. Unlike above, `self` is not tested here.
        const core::PalaceFlights& next =
            l.flights[static_cast<std::size_t>(l.by_branch[static_cast<std::size_t>(lu.branch)])];
        const core::Flight& ji = next.flies[3];
        if (ji.branch < 0) continue;
        const int chong = core::mod(ji.branch + 6, 12);
        out.add("禄随忌走", l.name,
                out.line({palace_at(l, f.branch), "（", stem_of(f), "）化禄 ", lu.star, " 入 ", palace_at(l, lu.branch),
                          "，", palace_at(l, next.branch), "（", stem_of(next), "）化忌 ", ji.star, " 入 ",
                          palace_at(l, ji.branch), "，冲 ", palace_at(l, chong)}),
                {step_of(l, f, 0), step_of(l, next, 3)}, chong);
    }
}

// The branch of a star on the chart, or -1.
int star_branch(const core::Chart& chart, std::string_view name) {
    // Looks at major and minor stars only; a star held in neither list counts as absent and gives
    // -1.
    for (const core::Palace& p : chart.palaces) {
        const int b = core::mod(chart.ming_index - p.index, 12);
        for (const core::Star& s : p.major_stars)
            if (std::string_view(s.name) == name) return b;
        for (const core::Star& s : p.minor_stars)
            if (std::string_view(s.name) == name) return b;
    }
    return -1;
}

// A layer's own four as a step: the birth year's stars carry them on the
// chart; a layer's come from its stem.
struct LayerHua {
    std::string_view layer;
    std::string_view stem;
    std::string_view star;
    // The default -1 matches no palace, so a 化 whose star isn't found drops out of both tests in
    // across_layers.
    int branch = -1;
};

LayerHua natal_hua(const core::Chart& chart, int k) {
    // The natal four are read off the marks on the stars, not worked out from the stem. The first
    // three bytes of the year pillar are its stem, one character in UTF-8: 庚 of 庚午.
    for (const core::Palace& p : chart.palaces)
        for (const auto* stars : {&p.major_stars, &p.minor_stars})
            for (const core::Star& s : *stars)
                if (std::string_view(s.sihua) == std::string_view(core::SIHUA_ORDER[static_cast<std::size_t>(k)]))
                    return {"本命", std::string_view(chart.four_pillars.year).substr(0, 3), s.name,
                            core::mod(chart.ming_index - p.index, 12)};
    return {};
}

LayerHua layer_hua(const core::Chart& chart, std::string_view name, const core::YunxianLayer& layer, int k) {
    // The star comes from the layer but its branch from the natal chart, which is what lets the
    // layers be compared.
    const std::string_view star = layer.sihua[static_cast<std::size_t>(k)];
    return {name, core::TIAN_GAN[static_cast<std::size_t>(layer.stem)], star, star_branch(chart, star)};
}

void across_layers(const core::Chart& chart, const core::Yunxian& y, const ChainLayer& natal, Chains& out) {
    // Two or three entries, as the decade may be missing; their order is the order in the text and
    // in the steps.
    std::vector<LayerHua> ji{natal_hua(chart, 3)};
    if (y.decade) ji.push_back(layer_hua(chart, "大限", *y.decade, 3));
    ji.push_back(layer_hua(chart, "流年", y.year, 3));
    for (int b = 0; b < 12; ++b) {
        // The line is begun before it's known whether the branch gathers enough 化忌, so its start
        // is noted now and its size filled in later.
        Chain c{"忌叠", "", {out.lines.size(), 0}, {}, 0, -1};
        for (const LayerHua& h : ji) {
            if (h.branch != b) continue;
            if (c.step_count > 0) out.lines += "、";
            out.line({h.layer, "（", h.stem, "）化忌 ", h.star});
            c.steps[c.step_count++] = {h.layer, -1, h.stem, 3, h.star, b};
        }
        // One 化忌 alone makes no 忌叠. Cutting the buffer back to the noted start takes away what it
        // wrote, so no stray text is left before the next line.
        if (c.step_count < 2) {
            out.lines.resize(c.text.at);
            continue;
        }
        out.line({" 同入 ", natal.palace[static_cast<std::size_t>(b)]});
        c.text.size = out.lines.size() - c.text.at;
        out.list.push_back(c);
    }
    // The decade's 化忌 striking the palace where the natal 化禄 stands.
    if (!y.decade) return;
    const LayerHua lu = natal_hua(chart, 0);
    const LayerHua dji = layer_hua(chart, "大限", *y.decade, 3);
    // With the decade's 化忌 on branch 10, mod(16, 12) = 4, so the chain exists only if the natal 化禄
    // stands on 4. The sign tests come first because -1 + 6 would give 5, a real branch.
    if (lu.branch < 0 || dji.branch < 0 || core::mod(dji.branch + 6, 12) != lu.branch) return;
    out.add(
        "忌冲禄", "",
        out.line({"大限（", dji.stem, "）化忌 ", dji.star, " 入 ", natal.palace[static_cast<std::size_t>(dji.branch)],
                  "，冲 本命化禄 ", lu.star, " 所在 ", natal.palace[static_cast<std::size_t>(lu.branch)]}),
        {{"大限", -1, dji.stem, 3, dji.star, dji.branch}, {"本命", -1, lu.stem, 0, lu.star, lu.branch}}, lu.branch);
}

void write_palace(JsonWriter& w, const ChainLayer& l, int branch) {
    // A null stands for a branch that isn't there: the start of a layer's own 化, the struck palace
    // of 自化 and 忌叠, or a flight that lands nowhere.
    if (branch < 0) return w.null();
    w.value_text(l.object(branch));
}

}  // namespace

std::string chains_reply_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const core::Chart chart = core::build_chart(req.input);
    std::optional<core::Yunxian> y;
    // Without `at` the pointer is null and the reply holds the natal layer alone. With it, `y`
    // lives here through the whole call, since chains_reply only borrows it.
    if (!pick(params, "at").empty()) {
        const LayerMoment at = read_at_moment(params);
        y = core::yunxian(chart, at.date, at.clock);
    }
    return chains_reply(chart, y ? &*y : nullptr);
}

std::string chains_reply(const core::Chart& chart, const core::Yunxian* y) {
    std::vector<ChainLayer> layers;
    layers.reserve(3);
    // The natal layer has to be first: layers.front() is used below as the source of natal names.
    layers.push_back(natal_layer(chart));
    if (y) {
        if (y->decade) layers.push_back(time_layer(chart, "大限", *y->decade));
        layers.push_back(time_layer(chart, "流年", y->year));
    }
    Chains chains;
    chains.list.reserve(layers.size() * 32 + 8);  // 化忌冲 and 禄随忌走 give twelve each a layer
    chains.lines.reserve(layers.size() * 6144);   // a layer's lines come to 3 or 4 kB
    // From here the list of layers no longer grows, so references to its entries stay valid
    // through the writing. Chains come out layer by layer, those across layers last.
    for (const ChainLayer& l : layers) layer_chains(l, chains);
    if (y) across_layers(chart, *y, layers.front(), chains);
    const auto layer_of = [&](std::string_view name) -> const ChainLayer& {
        for (const ChainLayer& l : layers)
            if (l.name == name) return l;
        return layers.front();
    };

    JsonWriter w;
    w.reserve(layers.size() * 20480);  // a layer comes to 16 or 17 kB
    w.begin_object();
    w.key("layers");
    w.begin_array();
    for (const ChainLayer& l : layers) {
        w.begin_object();
        w.member("layer", l.name);
        w.key("palaces");
        w.begin_array();
        for (const core::PalaceFlights& f : l.flights) {
            w.begin_object();
            w.text_members({{"name", l.palace[static_cast<std::size_t>(f.branch)]},
                            {"branch", core::DI_ZHI[static_cast<std::size_t>(f.branch)]},
                            {"stem", stem_of(f)}});
            w.key("flies");
            w.begin_object();
            for (int k = 0; k < 4; ++k) {
                const core::Flight& fl = f.flies[static_cast<std::size_t>(k)];
                w.key(core::SIHUA_ORDER[static_cast<std::size_t>(k)]);
                w.begin_object();
                w.member("star", fl.star);
                w.key("palace");
                write_palace(w, l, fl.branch);
                w.bool_member("self", f.self[static_cast<std::size_t>(k)]);
                w.end_object();
            }
            w.end_object();
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.key("chains");
    w.begin_array();
    for (const Chain& c : chains.list) {
        // Steps across layers name their palaces by the natal names.
        const ChainLayer& named = c.layer.empty() ? layers.front() : layer_of(c.layer);
        w.begin_object();
        w.member("kind", c.kind);
        if (c.layer.empty()) {
            w.key("layer");
            w.null();
        } else {
            w.member("layer", c.layer);
        }
        w.member("text", chains.text(c));
        w.key("steps");
        w.begin_array();
        // Only the first step_count entries are filled; the rest of the array holds defaults.
        for (std::size_t i = 0; i < c.step_count; ++i) {
            const Step& s = c.steps[i];
            w.begin_object();
            w.member("layer", s.layer);
            w.key("from");
            write_palace(w, named, s.from);
            w.text_members(
                {{"stem", s.stem}, {"hua", core::SIHUA_ORDER[static_cast<std::size_t>(s.hua)]}, {"star", s.star}});
            w.key("to");
            write_palace(w, named, s.to);
            w.end_object();
        }
        w.end_array();
        w.key("chong");
        write_palace(w, named, c.chong);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    // Copied because the view belongs to the writer, which ends with this function.
    return std::string(w.view());
}

}  // namespace ziwei::app
