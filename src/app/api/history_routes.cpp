// The history routes: each reads its input, makes its store calls and shows
// the results in a JSON reply (history_json). A store failure becomes 500
// {"error": text} except where the route documents otherwise (saving: 400).
#include "app/api/history_routes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "app/api/history_json.hpp"
#include "app/api/upload.hpp"
#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/doc/saved_birth.hpp"
#include "app/http/streamed_reply.hpp"
#include "app/store/entry_of_request.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"
#include "app/util/numbers.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* MISSING_RECORD = "记录不存在";
constexpr const char* NO_NAME = "未命名";

JsonReply reply(int status, Json body) { return JsonReply{status, std::move(body)}; }

Json object_with(const char* key, Json value) {
    Json o = Json::object();
    o[key] = std::move(value);
    return o;
}

JsonReply failure(int status, const std::exception& e) { return reply(status, object_with("error", e.what())); }

// Runs a route body; any failure that escapes it is a 500 with its text.
template <class Body>
JsonReply guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return failure(500, e);
    }
}

// The record id of the path's "{id}" segment (ASCII digits, leading zeros
// allowed); empty for an id too large for any row, so that the route
// answers "missing" without asking the store.
std::optional<std::int64_t> record_id(const RouteRequest& req) { return read_integer(req.id, OutOfRange::fail); }

// "limit": a whole number (optional sign, Unicode blanks around it), else 100.
// Numbers beyond the 64-bit range mean "everything" anyway.
std::int64_t read_limit(const ParamMap& query) { return read_integer(pick(query, "limit")).value_or(100); }

// The list's page parameters: what a list request names beyond limit, q and
// category. A request naming none of them is answered as it always was.
constexpr std::array<const char*, 5> PAGE_PARAMS = {"sort", "offset", "after", "find", "query"};

bool asks_for_page(const ParamMap& query) {
    return std::any_of(PAGE_PARAMS.begin(), PAGE_PARAMS.end(),
                       [&](const char* name) { return !pick(query, name).empty(); });
}

// A cursor as the reply's `next` gives it and `after` takes it back: the
// last row's id, ":", its sort key.
std::string cursor_text(const store::ListCursor& cursor) { return std::to_string(cursor.id) + ":" + cursor.key; }

std::optional<store::ListCursor> read_cursor(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view digits = text.substr(0, colon);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const std::optional<std::int64_t> id = read_integer(digits, OutOfRange::fail);
    if (!id) return std::nullopt;
    return store::ListCursor{*id, std::string(text.substr(colon + 1))};
}

// A list longer than this is streamed (see list_streamed); a page is at most
// this long (the rest follows through its `next`).
constexpr std::int64_t STREAM_LIST_ABOVE = 1000;

struct PageRequest {
    store::ListQuery query;
    std::string error;  // why the parameters were refused
};

PageRequest read_page(const ParamMap& params) {
    PageRequest out;
    store::ListQuery& q = out.query;
    q.limit = read_limit(params);
    if (q.limit < 0 || q.limit > STREAM_LIST_ABOVE) q.limit = STREAM_LIST_ABOVE;
    q.keyword = trim(pick(params, "q"));
    q.find = trim(pick(params, "find"));
    if (std::string c = trim(pick(params, "category")); !c.empty()) q.category = std::move(c);
    const std::string sort = trim(pick(params, "sort", "newest"));
    if (sort == "newest") q.sort = store::ListSort::newest;
    else if (sort == "oldest") q.sort = store::ListSort::oldest;
    else if (sort == "name") q.sort = store::ListSort::name;
    else if (sort == "birth") q.sort = store::ListSort::birth;
    else out.error = "参数 sort 的值无效：“" + sort + "”（应为 newest、oldest、name 或 birth）";
    if (const std::string offset = pick(params, "offset"); !offset.empty()) {
        const std::optional<std::int64_t> n = read_integer(offset);
        if (n && *n >= 0) q.offset = *n;
        else if (out.error.empty()) out.error = "参数 offset 的值无效：“" + trim(offset) + "”（应为不小于 0 的整数）";
    }
    if (const std::string after = pick(params, "after"); !after.empty()) {
        q.after = read_cursor(after);
        if (!q.after && out.error.empty()) out.error = "参数 after 的值无效：应为上一页回复中 next 的值";
    }
    // `query`: a chart query, with `borrow` and, for its layer words, `at`.
    if (const std::string text = pick(params, "query"); !text.empty() && out.error.empty()) {
        try {
            auto filter = std::make_shared<store::ChartFilter>();
            filter->query = read_query(text);
            filter->options = read_query_options(params);
            if (filter->query.needs_moment()) {
                if (pick(params, "at").empty()) throw Error(std::string(query::QUERY_NEEDS_MOMENT));
                const LayerMoment at = read_at_moment(params);
                filter->at = at.date;
                filter->at_clock = at.clock;
            }
            q.chart = std::move(filter);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    }
    return out;
}

// ---------------------------------------------------------------- routes

// With page parameters the reply also says how many records the search and
// filter find (`matched`) and where the next page starts (`next`, null
// after the last page).
JsonReply api_page(const ParamMap& params) {
    const PageRequest request = read_page(params);
    if (!request.error.empty()) return reply(400, object_with("error", request.error));
    return guarded([&] {
        store::ListPage page = store::list_page(request.query);
        Json body = Json::object();
        body["items"] = summaries_json(page.rows);
        body["total"] = store::count_charts();
        body["categories"] = categories_json(store::list_categories());
        body["matched"] = page.matched;
        body["next"] = page.next ? Json(cursor_text(*page.next)) : Json(nullptr);
        return reply(200, std::move(body));
    });
}

}  // namespace

