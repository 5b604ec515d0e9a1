// The whole history in one file and back: export_backup writes every record
// with what it takes to cast it again, import_backup casts each again and
// adds what the history lacks in one transaction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/saved_birth.hpp"
#include "app/store/backup_scan.hpp"
#include "app/store/entry_of_request.hpp"
#include "app/store/saved_params.hpp"
#include "app/store/store_db.hpp"
#include "app/util/json.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

using Json = nlohmann::ordered_json;

// Caps the refusal texts kept in a result. Refusals past it are still counted in `refused`, and
// import_summary reports how many went unlisted.
constexpr std::size_t MAX_REASONS = 10;

// The parameters whose values a signature holds as received.
constexpr std::array<ChartParams::Field, 8> SIGNED = {
    ChartParams::CALENDAR, ChartParams::DATE,      ChartParams::TIME, ChartParams::LEAP,
    ChartParams::GENDER,   ChartParams::LONGITUDE, ChartParams::TZ,   ChartParams::SHICHEN};

// One row as the export reads it.
struct Row {
    // Joins the row to its note in export_backup and goes no further: the id is not written to the
    // file, so an imported record gets a new one.
    std::int64_t id = 0;
    std::string name, category, signature, created_at, updated_at, client_id, chart_json;
    std::string calendar, birth_date, birth_time, gender, city, school;
    std::int64_t leap = 0;
    double longitude = 120;
};

// An empty value is no value, as a form or query reads it.
ParamMap param_map(const Json& params) {
    ParamMap out;
    for (auto it = params.begin(); it != params.end(); ++it) {
        const std::string& value = it.value().get_ref<const std::string&>();
        if (!value.empty()) out[it.key()].push_back(value);
    }
    return out;
}

// A record's parameters by name, in the order first given.
struct Params {
    std::vector<std::pair<std::string, std::string>> items;
    void set(std::string key, std::string value) {
        for (auto& item : items)
            if (item.first == key) {
                item.second = std::move(value);
                return;
            }
        items.emplace_back(std::move(key), std::move(value));
    }
};

ParamMap param_map(const Params& params) {
    ParamMap out;
    for (const auto& [key, value] : params.items)
        if (!value.empty()) out[key].push_back(value);
    return out;
}

// The chart route's parameters that cast the row again: the signature holds
// them as they were received, so they give the same signature back; a
// signature that does not read so (an older program's) gives way to the
// row's columns.
Params params_of(const Row& r) {
    Params params;
    const auto put = [&params](const char* key, const std::string& value) {
        if (!value.empty()) params.set(key, value);
    };
    bool read = each_signed_param(r.signature, [&](std::string_view name, std::string_view value, bool fixed) {
        if (fixed) put(std::string(name).c_str(), std::string(value));
        else params.set(std::string(name), std::string(value));
    });
    put("name", r.name);
    put("city", r.city);
    put("bright", r.school);
    if (read) {
        try {
            read = read_chart_params(param_map(params)).signature == r.signature;
        } catch (const std::exception&) {
            read = false;
        }
    }
    if (read) return params;
    params = Params();
    put("calendar", r.calendar);
    put("date", r.birth_date);
    put("time", r.birth_time);
    if (r.leap == 1) put("leap", "1");
    put("gender", r.gender);
    char longitude[32];
    std::snprintf(longitude, sizeof longitude, "%.10g", r.longitude);
    put("longitude", longitude);
    put("name", r.name);
    put("city", r.city);
    put("bright", r.school);
    return params;
}

// A record of the file ready to be written, or why it cannot be.
struct Prepared {
    std::string signature;
    std::string name;  // trimmed
    std::string category;
    std::string note;
    std::string created_at, updated_at, client_id;
    // The parameters that cast the record, as text: the row is cast again
    // from them when it is written, which costs less than keeping the
    // whole chart meanwhile.
    std::string params;
    bool recast = false;
    std::optional<std::string> refusal;
    // Why a record that casts is still not fit to be kept (see
    // check_saved_birth): it stands unless the history holds the record
    // already, as it may when an older program saved it.
    std::optional<std::string> unfit;
};

// Thrown for a file refused as a whole.
struct FileRefused {
    // The type is not derived from std::exception, so handlers for std::exception let it pass and
    // it reaches the one in import_backup that turns it into `error`.
    std::string message;
};

