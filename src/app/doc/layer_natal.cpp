/*
 * Tells, for each time layer, which natal palace lies under each of its twelve palaces, as JSON or
 * as text. Both writers walk one six-entry table of layers, so their order and their gaps agree.
 * For a layer that exists, its list of names by branch is turned round into branches by name, and
 * each branch is then looked up in the natal chart. Nothing is kept between calls.
 */
#include "app/doc/layer_natal.hpp"

#include <array>
#include <string_view>

#include "core/constants.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// Points into the Yunxian given to named_layers, so an entry must not outlive it.
struct NamedLayer {
    const char* key;
    std::string_view label;
    const core::YunxianLayer* layer;  // null when the moment has none
};

// The order here is the order of the JSON members and of the text blocks. In childhood the label
// becomes 童限 while the key stays "decade", so readers of the JSON find it under one name.
std::array<NamedLayer, 6> named_layers(const core::Yunxian& l) {
    const bool childhood = l.decade && l.decade->childhood;
    return {{{"decade", childhood ? "童限" : "大限", l.decade ? &*l.decade : nullptr},
             {"minor", "小限", &l.minor},
             {"year", "流年", &l.year},
             {"month", "流月", &l.month},
             {"day", "流日", &l.day},
             {"hour", "流时", l.hour ? &*l.hour : nullptr}}};
}

// The layer's palace of each name, in PALACE_NAMES order: the branch where
// the layer's names put it.
std::array<int, 12> branches_by_palace(const core::YunxianLayer& layer) {
    // palace_names is indexed by branch; this inverts it. If palace_names[11] is 命宫, the first
    // palace name, then out[0] becomes 11. A name the layer lacked would leave its entry at 0, the
    // first branch.
    std::array<int, 12> out{};
    for (std::size_t i = 0; i < 12; ++i)
        for (int b = 0; b < 12; ++b)
            if (layer.palace_names[static_cast<std::size_t>(b)] == core::PALACE_NAMES[i]) out[i] = b;
    return out;
}

std::string_view natal_name(const core::Chart& chart, int branch) {
    return chart.palace_by_branch(core::DI_ZHI[static_cast<std::size_t>(branch)]).name;
}

// "命宫" as it is, "夫妻" as "夫妻宫".
std::string palace_word(std::string_view name) {
    std::string out(name);
    if (!name.ends_with("宫")) out += "宫";
    return out;
}

}  // namespace

Json natal_palaces_json(const core::Chart& chart, const core::Yunxian& layers) {
    Json out = Json::object();
    for (const NamedLayer& named : named_layers(layers)) {
        // A missing layer still gets its key, with null, so the object has all six members
        // whatever the moment.
        if (!named.layer) {
            out[named.key] = nullptr;
            continue;
        }
        const std::array<int, 12> branches = branches_by_palace(*named.layer);
        Json palaces = Json::array();
        for (std::size_t i = 0; i < 12; ++i)
            palaces.push_back(Json{{"name", std::string(core::PALACE_NAMES[i])},
                                   {"branch", std::string(core::DI_ZHI[static_cast<std::size_t>(branches[i])])},
                                   {"natal", std::string(natal_name(chart, branches[i]))}});
        out[named.key] = std::move(palaces);
    }
    return out;
}

std::string natal_palaces_text(const core::Chart& chart, const core::Yunxian& layers) {
    std::string out;
    for (const NamedLayer& named : named_layers(layers)) {
        // Each block already ends with a line feed, so this one leaves an empty line between
        // blocks.
        if (!out.empty()) out += '\n';
        out.append(named.label);
        if (!named.layer) {
            // Only the decade and the hour can be null in the table, so whatever is not the hour
            // is the decade. The key is wrapped in a string_view to compare its text, not its
            // pointer.
            out += std::string_view(named.key) == "hour" ? " 无（时刻未给时间）\n" : " 无（已过最后一个大限）\n";
            continue;
        }
        const core::YunxianLayer& layer = *named.layer;
        const auto branch = static_cast<std::size_t>(layer.branch);
        out.append(" 命宫在").append(core::DI_ZHI[branch]).append("\n");
        const std::array<int, 12> branches = branches_by_palace(layer);
        for (std::size_t i = 0; i < 12; ++i) {
            out.append(named.label).append(palace_word(core::PALACE_NAMES[i])).append(" = 本命");
            out.append(palace_word(natal_name(chart, branches[i])));
            out.append("（").append(core::DI_ZHI[static_cast<std::size_t>(branches[i])]).append("）\n");
        }
    }
    return out;
}

}  // namespace ziwei::app