JsonReply history_list_reply(const ParamMap& query) {
    if (asks_for_page(query)) return api_page(query);
    return guarded([&] {
        const std::int64_t limit = read_limit(query);
        const std::string keyword = trim(pick(query, "q"));
        std::optional<std::string> category;
        if (std::string c = trim(pick(query, "category")); !c.empty()) category = std::move(c);
        Json body = Json::object();
        body["items"] = summaries_json(store::list_charts(limit, keyword, category));
        body["total"] = store::count_charts();
        body["categories"] = categories_json(store::list_categories());
        return reply(200, std::move(body));
    });
}

namespace {

// The list of history_list_reply, written a row at a time from one read transaction:
// the same bytes, never held whole. The categories are read first (reading
// them registers names the dictionary lacks, which a read transaction cannot).
void list_streamed(const ParamMap& query, httplib::Response& res) {
    StreamSlot slot = StreamSlot::take();
    if (!slot) return send_busy(res);
    const std::string keyword = trim(pick(query, "q"));
    std::optional<std::string> category;
    if (std::string c = trim(pick(query, "category")); !c.empty()) category = std::move(c);
    std::shared_ptr<store::ChartListing> listing;
    std::string categories;
    try {
        categories = to_json_text(categories_json(store::list_categories()));
        listing = std::make_shared<store::ChartListing>(read_limit(query), keyword, category);
    } catch (const std::exception& e) {
        return send_json(res, object_with("error", e.what()), 500);
    }
    res.status = 200;
    send_streamed(res, std::move(slot), "application/json; charset=utf-8",
                  [listing, categories = std::move(categories)](const PiecePut& put) {
                      bool first = true;
                      return put("{\"items\": [") && listing->each([&](const store::ChartSummary& row) {
                          const std::string item = to_json_text(summary_json(row));
                          const bool ok = put(first ? "" : ", ") && put(item);
                          first = false;
                          return ok;
                      }) && put("], \"total\": " + std::to_string(listing->total()) + ", \"categories\": ") &&
                             put(categories) && put("}");
                  });
}

JsonReply api_categories() {
    return guarded([] { return reply(200, object_with("categories", categories_json(store::list_categories()))); });
}

}  // namespace

JsonReply history_record_reply(const std::optional<std::int64_t>& id) {
    return guarded([&] {
        std::optional<store::StoredRecord> record;
        if (id) record = store::get_chart(*id);
        if (!record) return reply(404, object_with("error", MISSING_RECORD));
        Json item = record_json(*record);
        // The note is this machine's alone: added here, never in record_json,
        // which the cloud payload is made of.
        if (std::optional<std::string> note = store::get_note(*id)) item["note"] = std::move(*note);
        return reply(200, object_with("item", std::move(item)));
    });
}

