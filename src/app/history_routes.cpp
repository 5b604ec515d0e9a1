// The history routes: each reads its input, makes its store calls and wraps
// the result in a JSON reply. A store failure becomes 500 {"error": text}
// except where the route documents otherwise (saving: 400).
#include "app/history_routes.hpp"

#include <cstdint>
#include <exception>
#include <string>

#include "app/cloud_routes.hpp"
#include "app/document.hpp"
#include "app/numbers.hpp"
#include "app/store.hpp"
#include "app/text.hpp"
#include "core/chart.hpp"

namespace ziwei::app {

namespace {

using store::Json;

constexpr const char* MISSING_RECORD = "记录不存在";
constexpr std::string_view CHARTS = "/api/charts";
constexpr std::string_view CHARTS_PREFIX = "/api/charts/";
constexpr std::string_view CATEGORIES = "/api/categories";
constexpr std::string_view CHARTS_CATEGORIES = "/api/charts/categories";
constexpr std::string_view CATEGORY_SUFFIX = "/category";

JsonReply reply(int status, Json body) { return JsonReply{status, std::move(body)}; }

Json object_with(const char* key, Json value) {
    Json o = Json::object();
    o[key] = std::move(value);
    return o;
}

JsonReply failure(int status, const std::exception& e) {
    return reply(status, object_with("error", e.what()));
}

// Runs a route body; any failure that escapes it is a 500 with its text.
template <class Body>
JsonReply guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return failure(500, e);
    }
}

// The record id of a path segment: one or more ASCII digits, leading zeros
// allowed. `valid` is false for anything else; an id too large for any row
// is valid but `id` stays empty, so the route answers "missing" without
// asking the store.
struct IdSegment {
    bool valid = false;
    std::optional<std::int64_t> id;
};

IdSegment read_id(std::string_view digits) {
    IdSegment seg;
    if (digits.empty()) return seg;
    for (char c : digits)
        if (c < '0' || c > '9') return seg;
    seg.valid = true;
    seg.id = read_integer(digits, OutOfRange::fail);
    return seg;
}

// "limit": a whole number (optional sign, Unicode blanks around it), else 100.
// Numbers beyond the 64-bit range mean "everything" anyway.
std::int64_t read_limit(const ParamMap& query) { return read_integer(pick(query, "limit")).value_or(100); }

// ---------------------------------------------------------------- routes

JsonReply api_list(const ParamMap& query) {
    return guarded([&] {
        const std::int64_t limit = read_limit(query);
        const std::string keyword = trim(pick(query, "q"));
        std::optional<std::string> category;
        if (std::string c = trim(pick(query, "category")); !c.empty()) category = std::move(c);
        Json body = Json::object();
        body["items"] = store::list_charts(limit, keyword, category);
        body["total"] = store::count_charts();
        body["categories"] = store::list_categories();
        return reply(200, std::move(body));
    });
}

JsonReply api_categories() {
    return guarded([] { return reply(200, object_with("categories", store::list_categories())); });
}

JsonReply api_detail(const IdSegment& seg) {
    return guarded([&] {
        std::optional<Json> record;
        if (seg.id) record = store::get_chart(*seg.id);
        if (!record) return reply(404, object_with("error", MISSING_RECORD));
        return reply(200, object_with("item", std::move(*record)));
    });
}

JsonReply api_save(const ParamMap& form) {
    std::int64_t id = 0;
    try {
        const ChartRequest req = read_chart_params(form);
        const core::Chart chart = core::build_chart(req.input);
        id = store::save_chart(req, chart, document_text(chart, req.school, &req));
    } catch (const std::exception& e) {
        return failure(400, e);
    }
    // The record is written; what follows can no longer undo it.
    return guarded([&] {
        Json body = Json::object();
        body["ok"] = true;
        body["id"] = id;
        body["total"] = store::count_charts();
        body["cloud"] = upload_saved_record(id);  // once the local save is final
        return reply(200, std::move(body));
    });
}

// The store's own result object, 200 when it says ok, else 400.
JsonReply store_result(Json result) {
    const bool ok = result.value("ok", false);
    return reply(ok ? 200 : 400, std::move(result));
}

JsonReply api_add_category(const ParamMap& form) {
    return guarded([&] { return store_result(store::add_category(pick(form, "name"))); });
}

JsonReply api_rename_category(const ParamMap& form) {
    return guarded([&] {
        return store_result(store::rename_category(pick(form, "name"), pick(form, "new_name")));
    });
}

JsonReply api_delete_category(const ParamMap& form) {
    return guarded([&] {
        return store_result(store::delete_category(pick(form, "name"), pick(form, "mode", "move")));
    });
}

JsonReply api_set_category(const IdSegment& seg, const ParamMap& form) {
    return guarded([&] {
        const std::string category = trim(pick(form, "category"));
        const bool ok = seg.id && store::set_category(*seg.id, category);
        Json body = Json::object();
        body["ok"] = ok;
        body["category"] = category;
        return reply(ok ? 200 : 404, std::move(body));
    });
}

JsonReply api_delete_one(const IdSegment& seg) {
    return guarded([&] {
        const bool ok = seg.id && store::delete_chart(*seg.id);
        return reply(ok ? 200 : 404, object_with("ok", ok));
    });
}

JsonReply api_clear() {
    return guarded([] { return reply(200, object_with("deleted", store::clear_all())); });
}

}  // namespace

std::optional<JsonReply> history_route(std::string_view method, std::string_view path,
                                       const ParamMap& query,
                                       const std::function<ParamMap()>& read_form) {
    // "/api/charts/{id}" and "/api/charts/{id}/category"
    IdSegment record;
    bool record_category = false;
    if (path.starts_with(CHARTS_PREFIX)) {
        std::string_view rest = path.substr(CHARTS_PREFIX.size());
        if (rest.ends_with(CATEGORY_SUFFIX)) {
            record = read_id(rest.substr(0, rest.size() - CATEGORY_SUFFIX.size()));
            record_category = record.valid;
        }
        if (!record.valid) record = read_id(rest);
    }
    const bool record_path = record.valid && !record_category;

    if (method == "GET") {
        if (path == CHARTS) return api_list(query);
        if (path == CATEGORIES || path == CHARTS_CATEGORIES) return api_categories();
        if (record_path) return api_detail(record);
    } else if (method == "POST") {
        if (path == CHARTS) return api_save(read_form());
        if (path == CATEGORIES) return api_add_category(read_form());
    } else if (method == "PUT") {
        if (record_category) return api_set_category(record, read_form());
        if (path == CATEGORIES) return api_rename_category(read_form());
    } else if (method == "DELETE") {
        if (path == CHARTS) return api_clear();
        if (path == CATEGORIES) return api_delete_category(read_form());
        if (record_path) return api_delete_one(record);
    }
    return std::nullopt;
}

}  // namespace ziwei::app