// Returns a reference into `record`, valid only while the parsed file lives. A missing or non-text
// member condemns the whole file, not just the record. `index` counts from 0, the message from 1.
const std::string& text_member(const Json& record, std::size_t index, const char* member) {
    const auto it = record.find(member);
    if (it == record.end() || !it->is_string())
        throw FileRefused{"备份文件已损坏：第 " + std::to_string(index + 1) + " 条记录的“" + member +
                          "”缺失或不是文字"};
    return it->get_ref<const std::string&>();
}

// "2024-05-01 08:30:00"
bool is_time_text(std::string_view t) {
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool ok = (i == 4 || i == 7)     ? c == '-'
                        : i == 10              ? c == ' '
                        : (i == 13 || i == 16) ? c == ':'
                                               : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// Empty is accepted and means the record brings no key; import_backup then makes one. Otherwise
// exactly 32 lowercase hex digits are required, and an uppercase digit fails.
bool is_client_id(std::string_view id) {
    return id.empty() || (id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          }));
}

Prepared prepare(const Json& record, std::size_t index) {
    if (!record.is_object())
        throw FileRefused{"备份文件已损坏：第 " + std::to_string(index + 1) + " 条记录不是一个对象"};
    Prepared p;
    const std::string& name = text_member(record, index, "name");
    p.name = trim(name);
    p.category = category_name(text_member(record, index, "category"));
    p.note = trim(text_member(record, index, "note"));
    p.created_at = text_member(record, index, "created_at");
    p.updated_at = text_member(record, index, "updated_at");
    p.client_id = text_member(record, index, "client_id");
    const std::string& document = text_member(record, index, "document");
    const auto params = record.find("params");
    if (params == record.end() || !params->is_object() ||
        !std::all_of(params->begin(), params->end(), [](const Json& v) { return v.is_string(); }))
        throw FileRefused{"备份文件已损坏：第 " + std::to_string(index + 1) + " 条记录的“params”缺失或不对"};
    if (!is_time_text(p.created_at) || !is_time_text(p.updated_at) || !is_client_id(p.client_id))
        throw FileRefused{"备份文件已损坏：第 " + std::to_string(index + 1) + " 条记录的时间或云端标识不对"};

    const std::string who = "第 " + std::to_string(index + 1) + " 条（" + (trim(name).empty() ? "未命名" : name) +
                            "）：";
    if (auto refusal = reserved_name(p.category)) {
        p.refusal = who + refusal->message;
        return p;
    }
    if (const std::size_t n = char_count(p.note); n > NOTE_MAX_CHARS) {
        p.refusal = who + "备注最多 " + std::to_string(NOTE_MAX_CHARS) + " 个字，这段有 " + std::to_string(n) + " 个字";
        return p;
    }
    ParamMap map = param_map(*params);
    map.erase("name");
    map.erase("category");
    if (!name.empty()) map["name"] = {name};
    if (!p.category.empty()) map["category"] = {p.category};
    try {
        const ChartRequest req = read_chart_params(map);
        const core::Chart chart = core::build_chart(req.input);
        const std::string fresh = document_text(chart, &req);
        p.recast = fresh != document;
        p.signature = req.signature;
        check_saved_birth(ChartParams(map));
        Json kept = Json::array();
        for (const auto& [key, values] : map) kept.push_back(Json::array({key, values}));
        p.params = to_json_text(kept);
    } catch (const std::exception& e) {
        // A value holding the signature's separator may sign another birth
        // alike: such a record is never taken for one the history holds.
        const ChartParams fields(map);
        const bool ambiguous = std::any_of(SIGNED.begin(), SIGNED.end(), [&fields](ChartParams::Field f) {
            return fields.view(f).find('|') != std::string_view::npos;
        });
        (p.signature.empty() || ambiguous ? p.refusal : p.unfit) = who + e.what();
    }
    return p;
}

// The condition that keeps the chosen records (a JSON array of ids, bound
// as one value), or nothing when every record goes.
std::string chosen_condition(const std::optional<std::string>& chosen_ids) {
    return chosen_ids ? " AND id IN (SELECT value FROM json_each(?))" : "";
}