namespace {

// "on_duplicate": what saving a birth that is saved already does; absent or
// blank is "update".
std::optional<store::OnDuplicate> read_on_duplicate(const ParamMap& form) {
    const std::string value = trim(pick(form, "on_duplicate"));
    if (value.empty() || value == "update") return store::OnDuplicate::update;
    if (value == "new") return store::OnDuplicate::new_record;
    if (value == "ask") return store::OnDuplicate::ask;
    return std::nullopt;
}

// 409: the birth is saved under another name; nothing was written.
JsonReply duplicate_reply(const store::Duplicate& dup) {
    const std::string shown = trim(dup.name).empty() ? std::string(NO_NAME) : trim(dup.name);
    Json body = Json::object();
    body["error"] = "已有相同出生资料的记录：第 " + std::to_string(dup.id) + " 号记录（" + shown + "）";
    Json duplicate = Json::object();
    duplicate["id"] = dup.id;
    duplicate["name"] = dup.name;
    body["duplicate"] = std::move(duplicate);
    return reply(409, std::move(body));
}

// True when the body is a form as the page sends it, or there is no body:
// a save read from anything else would be read as no fields at all.
bool form_body(const RouteRequest& req) {
    const std::string type = req.raw.get_header_value("Content-Type");
    if (type.empty()) return req.body.empty();
    return lower_ascii(trim(std::string_view(type).substr(0, type.find(';')))) == "application/x-www-form-urlencoded";
}

}  // namespace

std::variant<std::int64_t, JsonReply> save_history_record(const ParamMap& form) {
    const std::optional<store::OnDuplicate> on_duplicate = read_on_duplicate(form);
    if (!on_duplicate)
        return reply(400, object_with("error", "参数 on_duplicate 的值无效：“" + trim(pick(form, "on_duplicate")) +
                                                   "”（应为 update、new 或 ask）"));
    try {
        const ChartRequest req = read_saved_birth(form);
        const core::Chart chart = core::build_chart(req.input);
        const store::BirthEntry entry = store::entry_of(req);
        auto saved = store::save_chart(entry, req.signature, chart, document_text(chart, &req), *on_duplicate);
        if (const auto* dup = std::get_if<store::Duplicate>(&saved)) return duplicate_reply(*dup);
        return std::get<std::int64_t>(saved);
    } catch (const std::exception& e) {
        return failure(400, e);
    }
}

