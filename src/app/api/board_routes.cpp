#include "app/api/board_routes.hpp"

#include <string>

#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/schools.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

Json sanfang_rules() {
    Json sanfang = Json::object();
    for (int b = 0; b < 12; ++b) {
        Json branches = Json::array();
        for (int k : core::sanfang_sizheng(b)) branches.push_back(std::string(core::DI_ZHI[k]));
        sanfang[std::string(core::DI_ZHI[b])] = std::move(branches);
    }
    return sanfang;
}

Json table_json(const core::SihuaTable& table) {
    Json rows = Json::array();
    for (const auto& row : table) {
        Json stars = Json::array();
        for (std::string_view star : row) stars.push_back(std::string(star));
        rows.push_back(std::move(stars));
    }
    return rows;
}

// The sentence core::solar_date_note writes when the true solar time of a
// birth falls on the day before (or after) the clock's date, with "{time}"
// where its time goes: asked of the engine itself for such a birth, so the
// board and the text chart say it in the same words.
std::string solar_date_note_pattern(core::LocalDateTime clock, double longitude) {
    core::BirthInput birth;
    birth.solar_datetime = clock;
    birth.longitude = longitude;
    std::string note = core::solar_date_note(core::build_chart(birth));
    const auto digit = [&](std::size_t i) { return note[i] >= '0' && note[i] <= '9'; };
    for (std::size_t i = 0; i + 5 <= note.size(); ++i)
        if (digit(i) && digit(i + 1) && note[i + 2] == ':' && digit(i + 3) && digit(i + 4)) {
            note.replace(i, 5, "{time}");
            break;
        }
    return note;
}

// The casting rules in words, for whatever shows or chooses them: the ten
// rules with their choices (the default first) and, for the last five, a
// line saying what the rule changes (`note`), the word for a custom
// transformation table, the stems, the marks and the stars a table may name
// with the two preset tables, and the sentences of a true solar time on
// another day than the clock's.
Json schools_words() {
    Json rules = Json::array();
    for (const core::SchoolRule& rule : core::school_rules()) {
        Json choices = Json::array();
        for (const core::RuleChoice& c : rule.choices)
            choices.push_back(Json{{"value", std::string(c.value)}, {"label", std::string(c.label)}});
        Json entry{
            {"param", std::string(rule.param)}, {"label", std::string(rule.label)}, {"choices", std::move(choices)}};
        if (!rule.note.empty()) entry["note"] = std::string(rule.note);
        rules.push_back(std::move(entry));
    }
    Json stems = Json::array();
    for (std::string_view s : core::TIAN_GAN) stems.push_back(std::string(s));
    Json marks = Json::array();
    for (std::string_view m : core::SIHUA_ORDER) marks.push_back(std::string(m));
    Json stars = Json::array();
    for (std::string_view s : core::SIHUA_STARS) stars.push_back(std::string(s));
    Json tables = Json::object();
    for (const core::SihuaKind kind : {core::SihuaKind::quanshu, core::SihuaKind::zhongzhou})
        tables[std::string(core::rule_text(kind))] = table_json(core::preset_sihua_table(kind));
    return Json{
        {"rules", std::move(rules)},
        {"sihua_custom_label", std::string(core::SIHUA_CUSTOM_LABEL)},
        {"stems", std::move(stems)},
        {"marks", std::move(marks)},
        {"stars", std::move(stars)},
        {"tables", std::move(tables)},
        {"solar_date_note",
         // 00:30 at 87.6°E is 22:17 of the day before; 23:50 at 134.3°E is
         // 00:49 of the day after.
         Json{{"before", solar_date_note_pattern(core::make_datetime(2000, 1, 2, 0, 30), 87.6)},
              {"after", solar_date_note_pattern(core::make_datetime(2000, 6, 1, 23, 50), 134.3)},
              {"hint", std::string(core::SOLAR_DATE_HINT)}}},
    };
}

// The twelve branches in their order, by which the layer replies list a
// palace (palace_names[i] is the palace on branches[i]) and the double hours
// are named.
Json branch_names() {
    Json branches = Json::array();
    for (std::string_view b : core::DI_ZHI) branches.push_back(std::string(b));
    return branches;
}

Json board_rules() {
    return Json{{"sanfang", sanfang_rules()}, {"schools", schools_words()}, {"branches", branch_names()}};
}

}  // namespace

void register_board_routes(Router& router) {
    router.add_json("GET", "/api/board", [rules = board_rules()](const RouteRequest&) {
        return JsonReply{200, rules};
    });
}

}  // namespace ziwei::app