// Every record leaves with its cross-device key: one that has none gets it
// now, unless the history can only be read (it is still rescued, its keyless
// records without a key). Only then is it a write: an export must not wait
// for another one's read transaction to end, for nothing.
void give_client_ids(const std::optional<std::string>& chosen_ids) {
    const std::string chosen = chosen_condition(chosen_ids);
    const bool any_keyless = operation(Access::read, [&](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT 1 FROM charts WHERE client_id = ''" + chosen + " LIMIT 1");
        if (chosen_ids) q.bind(1, *chosen_ids);
        return q.executeStep();
    });
    if (!any_keyless) return;
    try {
        operation(Access::write, [&](SQLite::Database& db) {
            SQLite::Statement keyless(db, "SELECT id FROM charts WHERE client_id = ''" + chosen);
            if (chosen_ids) keyless.bind(1, *chosen_ids);
            std::vector<std::int64_t> ids;
            while (keyless.executeStep()) ids.push_back(keyless.getColumn(0).getInt64());
            SQLite::Statement set(db, "UPDATE charts SET client_id = ? WHERE id = ?");
            for (std::int64_t id : ids) {
                set.bind(1, new_client_id());
                set.bind(2, id);
                set.exec();
                set.reset();
            }
        });
    } catch (const SQLite::Exception& e) {
        if (!is_read_only(e)) throw;
    }
}

// Writes one record of the file into `w` (cleared first), as the whole
// file's pretty-printing lays it out, two levels in: the writer is taken
// into the records' list and the record's own text is what follows.
// Gives where that text starts: its line break, after the separator from
// the record before unless it is the first (a stand-in element before it
// has the writer put the separator).
std::size_t write_record(JsonWriter& w, const Row& r, std::string_view note, bool first) {
    w.clear();
    w.begin_object();
    w.key("records");
    w.begin_array();
    if (!first) w.null();
    const std::size_t start = w.view().size();
    w.begin_object();
    w.member("name", r.name);
    w.member("category", r.category);
    w.member("note", note);
    w.key("params");
    w.begin_object();
    for (const auto& [key, value] : params_of(r).items) {
        w.key(key);
        w.string(value);
    }
    w.end_object();
    w.member("created_at", r.created_at);
    w.member("updated_at", r.updated_at);
    w.member("client_id", r.client_id);
    w.member("signature", r.signature);
    w.member("document", r.chart_json);
    w.end_object();
    return start;
}

// The kept pairs as a member after "records": ",\n\t\"pairs\": [...]" in
// the file's layout, or nothing when there are none, so that a history
// without pairs is written as before. Older programs read a file with
// them all the same: they pass over a member of the head they do not know.
std::string pairs_member(const std::vector<BackupPair>& pairs) {
    if (pairs.empty()) return {};
    Json list = Json::array();
    for (const BackupPair& p : pairs)
        list.push_back(
            Json{{"a", p.a}, {"b", p.b}, {"note", p.note}, {"created_at", p.created_at}, {"updated_at", p.updated_at}});
    const std::string text = to_json_text_indented(Json{{"pairs", std::move(list)}}, 1, '\t');
    return ",\n" + text.substr(2, text.size() - 4);  // without the object's own "{\n" and "\n}"
}

// The pairs of a file's head, each member read as text when it is one.
std::vector<BackupPair> pairs_of(const Json& head) {
    std::vector<BackupPair> out;
    const auto pairs = head.find("pairs");
    if (pairs == head.end() || !pairs->is_array()) return out;
    const auto text = [](const Json& p, const char* key) {
        const auto it = p.find(key);
        return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const Json& p : *pairs)
        if (p.is_object())
            out.push_back({text(p, "a"), text(p, "b"), text(p, "note"), text(p, "created_at"), text(p, "updated_at")});
    return out;
}

// The user's patterns as a member after the pairs, in the same way: nothing
// when there are none.
std::string patterns_member(const std::vector<query::UserPattern>& patterns) {
    if (patterns.empty()) return {};
    Json list = Json::array();
    for (const query::UserPattern& p : patterns) list.push_back(Json{{"name", p.name}, {"query", p.query}});
    const std::string text = to_json_text_indented(Json{{"patterns", std::move(list)}}, 1, '\t');
    return ",\n" + text.substr(2, text.size() - 4);
}

// The patterns of a file's head: those with a name and a query as text.
std::vector<query::UserPattern> patterns_of(const Json& head) {
    std::vector<query::UserPattern> out;
    const auto patterns = head.find("patterns");
    if (patterns == head.end() || !patterns->is_array()) return out;
    for (const Json& p : *patterns) {
        if (!p.is_object()) continue;
        const auto name = p.find("name");
        const auto query = p.find("query");
        if (name != p.end() && name->is_string() && query != p.end() && query->is_string())
            out.push_back({name->get<std::string>(), query->get<std::string>()});
    }
    return out;
}