namespace {

JsonReply api_save(const RouteRequest& raw) {
    if (!form_body(raw))
        return reply(415, object_with("error", "保存的内容应为表单（application/x-www-form-urlencoded），没有保存"));
    const ParamMap form = raw.form();
    const std::variant<std::int64_t, JsonReply> saved = save_history_record(form);
    if (const auto* refused = std::get_if<JsonReply>(&saved)) return *refused;
    const std::int64_t id = std::get<std::int64_t>(saved);
    // The record is written; what follows can no longer undo it.
    return guarded([&] {
        Json body = Json::object();
        body["ok"] = true;
        body["id"] = id;
        body["total"] = store::count_charts();
        body["cloud"] = upload_saved_record(
            id, pick(form, "token"));  // once the local save is final; a page-held login sends its token
        return reply(200, std::move(body));
    });
}

JsonReply api_rename(const std::optional<std::int64_t>& id, const ParamMap& form) {
    return guarded([&] {
        const std::string name = trim(pick(form, "name"));
        const bool ok = id && store::rename_chart(*id, name);
        Json body = Json::object();
        body["ok"] = ok;
        body["name"] = name;
        return reply(ok ? 200 : 404, std::move(body));
    });
}

JsonReply api_get_note(const std::optional<std::int64_t>& id) {
    return guarded([&] {
        // Two reads: a record deleted in between answers an empty note.
        if (!id || !store::get_chart(*id)) return reply(404, object_with("error", MISSING_RECORD));
        return reply(200, object_with("note", store::get_note(*id).value_or("")));
    });
}

JsonReply api_set_note(const std::optional<std::int64_t>& id, const ParamMap& form) {
    return guarded([&] {
        const std::string note = trim(pick(form, "note"));
        store::Outcome<bool> outcome = false;
        if (id) outcome = store::set_note(*id, note);
        if (const auto* refusal = std::get_if<store::Refusal>(&outcome)) return reply(400, outcome_json(*refusal));
        const bool ok = std::get<bool>(outcome);
        if (!ok) return reply(404, object_with("error", MISSING_RECORD));
        Json body = Json::object();
        body["ok"] = true;
        body["note"] = note;
        return reply(200, std::move(body));
    });
}

// What a category change did (200), or the store's refusal (400).
template <class Done>
JsonReply outcome_reply(const store::Outcome<Done>& outcome) {
    if (const auto* refusal = std::get_if<store::Refusal>(&outcome)) return reply(400, outcome_json(*refusal));
    return reply(200, outcome_json(std::get<Done>(outcome)));
}

JsonReply api_add_category(const ParamMap& form) {
    return guarded([&] { return outcome_reply(store::add_category(pick(form, "name"))); });
}

JsonReply api_rename_category(const ParamMap& form) {
    return guarded([&] { return outcome_reply(store::rename_category(pick(form, "name"), pick(form, "new_name"))); });
}

JsonReply api_delete_category(const ParamMap& form) {
    // "mode": what becomes of the category's charts; absent is "move".
    const std::string mode = pick(form, "mode", "move");
    if (mode != "move" && mode != "purge")
        return reply(400, outcome_json(store::Refusal{"参数 mode 的值无效：“" + mode + "”（应为 move 或 purge）"}));
    return guarded([&] { return outcome_reply(store::delete_category(pick(form, "name"), mode)); });
}

JsonReply api_set_category(const std::optional<std::int64_t>& id, const ParamMap& form) {
    return guarded([&] {
        const std::string category = trim(pick(form, "category"));
        store::Outcome<bool> outcome = false;
        if (id) outcome = store::set_category(*id, category);
        if (const auto* refusal = std::get_if<store::Refusal>(&outcome)) return reply(400, outcome_json(*refusal));
        const bool ok = std::get<bool>(outcome);
        Json body = Json::object();
        body["ok"] = ok;
        body["category"] = category;
        return reply(ok ? 200 : 404, std::move(body));
    });
}

JsonReply api_delete_one(const std::optional<std::int64_t>& id) {
    return guarded([&] {
        const bool ok = id && store::delete_chart(*id);
        return reply(ok ? 200 : 404, object_with("ok", ok));
    });
}

JsonReply api_clear() {
    return guarded([] { return reply(200, object_with("deleted", store::clear_all())); });
}

}  // namespace

void register_history_routes(Router& router) {
    auto form = [](auto route) { return [route](const RouteRequest& req) { return route(req.form()); }; };
    auto record = [](auto route) { return [route](const RouteRequest& req) { return route(record_id(req)); }; };
    router.add("GET", "/api/charts", [](const RouteRequest& req, httplib::Response& res) {
        const std::int64_t limit = read_limit(req.query);
        if ((limit < 0 || limit > STREAM_LIST_ABOVE) && !asks_for_page(req.query)) return list_streamed(req.query, res);
        const JsonReply reply = history_list_reply(req.query);
        send_json(res, reply.body, reply.status);
    });
    router.add_json("GET", "/api/categories", [](const RouteRequest&) { return api_categories(); });
    router.add_json("GET", "/api/charts/categories", [](const RouteRequest&) { return api_categories(); });
    router.add_json("GET", "/api/charts/{id}", record(history_record_reply));
    router.add_json("POST", "/api/charts", api_save);
    router.add_json("POST", "/api/categories", form(api_add_category));
    router.add_json("PUT", "/api/charts/{id}/category",
                    [](const RouteRequest& req) { return api_set_category(record_id(req), req.form()); });
    router.add_json("PUT", "/api/charts/{id}/name",
                    [](const RouteRequest& req) { return api_rename(record_id(req), req.form()); });
    router.add_json("GET", "/api/charts/{id}/note", record(api_get_note));
    router.add_json("PUT", "/api/charts/{id}/note",
                    [](const RouteRequest& req) { return api_set_note(record_id(req), req.form()); });
    router.add_json("PUT", "/api/categories", form(api_rename_category));
    router.add_json("DELETE", "/api/charts", [](const RouteRequest&) { return api_clear(); });
    router.add_json("DELETE", "/api/categories", form(api_delete_category));
    router.add_json("DELETE", "/api/charts/{id}", record(api_delete_one));
}

}  // namespace ziwei::app
