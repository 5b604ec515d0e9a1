#include "app/api/pair_routes.hpp"

#include <exception>
#include <string>

#include "app/doc/pair_document.hpp"
#include "app/http/reply.hpp"
#include "app/store/store.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"

namespace ziwei::app {

ParamMap pair_params_with_records(const ParamMap& query) {
    ParamMap out = query;
    for (int who = 0; who < 2; ++who) {
        const std::string prefix(PAIR_PREFIXES[who]);
        const std::string key = prefix + ".id";
        const std::string text = pick(query, key);
        if (text.empty()) continue;
        const std::string person(PAIR_LABELS[who]);
        if (person_params(query, prefix).size() > 1)
            throw Error(person + "：给了记录（" + key + "）就不能再给其他 " + prefix + ". 参数");
        const auto id = read_integer(text, OutOfRange::fail);
        if (!id || *id < 1) throw Error(person + "：记录编号（" + key + "）不正确：" + text);
        const std::optional<ParamMap> saved = store::birth_params(*id);
        if (!saved) throw Error(person + "：找不到记录（" + key + "）：" + text);
        out.erase(key);
        for (const auto& [name, values] : *saved) out[prefix + "." + name] = values;
    }
    return out;
}

void register_pair_routes(Router& router) {
    router.add("GET", "/api/pair", [](const RouteRequest& req, httplib::Response& res) {
        const bool text = pick(req.query, "format") == "text";
        Script script = Script::simplified;
        std::string body;
        nlohmann::ordered_json reply;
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
            body = for_script(body, script, {pick(params, "a.name"), pick(params, "b.name")});
        } catch (const std::exception& e) {
            return send_json_error(res, 500, e.what());
        }
        res.status = 200;
        res.set_content(body, "text/plain; charset=utf-8");
    });
}

}  // namespace ziwei::app
