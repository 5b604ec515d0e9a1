#include "app/api/settings_routes.hpp"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/doc/chart_request.hpp"
#include "app/doc/sihua_setting.hpp"
#include "app/store/store.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"
#include "core/rules.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// A setting's check: the value to keep, or throws ziwei::Error with the
// message for the user.
using Check = std::function<std::string(const std::string& key, const std::string& value)>;

// A casting rule is read exactly as the chart routes read it, so the page can
// never keep a value a cast would refuse; the kept value is the one the
// document would report (a custom sihua table in its canonical form).
std::string casting_rule(const std::string& key, const std::string& value) {
    const ChartRequest req = read_chart_params(ParamMap{{key, {value}}});
    return key == "sihua" ? req.sihua : value;
}

// Unlike a cast, which shows an unknown display as the default, a setting
// of one is refused.
std::string brightness(const std::string&, const std::string& value) {
    read_rule<core::BrightnessDisplay>(value);
    return value;
}

// Whether the board shows each palace's four rings of twelve at its foot.
std::string rings(const std::string&, const std::string& value) {
    if (value != "show" && value != "hide")
        throw Error("宫位十二神显示（rings）不正确：" + value + "（应为 show 或 hide）");
    return value;
}

// The script the program's texts are shown in; the documents stay Simplified.
std::string lang(const std::string&, const std::string& value) {
    if (!script_of_lang(value))
        throw Error("界面语言（lang）不正确：" + shown_value(value) + "（应为 zh-Hans 或 zh-Hant）");
    return value;
}

// More members than there are settings is no settings body: refused before
// the object is built, which for tens of thousands of members costs seconds.
constexpr std::size_t MAX_SETTINGS_KEYS = 32;

// Counts the outer object's members, and stops past MAX_SETTINGS_KEYS.
struct MemberCount : JsonPass {
    std::size_t depth = 0;
    std::size_t members = 0;
    bool start_object(std::size_t) override { return ++depth, true; }
    bool key(string_t&) override { return depth != 1 || ++members <= MAX_SETTINGS_KEYS; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, true; }
    bool end_array() override { return --depth, true; }
};

bool too_many_members(std::string_view body) {
    MemberCount count;
    Json::sax_parse(body.begin(), body.end(), &count, nlohmann::detail::input_format_t::json, false);
    return count.members > MAX_SETTINGS_KEYS;
}

// The settings taken, by key.
const std::map<std::string, Check, std::less<>>& checks() {
    static const std::map<std::string, Check, std::less<>> table = {
        {"year_boundary", casting_rule},
        {"midnight_rule", casting_rule},
        {"leap_rule", casting_rule},
        {"solar_date", casting_rule},
        {"sihua", casting_rule},
        {"star_rules", casting_rule},
        {"pan", casting_rule},
        {"age_rule", casting_rule},
        {"layer_year_boundary", casting_rule},
        {"kuiyue", casting_rule},
        {"bright", brightness},
        {"rings", rings},
        {"lang", lang},
    };
    return table;
}

const char* const KNOWN_KEYS =
    "year_boundary、midnight_rule、leap_rule、solar_date、sihua、star_rules、pan、age_rule、layer_year_"
    "boundary、kuiyue、"
    "bright、rings、lang";

Json as_json(const store::Settings& settings) {
    Json out = Json::object();
    for (const auto& [key, value] : settings) out[key] = value;
    return out;
}

JsonReply refused(const std::string& message) { return JsonReply{400, Json{{"error", message}}}; }

JsonReply failed(const std::exception& e) { return JsonReply{500, Json{{"error", e.what()}}}; }

JsonReply api_get_settings() {
    try {
        return JsonReply{200, as_json(store::get_settings())};
    } catch (const std::exception& e) {
        return failed(e);
    }
}