std::optional<std::string> ids_text(const std::optional<std::vector<std::int64_t>>& record_ids) {
    if (!record_ids) return std::nullopt;
    Json ids = Json::array();
    for (std::int64_t id : *record_ids) ids.push_back(id);
    return to_json_text(ids);
}

}  // namespace

struct BackupExport::Reading {
    explicit Reading(const std::optional<std::string>& chosen_ids)
        : rows(snapshot.db,
               "SELECT c.id, c.name, c.category, c.signature, c.created_at, c.updated_at, c.client_id, "
               "c.chart_json, c.calendar, c.birth_date, c.birth_time, c.gender, c.city, c.school, c.leap, "
               "c.longitude, n.note FROM charts c LEFT JOIN chart_notes n ON n.record_id = c.id WHERE 1" +
                   chosen_condition(chosen_ids) + " ORDER BY c.updated_at DESC, c.id DESC") {
        if (chosen_ids) rows.bind(1, *chosen_ids);
    }
    ReadSnapshot snapshot;
    std::int64_t count = 0;
    SQLite::Statement rows;
    std::optional<std::string> chosen;  // the ids asked for, as the statements bind them
};

BackupExport::BackupExport(const std::optional<std::vector<std::int64_t>>& record_ids) {
    const std::optional<std::string> chosen_ids = ids_text(record_ids);
    give_client_ids(chosen_ids);
    reading_ = std::make_unique<Reading>(chosen_ids);
    reading_->chosen = chosen_ids;
    SQLite::Statement count(reading_->snapshot.db,
                            "SELECT COUNT(*) FROM charts WHERE 1" + chosen_condition(chosen_ids));
    if (chosen_ids) count.bind(1, *chosen_ids);
    count.executeStep();
    reading_->count = count.getColumn(0).getInt64();
}

BackupExport::~BackupExport() = default;

bool BackupExport::write(const std::function<bool(std::string_view)>& put) {
    Json head;
    head["format"] = std::string(BACKUP_FORMAT);
    head["version"] = BACKUP_VERSION;
    head["exported_at"] = now_text();
    head["count"] = reading_->count;
    std::string text = to_json_text_indented(head, 1, '\t');
    text.resize(text.size() - 2);  // "\n}": the records follow
    text += ",\n\t\"records\": [";
    if (!put(text)) return false;
    SQLite::Statement& q = reading_->rows;
    bool first = true;
    JsonWriter w(1, '\t');
    while (q.executeStep()) {
        Row r;
        r.id = q.getColumn(0).getInt64();
        std::string* texts[] = {&r.name,      &r.category,   &r.signature, &r.created_at, &r.updated_at,
                                &r.client_id, &r.chart_json, &r.calendar,  &r.birth_date, &r.birth_time,
                                &r.gender,    &r.city,       &r.school};
        for (int i = 0; i < 13; ++i) *texts[i] = q.getColumn(i + 1).getString();
        r.leap = q.getColumn(14).getInt64();
        r.longitude = q.getColumn(15).getDouble();
        const SQLite::Column note = q.getColumn(16);
        const std::size_t start = write_record(
            w, r, std::string_view(note.getText(), static_cast<std::size_t>(note.getBytes())), first);
        first = false;
        if (!put(w.view().substr(start))) return false;
    }
    // A chosen few records are not the user's whole keeping: the patterns go with the whole history only.
    const std::string patterns = reading_->chosen ? std::string()
                                                  : patterns_member(detail::user_patterns(reading_->snapshot.db));
    return put((first ? "]" : "\n\t]") + pairs_member(backup_pairs(reading_->snapshot.db, reading_->chosen)) +
               patterns + "\n}\n");
}

