/*
 * Serves the pairing document and the list of kept pairings. For the document, a person named by
 * record id is first replaced by that record's own parameters, so the builders see one form of
 * input however the person was given. The kept-pairing handlers return a JsonReply and run their
 * store calls inside `guarded`, which separates a refused request (400 or 404) from a failing
 * store (500).
 */
#include "app/api/pair_routes.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "app/doc/pair_document.hpp"
#include "app/http/reply.hpp"
#include "app/store/store.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"

namespace ziwei::app {

namespace {

// The person `who` of the query given by their saved record instead, when
// the query names one.
void take_record(const ParamMap& query, int who, ParamMap& out) {
    const std::string prefix(PAIR_PREFIXES[who]);
    const std::string dotted = prefix + '.';
    const std::string key = dotted + "id";
    const std::string text = pick(query, key);
    if (text.empty()) return;
    const std::string person(PAIR_LABELS[who]);
    // The id is itself one of the person's parameters, so a size above 1 means something else was
    // given beside it. Refusing that avoids having to choose between the record and the typed
    // values.
    if (person_params(query, prefix).size() > 1)
        throw Error(person + "：给了记录（" + key + "）就不能再给其他 " + prefix + ". 参数");
    const auto id = read_integer(text, OutOfRange::fail);
    if (!id || *id < 1) throw Error(person + "：记录编号（" + key + "）不正确：" + text);
    const std::optional<ParamMap> saved = store::birth_params(*id);
    if (!saved) throw Error(person + "：找不到记录（" + key + "）：" + text);
    // The id is dropped and each saved parameter takes the person's prefix: for person `a`, `a.id`
    // goes and a saved `name` becomes `a.name`.
    out.erase(key);
    for (const auto& [name, values] : *saved) out[dotted + name] = values;
}

}  // namespace

ParamMap pair_params_with_records(const ParamMap& query) {
    ParamMap out = query;
    // Each person is looked up in the untouched `query` and written to `out`, so replacing the
    // first cannot affect the checks on the second. A person without an id stays as given.
    for (int who = 0; who < 2; ++who) take_record(query, who, out);
    return out;
}

namespace {

using Json = nlohmann::ordered_json;

JsonReply error_reply(int status, const std::string& message) {
    Json body = Json::object();
    body["error"] = message;
    return JsonReply{status, std::move(body)};
}

// Runs a route body; a store failure is a 500 with its text, as the history routes answer.
template <class Body>
JsonReply guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return error_reply(500, e.what());
    }
}

Json pair_json(const store::SavedPair& p) {
    return Json{{"id", p.id},
                {"a_id", p.a_id},
                {"b_id", p.b_id},
                {"a_name", p.a_name},
                {"b_name", p.b_name},
                {"note", p.note},
                {"created_at", p.created_at},
                {"updated_at", p.updated_at}};
}

JsonReply api_list_pairs() {
    return guarded([] {
        Json items = Json::array();
        for (const store::SavedPair& p : store::list_pairs()) items.push_back(pair_json(p));
        Json body = Json::object();
        body["items"] = std::move(items);
        return JsonReply{200, std::move(body)};
    });
}

// a_id, b_id: the two records; note: what the user keeps with them.
JsonReply api_save_pair(const ParamMap& form) {
    // Both ids are checked before the store is called, so bad input such as 0, -3 or a word is a
    // 400 naming the field, not a 500.
    std::int64_t ids[2] = {0, 0};
    const char* names[2] = {"a_id", "b_id"};
    for (int i = 0; i < 2; ++i) {
        const std::string text = pick(form, names[i]);
        const auto id = read_integer(text, OutOfRange::fail);
        if (!id || *id < 1) return error_reply(400, std::string("记录编号（") + names[i] + "）不正确：" + text);
        ids[i] = *id;
    }
    return guarded([&] {
        const store::Outcome<std::int64_t> saved = store::save_pair(ids[0], ids[1], pick(form, "note"));
        // The store reports a refusal as a value and a failure as an exception; only the exception
        // reaches `guarded` and becomes a 500.
        if (const auto* refusal = std::get_if<store::Refusal>(&saved)) return error_reply(400, refusal->message);
        Json body = Json::object();
        body["ok"] = true;
        body["id"] = std::get<std::int64_t>(saved);
        return JsonReply{200, std::move(body)};
    });
}

JsonReply api_delete_pair(std::string_view id_text) {
    return guarded([&] {
        const auto id = read_integer(id_text, OutOfRange::fail);
        // An unreadable id stops at the `&&` without a store call and is answered like a pair that
        // does not exist: ok false, 404.
        const bool ok = id && store::delete_pair(*id);
        Json body = Json::object();
        body["ok"] = ok;
        return JsonReply{ok ? 200 : 404, std::move(body)};
    });
}

}  // namespace

void register_pair_routes(Router& router) {
    router.add_json("GET", "/api/pairs", [](const RouteRequest&) { return api_list_pairs(); });
    router.add_json("POST", "/api/pairs", [](const RouteRequest& req) { return api_save_pair(req.form()); });
    router.add_json("DELETE", "/api/pairs/{id}", [](const RouteRequest& req) { return api_delete_pair(req.id); });
    router.add("GET", "/api/pair", [](const RouteRequest& req, httplib::Response& res) {
        const bool text = pick(req.query, "format") == "text";
        // Stays Simplified until `lang` has been read, so a refusal of `lang` itself, or of a JSON
        // request, is worded in Simplified. Reading it before the records lets later refusals
        // follow the reader's script.
        Script script = Script::simplified;
        std::string body;
        nlohmann::ordered_json reply;
        // Declared outside the try because the two names are needed again when the text is
        // converted.
        ParamMap params;
        try {
            if (text) script = read_lang_param(req.query);
            params = pair_params_with_records(req.query);
            if (text) body = pair_text_from_params(params);
            else reply = pair_from_params(params);
        } catch (const std::exception& e) {
            return send_json_error(res, 400, message_for_script(e.what(), script));
        }
        if (!text) return send_json(res, reply);
        try {
            // The names come from the merged parameters, so a saved record's name is used as well
            // as a typed one. The request has already been accepted by now, so a failure here is a
            // 500, not a 400.
            body = for_script(body, script, {pick(params, "a.name"), pick(params, "b.name")});
        } catch (const std::exception& e) {
            return send_json_error(res, 500, e.what());
        }
        res.status = 200;
        res.set_content(body, "text/plain; charset=utf-8");
    });
}

}  // namespace ziwei::app
