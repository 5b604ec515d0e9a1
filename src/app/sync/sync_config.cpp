/*
 * Turns the INI text into a SyncConfig through one table that maps each "section.key" name to a
 * setter. The parser walks the text line by line, remembers the current section, looks up the
 * joined name and lets the setter check and store the value. Fields that no line sets keep the
 * defaults of their structs. The first bad line ends the parse with an Error that carries its
 * number; the required database url and the upper bound of the port are checked once the whole
 * text is read.
 */
#include "app/sync/sync_config.hpp"

#include <functional>
#include <initializer_list>
#include <map>

#include "app/util/file.hpp"
#include "app/util/numbers.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"

namespace ziwei::app::sync {

namespace {

using Setter = std::function<bool(SyncConfig&, const std::string&)>;

// The setter holds only a member pointer, so it works on whichever SyncConfig it is handed. It
// accepts every text, the empty one too.
Setter text_of(std::string SyncConfig::*field) {
    return [field](SyncConfig& c, const std::string& v) {
        c.*field = v;
        return true;
    };
}

template <class Part>
Setter part_text(Part SyncConfig::*part, std::string Part::*field) {
    return [part, field](SyncConfig& c, const std::string& v) {
        c.*part.*field = v;
        return true;
    };
}

// Takes whole numbers from `least` to 1,000,000,000, so the cast to int cannot overflow. On a
// refusal `out` keeps its old value.
bool to_count(const std::string& v, int& out, int least) {
    const auto n = read_integer(v, OutOfRange::fail);
    if (!n || *n < least || *n > 1'000'000'000) return false;
    out = static_cast<int>(*n);
    return true;
}

Setter count_of(int SyncConfig::*field, int least) {
    return [field, least](SyncConfig& c, const std::string& v) { return to_count(v, c.*field, least); };
}

template <class Part>
Setter part_count(Part SyncConfig::*part, int Part::*field, int least) {
    return [part, field, least](SyncConfig& c, const std::string& v) { return to_count(v, c.*part.*field, least); };
}

const std::map<std::string, Setter>& setters() {
    // Built on the first call and kept. The names are in lower case because the parser lowers
    // section and key before the lookup.
    static const std::map<std::string, Setter> table = {
        {"server.listen", text_of(&SyncConfig::listen)},
        {"server.port", count_of(&SyncConfig::port, 0)},
        {"server.trusted_proxy", text_of(&SyncConfig::trusted_proxy)},
        {"database.url", text_of(&SyncConfig::database)},
        {"database.pool", count_of(&SyncConfig::pool, 1)},
        {"accounts.quota", count_of(&SyncConfig::quota, 0)},
        {"accounts.token_days", count_of(&SyncConfig::token_days, 1)},
        {"mail.url", part_text(&SyncConfig::mail, &MailConfig::url)},
        {"mail.from", part_text(&SyncConfig::mail, &MailConfig::from)},
        {"mail.user", part_text(&SyncConfig::mail, &MailConfig::user)},
        {"mail.password", part_text(&SyncConfig::mail, &MailConfig::password)},
        {"mail.starttls",
         [](SyncConfig& c, const std::string& v) {
             const std::string l = lower_ascii(v);
             if (l != "yes" && l != "no") return false;
             c.mail.starttls = l == "yes";
             return true;
         }},
        {"limits.codes_per_address", part_count(&SyncConfig::limits, &LimitConfig::codes_per_address, 1)},
        {"limits.codes_per_client", part_count(&SyncConfig::limits, &LimitConfig::codes_per_client, 1)},
        {"limits.code_window_minutes", part_count(&SyncConfig::limits, &LimitConfig::code_window_minutes, 1)},
        {"limits.logins_per_account", part_count(&SyncConfig::limits, &LimitConfig::logins_per_account, 1)},
        {"limits.logins_per_client", part_count(&SyncConfig::limits, &LimitConfig::logins_per_client, 1)},
        {"limits.login_window_minutes", part_count(&SyncConfig::limits, &LimitConfig::login_window_minutes, 1)},
        {"interpret.qr_url", part_text(&SyncConfig::interpret, &InterpretConfig::qr_url)},
        {"interpret.daily_limit", part_count(&SyncConfig::interpret, &InterpretConfig::daily_limit, 0)},
        {"interpret.response_hours", part_count(&SyncConfig::interpret, &InterpretConfig::response_hours, 0)},
    };
    return table;
}

// A refusal of the line `where` names, its words given in pieces.
[[noreturn]] void refuse(std::string where, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) where += w;
    throw Error(where);
}

}  // namespace

SyncConfig parse_sync_config(std::string_view text) {
    SyncConfig config;
    std::string section;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string line = trim(text.substr(0, end));
        // A last line without a newline gives npos: substr has then taken the rest, and dropping
        // the whole text ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines count as well, so the number matches what an editor shows.
        ++number;
        const std::string where = "配置文件第 " + std::to_string(number) + " 行：";
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // A lone "[" fails here, so the name below is cut from a line of at least two
            // characters.
            if (line.back() != ']') throw Error(where + "节名缺少“]”");
            section = lower_ascii(trim(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them: "url = host=db user=x"
        // gives the value "host=db user=x".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) throw Error(where + "应为“名称 = 值”");
        const std::string key = section + "." + lower_ascii(trim(std::string_view(line).substr(0, eq)));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        auto it = setters().find(key);
        if (it == setters().end()) refuse(where, {"未知的设置 ", key});
        if (!it->second(config, value)) refuse(where, {key, " 的值无效：", value});
    }
    if (config.database.empty()) throw Error("配置文件缺少 [database] 的 url");
    // Checked after the loop because count_of only bounds the port by the general limit of
    // to_count. When a key is repeated the last line wins, and that is the port seen here.
    if (config.port > 65535) throw Error("配置文件的 [server] port 超出 0…65535");
    return config;
}

SyncConfig load_sync_config(const std::filesystem::path& file) {
    std::string text;
    if (!read_whole_file(file, text)) throw Error("无法读取配置文件 " + file.string());
    return parse_sync_config(text);
}

}  // namespace ziwei::app::sync