namespace {

std::string export_text(const std::optional<std::vector<std::int64_t>>& record_ids) {
    BackupExport reading(record_ids);
    std::string out;
    reading.write([&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

}  // namespace

std::string export_backup() { return export_text(std::nullopt); }

std::string export_backup(const std::vector<std::int64_t>& record_ids) { return export_text(record_ids); }

namespace {

// What the matching of a record against the history needs, kept for every
// record of the file while its rows wait in the scratch file.
struct Kept {
    std::string signature, name, client_id;
    std::optional<std::string> refusal, unfit;
    bool recast = false;
};

// The records ready to be written wait here, in a private temporary file
// of SQLite's (removed when it closes), until the whole file has been read:
// the history is matched and written only once every record is known, and
// ids follow the records' changes, oldest first.
class Scratch {
public:
    Scratch() : db_("", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {}

    void put(std::size_t index, const Prepared& p) {
        if (!insert_) {
            db_.exec("PRAGMA journal_mode = OFF");
            db_.exec("PRAGMA synchronous = OFF");
            db_.exec("CREATE TABLE rows (idx INTEGER PRIMARY KEY, category, note, created_at, updated_at, params)");
            db_.exec("BEGIN");
            insert_ = std::make_unique<SQLite::Statement>(db_, "INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?)");
        }
        SQLite::Statement& q = *insert_;
        q.bind(1, static_cast<std::int64_t>(index));
        q.bind(2, p.category);
        q.bind(3, p.note);
        q.bind(4, p.created_at);
        q.bind(5, p.updated_at);
        q.bind(6, p.params);
        q.exec();
        q.reset();
    }

    // Every row kept, the file's last first.
    template <class Each>
    void each_from_last(Each&& each) {
        if (!insert_) return;
        SQLite::Statement q(db_, "SELECT * FROM rows ORDER BY idx DESC");
        while (q.executeStep()) {
            ParamMap map;
            for (const Json& item : Json::parse(q.getColumn(5).getString()))
                map[item[0].get<std::string>()] = item[1].get<std::vector<std::string>>();
            const ChartRequest req = read_chart_params(map);
            const core::Chart chart = core::build_chart(req.input);
            const std::vector<SqlValue> values = row_values(entry_of(req), req.signature, chart,
                                                            document_text(chart, &req));
            each(static_cast<std::size_t>(q.getColumn(0).getInt64()), q.getColumn(1).getString(),
                 q.getColumn(2).getString(), q.getColumn(3).getString(), q.getColumn(4).getString(), values);
        }
    }

private:
    SQLite::Database db_;
    std::unique_ptr<SQLite::Statement> insert_;
};

// Reads a backup file as it comes: the members of its head as values, and
// each element of "records" built alone and handed on once complete, so
// that no more than one record is ever held. Anything else at the top
// (another shape) is only walked through.
class BackupReader : public nlohmann::json_sax<Json> {
public:
    // Called with the head read so far, each record and its place in the file.
    using OnRecord = std::function<void(const Json& head, const Json& record, std::size_t index)>;
    explicit BackupReader(OnRecord on_record) : on_record_(std::move(on_record)) {}

    // Reads the text `scan` hands on, each record it read itself taken in
    // place of the empty object it handed for it.
    bool parse(BackupScan& scan) {
        scan_ = &scan;
        const bool whole = Json::sax_parse(scan.begin(), BackupScan::end(), this);
        scan_ = nullptr;
        return whole;
    }

    Json head = Json::object();
    bool top_object = false;
    bool records_array = false;
    std::size_t records = 0;

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool b) override { return value(Json(b)); }
    bool number_integer(number_integer_t n) override { return value(Json(n)); }
    bool number_unsigned(number_unsigned_t n) override { return value(Json(n)); }
    bool number_float(number_float_t n, const string_t&) override { return value(Json(n)); }
    bool string(string_t& s) override { return value(Json(std::move(s))); }
    bool binary(binary_t&) override { return true; }
    bool key(string_t& k) override {
        (depth_ == 1 ? top_key_ : key_) = std::move(k);
        return true;
    }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where a value completed at the current depth goes.
    bool value(Json v) {
        if (!stack_.empty()) {
            Json& into = *stack_.back();
            if (into.is_object()) into[key_] = std::move(v);
            else into.push_back(std::move(v));
            return true;
        }
        if (depth_ == 1 && top_object) head[top_key_] = std::move(v);
        else if (depth_ == 2 && streaming_) deliver(v);
        return true;
    }
    bool open(Json empty) {
        ++depth_;
        if (!stack_.empty()) {
            Json& into = *stack_.back();
            Json* child = into.is_object() ? &(into[key_] = std::move(empty))
                                           : &(into.push_back(std::move(empty)), into.back());
            stack_.push_back(child);
        } else if (depth_ == 1) {
            top_object = empty.is_object();
        } else if (depth_ == 2 && top_object && top_key_ == "records" && empty.is_array()) {
            streaming_ = true;
            records_array = true;
            records = 0;
            head.erase("records");
        } else if ((depth_ == 2 && top_object) || (depth_ == 3 && streaming_)) {
            built_ = std::move(empty);
            stack_.push_back(&built_);
        }
        return true;
    }
    bool close() {
        if (!stack_.empty()) {
            stack_.pop_back();
            if (stack_.empty()) {
                Json done = std::move(built_);
                built_ = Json();
                --depth_;
                if (depth_ == 1) {
                    // Another member of the head; "records" of another shape ends streaming.
                    if (top_key_ == "records") records_array = false;
                    head[top_key_] = std::move(done);
                } else if (auto record = scan_ != nullptr ? scan_->take_record() : std::nullopt) {
                    deliver(*record);
                } else {
                    deliver(done);
                }
                return true;
            }
        } else if (depth_ == 2 && streaming_) {
            streaming_ = false;
        }
        --depth_;
        return true;
    }
    void deliver(const Json& record) { on_record_(head, record, records++); }

    OnRecord on_record_;
    BackupScan* scan_ = nullptr;
    int depth_ = 0;
    bool streaming_ = false;
    std::string top_key_;  // the head member being read
    std::string key_;      // the member being read inside a value built
    std::vector<Json*> stack_;
    Json built_;
};

// True when nothing but white space comes before the stream's end; the
// stream is put back at its start.
bool only_blank(std::istream& in) {
    char buffer[4096];
    bool blank = true;
    while (blank) {
        in.read(buffer, sizeof buffer);
        const std::string_view got(buffer, static_cast<std::size_t>(in.gcount()));
        blank = got.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!in) break;
    }
    in.clear();
    in.seekg(0);
    return blank;
}

// The import itself, over a reading of the file that feeds `reader` and
// says whether the whole text was JSON.
ImportResult import_with(bool blank, const std::function<bool(BackupReader&)>& parse) {
    ImportResult result;
    try {
        if (blank) throw FileRefused{"文件是空的，不是历史记录的备份"};
        std::vector<Kept> kept;
        std::optional<FileRefused> damaged;  // the first record that cannot be read, said after the file's own faults
        Scratch scratch;
        bool wanted = true;  // false once the head already refuses the file
        BackupReader reader([&](const Json& head, const Json& record, std::size_t index) {
            if (damaged || !wanted) return;
            const auto format = head.find("format");
            const auto version = head.find("version");
            if ((format != head.end() && *format != std::string(BACKUP_FORMAT)) ||
                (version != head.end() &&
                 (!version->is_number_integer() || *version < 1 || *version > BACKUP_VERSION))) {
                wanted = false;
                return;
            }
            try {
                Prepared p = prepare(record, index);
                Kept k{std::move(p.signature), std::move(p.name),  std::move(p.client_id),
                       std::move(p.refusal),   std::move(p.unfit), p.recast};
                if (!k.refusal && !k.unfit) scratch.put(index, p);
                kept.push_back(std::move(k));
            } catch (const FileRefused& e) {
                damaged = e;
            }
        });
        if (!parse(reader)) throw FileRefused{"文件不是完整的备份（可能只下载或复制了一部分，或已损坏），无法读取"};
        const Json& file = reader.head;
        const auto format = reader.top_object ? file.find("format") : file.end();
        if (!reader.top_object || format == file.end() || *format != std::string(BACKUP_FORMAT))
            throw FileRefused{"这不是本程序导出的历史记录备份文件"};
        const auto version = file.find("version");
        if (version == file.end() || !version->is_number_integer() || *version < 1)
            throw FileRefused{"备份文件已损坏：没有有效的格式版本"};
        if (*version > BACKUP_VERSION)
            throw FileRefused{"这份备份的格式版本是 " + std::to_string(version->get<std::int64_t>()) +
                              "，比本程序能读的版本 " + std::to_string(BACKUP_VERSION) + " 新，请先更新程序再导入"};
        const auto count = file.find("count");
        if (!reader.records_array) throw FileRefused{"备份文件已损坏：没有记录列表"};
        if (count == file.end() || !count->is_number_unsigned() || count->get<std::size_t>() != reader.records)
            throw FileRefused{"备份文件不完整：应有 " +
                              (count != file.end() && count->is_number() ? count->dump() : std::string("?")) +
                              " 条记录，实际读到 " + std::to_string(reader.records) + " 条"};
        if (damaged) throw *damaged;

        // The list's indexes take each record at another place: with the
        // default cache of 2 MB their pages go out and come back many times
        // over a large file, pushed out by the documents' own pages. 32 MB
        // holds them at 100,000 records (twice that gains nothing and costs
        // its memory). Each insert fires the count and search triggers, so
        // SQLite journals what the statement changes, to undo it alone: in a
        // temporary file that is most of the import's writing (several times
        // the records' own pages), in memory it is one record's worth at a
        // time. Both settings end with this connection.
        constexpr const char* SETUP = "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY";
        const auto write = [&](SQLite::Database& db) {
            // Matched against the history as it was before the import: a
            // record of the same signature and name first, then one of the
            // same signature (twins are told apart by their names).
            std::map<std::string, std::vector<std::string>> held;  // names by signature
            std::set<std::string> keys;
            std::int64_t total = 0;
            {
                SQLite::Statement q(db, "SELECT signature, name, client_id FROM charts");
                while (q.executeStep()) {
                    held[q.getColumn(0).getString()].push_back(trim(q.getColumn(1).getString()));
                    keys.insert(q.getColumn(2).getString());
                    ++total;
                }
            }
            std::vector<char> matched(kept.size(), 0);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const Kept& p = kept[i];
                if (p.refusal) continue;
                const auto it = held.find(p.signature);
                if (it == held.end()) continue;
                auto& names = it->second;
                const auto same = std::find(names.begin(), names.end(), p.name);
                if (same == names.end()) continue;
                names.erase(same);
                matched[i] = 1;
            }
            std::vector<char> to_add(kept.size(), 0);
            std::int64_t adding = 0;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const Kept& p = kept[i];
                if (p.refusal) {
                    ++result.refused;
                    if (result.reasons.size() < MAX_REASONS) result.reasons.push_back(*p.refusal);
                    continue;
                }
                if (!matched[i]) {
                    const auto it = held.find(p.signature);
                    if (it != held.end() && !it->second.empty()) {
                        it->second.pop_back();
                        matched[i] = 1;
                    }
                }
                if (matched[i]) {
                    ++result.present;
                } else if (p.unfit) {
                    ++result.refused;
                    if (result.reasons.size() < MAX_REASONS) result.reasons.push_back(*p.unfit);
                } else {
                    to_add[i] = 1;
                    ++adding;
                }
            }
            if (total + adding > MAX_RECORDS)
                throw FileRefused{"导入后历史记录将有 " + std::to_string(total + adding) + " 条，超过本机最多保存的 " +
                                  std::to_string(MAX_RECORDS) + " 条"};
            const std::string now = now_text();
            SQLite::Statement insert(db, insert_sql());
            SQLite::Statement note(db, "INSERT INTO chart_notes (record_id, note, updated_at) VALUES (?, ?, ?)");
            std::set<std::string> categories;
            // Oldest first, so that ids keep the order of the records' changes.
            scratch.each_from_last([&](std::size_t index, const std::string& category, const std::string& note_text,
                                       const std::string& created_at, const std::string& updated_at,
                                       const std::vector<SqlValue>& values) {
                if (!to_add[index]) return;
                const Kept& p = kept[index];
                if (categories.insert(category).second) register_category(db, category, now);
                const bool key_free = !p.client_id.empty() && keys.insert(p.client_id).second;
                int i = 1;
                insert.bind(i++, created_at);
                insert.bind(i++, updated_at);
                insert.bind(i++, key_free ? p.client_id : new_client_id());
                for (const SqlValue& v : values) bind_value(insert, i++, v);
                insert.exec();
                insert.reset();
                if (!note_text.empty()) {
                    note.bind(1, db.getLastInsertRowid());
                    note.bind(2, note_text);
                    note.bind(3, updated_at);
                    note.exec();
                    note.reset();
                }
                ++result.added;
                if (p.recast) ++result.recast;
            });
            add_backup_pairs(db, pairs_of(file));
            add_backup_patterns(db, patterns_of(file));
        };
        operation(Access::write, write, SETUP);
    } catch (const FileRefused& refused) {
        ImportResult refusal;
        refusal.error = refused.message;
        return refusal;
    }
    return result;
}

}  // namespace