JsonReply api_put_settings(std::string_view body) {
    if (too_many_members(body))
        return refused("设置一次最多 " + std::to_string(MAX_SETTINGS_KEYS) + " 项，收到的更多；可设 " + KNOWN_KEYS);
    const std::optional<Json> read = read_json(body);
    if (!read || !read->is_object()) return refused("设置应为一个 JSON 对象，如 {\"year_boundary\": \"lichun\"}");
    std::map<std::string, std::optional<std::string>> changes;
    for (const auto& [key, value] : read->items()) {
        const auto check = checks().find(key);
        if (check == checks().end()) return refused("未知的设置项：" + key + "（可设 " + KNOWN_KEYS + "）");
        if (value.is_null()) {
            changes[key] = std::nullopt;
            continue;
        }
        if (!value.is_string()) return refused("设置项 " + key + " 应为文字：" + value.dump());
        const std::string text = value.get<std::string>();
        if (text.empty()) return refused("设置项 " + key + " 不能为空（恢复默认请给 null）");
        try {
            changes[key] = check->second(key, text);
        } catch (const Error& e) {
            return refused(e.what());
        }
    }
    try {
        return JsonReply{200, as_json(store::put_settings(changes))};
    } catch (const std::exception& e) {
        return failed(e);
    }
}

// Where a refusal lies, in the members of `out`: the message, the stem and
// the mark (null when it names none) and the star named twice (null for
// another refusal).
void put_refusal(Json& out, const SihuaRefusal& refusal) {
    out["error"] = refusal.what();
    out["stem"] = refusal.stem.empty() ? Json(nullptr) : Json(refusal.stem);
    out["mark"] = refusal.mark < 0 ? Json(nullptr) : Json(refusal.mark);
    out["repeated"] = refusal.repeated.empty() ? Json(nullptr) : Json(refusal.repeated);
}

Json refusal_json(const SihuaRefusal& refusal) {
    Json out = Json::object();
    put_refusal(out, refusal);
    return out;
}

Json row_json(const SihuaRowCheck& row) {
    Json out = Json::object();
    out["stem"] = row.stem;
    if (row.refusal) put_refusal(out, *row.refusal);
    else out["error"] = nullptr;
    Json choices = Json::array();
    for (const auto& refused : row.refused_choices) {
        Json by_star = Json::object();
        for (const auto& [star, refusal] : refused) by_star[std::string(star)] = refusal_json(refusal);
        choices.push_back(std::move(by_star));
    }
    out["choices"] = std::move(choices);
    return out;
}

// The check of a `sihua` setting as the chart routes read it: its canonical
// form and table, or the refusal and where it lies; for a table of one's own,
// also each group read alone with the choices that would have it refused.
JsonReply api_check_sihua(const ParamMap& query) {
    const auto given = query.find("sihua");
    if (given == query.end() || given->second.empty()) return refused("请给出要检查的四化表（sihua）");
    const std::string& text = given->second.front();
    Json out = Json::object();
    try {
        const SihuaSetting& setting = read_sihua_setting(text);
        out["sihua"] = setting.name;
        Json table = Json::array();
        for (const auto& row : setting.table) table.push_back(Json(std::vector<std::string>(row.begin(), row.end())));
        out["table"] = std::move(table);
        out["error"] = nullptr;
    } catch (const SihuaRefusal& refusal) {
        out["sihua"] = nullptr;
        out["table"] = nullptr;
        put_refusal(out, refusal);
    } catch (const Error& e) {
        return refused(e.what());
    }
    Json rows = Json::array();
    if (!rule_of_text<core::SihuaKind>(text))
        for (const SihuaRowCheck& row : check_sihua_rows(text)) rows.push_back(row_json(row));
    out["rows"] = std::move(rows);
    return JsonReply{200, std::move(out)};
}

}  // namespace

void register_settings_routes(Router& router) {
    router.add_json("GET", "/api/sihua/check", [](const RouteRequest& req) { return api_check_sihua(req.query); });
    router.add_json("GET", "/api/settings", [](const RouteRequest&) { return api_get_settings(); });
    router.add_json("PUT", "/api/settings", [](const RouteRequest& req) { return api_put_settings(req.body); });
}

}  // namespace ziwei::app