ImportResult import_backup(std::string_view text) {
    return import_with(text.find_first_not_of(" \t\r\n") == std::string_view::npos, [text](BackupReader& reader) {
        BackupScan scan(text);
        return reader.parse(scan);
    });
}

namespace {

// A text member of a record as the cloud keeps it, "" when absent or no text.
std::string cloud_text(const Json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A record the cloud keeps (a history row's columns with its "chart") as a
// backup file's record: the birth parameters worked out from its signature
// and columns as the export works them out, its document as text.
std::optional<Json> backup_record(const Json& kept, const std::string& client_chart_id) {
    if (!kept.is_object()) return std::nullopt;
    Row r;
    r.name = cloud_text(kept, "name");
    r.category = cloud_text(kept, "category");
    r.signature = cloud_text(kept, "signature");
    r.created_at = cloud_text(kept, "created_at");
    r.updated_at = cloud_text(kept, "updated_at");
    r.calendar = cloud_text(kept, "calendar");
    r.birth_date = cloud_text(kept, "birth_date");
    r.birth_time = cloud_text(kept, "birth_time");
    r.gender = cloud_text(kept, "gender");
    r.city = cloud_text(kept, "city");
    r.school = cloud_text(kept, "school");
    if (auto leap = kept.find("leap"); leap != kept.end() && leap->is_number_integer())
        r.leap = leap->get<std::int64_t>();
    if (auto lon = kept.find("longitude"); lon != kept.end() && lon->is_number()) r.longitude = lon->get<double>();
    if (r.signature.empty() && r.birth_date.empty()) return std::nullopt;
    Json out = Json::object();
    out["name"] = r.name;
    out["category"] = r.category;
    out["note"] = "";
    Json params = Json::object();
    for (const auto& [key, value] : params_of(r).items) params[key] = value;
    out["params"] = std::move(params);
    out["created_at"] = r.created_at;
    out["updated_at"] = r.updated_at;
    // The cloud's key for it, so that it is known as the same record there.
    out["client_id"] = is_client_id(client_chart_id) ? client_chart_id : "";
    out["signature"] = r.signature;
    auto chart = kept.find("chart");
    out["document"] = chart != kept.end() && chart->is_object() ? to_json_text(*chart) : std::string();
    return out;
}

}  // namespace

ImportResult import_cloud_records(const std::vector<CloudRecord>& records) {
    Json file = Json::object();
    file["format"] = std::string(BACKUP_FORMAT);
    file["version"] = BACKUP_VERSION;
    file["exported_at"] = now_text();
    Json taken = Json::array();
    std::int64_t unreadable = 0;
    std::vector<std::string> reasons;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::optional<Json> kept = read_json(records[k].record);
        std::optional<Json> record = kept ? backup_record(*kept, records[k].client_chart_id) : std::nullopt;
        if (record) {
            taken.push_back(std::move(*record));
        } else {
            ++unreadable;
            if (reasons.size() < 10) reasons.push_back("第 " + std::to_string(k + 1) + " 条：云端的记录无法读取");
        }
    }
    file["count"] = taken.size();
    file["records"] = std::move(taken);
    ImportResult result = import_backup(to_json_text(file));
    result.refused += unreadable;
    for (auto& reason : reasons)
        if (result.reasons.size() < 10) result.reasons.push_back(std::move(reason));
    return result;
}

ImportResult import_backup_file(std::istream& in) {
    const bool blank = only_blank(in);
    return import_with(blank, [&in](BackupReader& reader) {
        BackupScan scan(in);
        return reader.parse(scan);
    });
}

std::string import_summary(const ImportResult& r) {
    if (r.error) return "没有导入：" + *r.error + "。历史记录没有任何改动。";
    std::string out = "导入完成：新增 " + std::to_string(r.added) + " 条，已有 " + std::to_string(r.present) +
                      " 条未改动，拒收 " + std::to_string(r.refused) + " 条";
    if (r.recast > 0)
        out += "；新增的记录中有 " + std::to_string(r.recast) + " 条按出生资料重新起盘，保存的命盘换成了重新起出的";
    out += "。";
    for (const std::string& reason : r.reasons) out += "\n拒收 " + reason;
    // Accounts for the refusals beyond the listed ones: with 14 refused and 10 reasons kept, the
    // last line speaks of 4.
    if (r.refused > static_cast<std::int64_t>(r.reasons.size()))
        out += "\n另有 " + std::to_string(r.refused - static_cast<std::int64_t>(r.reasons.size())) + " 条拒收未列出。";
    return out;
}

std::optional<ParamMap> birth_params(std::int64_t record_id) {
    std::optional<StoredRecord> record = get_chart(record_id);
    if (!record) return std::nullopt;
    Row r;
    r.id = record->id;
    r.name = std::move(record->name);
    r.signature = std::move(record->signature);
    r.calendar = std::move(record->calendar);
    r.birth_date = std::move(record->birth_date);
    r.birth_time = std::move(record->birth_time);
    r.gender = std::move(record->gender);
    r.city = std::move(record->city);
    r.school = std::move(record->school);
    r.leap = record->leap;
    r.longitude = record->longitude;
    return param_map(params_of(r));
}

}  // namespace ziwei::app::store
