#include "app/api/cloud_routes.hpp"

#include <exception>
#include <set>
#include <string>

#include "app/api/history_json.hpp"
#include "app/api/upload.hpp"
#include "app/cloud/cloud.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"
#include "app/util/local_time.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"

namespace ziwei::app {

namespace {

using cloud::CloudError;
using cloud::CloudUnreachable;
using Json = nlohmann::ordered_json;

JsonReply reply(Json body) { return JsonReply{200, std::move(body)}; }

Json member_or(const Json& object, const char* key, const Json& fallback) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : *it;
}

// The success form: the result's `msg` and `data`, nothing else of it.
JsonReply cloud_ok(const Json& result) {
    Json body = Json::object();
    body["ok"] = true;
    body["msg"] = cloud::value_text(member_or(result, "msg", ""));
    Json data = member_or(result, "data", Json::object());
    // Anything but an object, such as a list or a text, is replaced by {}, so the page can read
    // `data` by key.
    body["data"] = data.is_object() ? data : Json::object();
    return reply(std::move(body));
}

// The failure form of any failure; only CloudUnreachable is `unreachable`,
// only a CloudError carries the service's `data`.
JsonReply cloud_fail(const std::exception& e) {
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a plain
    // Error passes through with `data` {} and `unreachable` false.
    const auto* refusal = dynamic_cast<const CloudError*>(&e);
    Json body = Json::object();
    body["ok"] = false;
    std::string msg = e.what();
    body["msg"] = msg.empty() ? std::string(cloud::MSG_REQUEST_FAILED) : msg;
    body["unreachable"] = dynamic_cast<const CloudUnreachable*>(&e) != nullptr;
    // This key and `busy` are written only when true, while `unreachable` is present in every
    // failure.
    if (dynamic_cast<const cloud::CloudTimedOut*>(&e) != nullptr) body["timedOut"] = true;
    if (dynamic_cast<const cloud::CloudBusy*>(&e) != nullptr) body["busy"] = true;
    body["data"] = refusal != nullptr ? refusal->data() : Json::object();
    return reply(std::move(body));
}

// Runs an operation and answers its result or its failure.
template <class Operation>
JsonReply relay(Operation&& operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        // Caught by reference, so the exception keeps its real type, which the casts in cloud_fail
        // depend on.
        return cloud_fail(e);
    }
}

// The body's `token` when non-empty, else the saved login's.
std::string route_token(const Json& body) { return cloud::token_or_saved(cloud::member_text(body, "token")); }

// ---------------------------------------------------------------- POST routes

JsonReply route_login(const Json& body) {
    Json result = cloud::login(cloud::member_text(body, "username"), cloud::member_text(body, "password"),
                               cloud::member_text(body, "code"), cloud::member_text(body, "uuid"));
    const Json& data = result.at("data");  // login_shape: the token is text, "" when none came
    auto remember = body.find("remember");
    const bool forget = remember != body.end() && remember->is_boolean() && !remember->get<bool>();
    if (!data.at("token").get_ref<const std::string&>().empty() && !forget) {
        Json info = Json::object();
        for (const char* key : {"token", "userId", "username", "nickname", "email"}) info[key] = data.at(key);
        info["savedAt"] = local_now_text("%Y-%m-%dT%H:%M:%S");
        cloud::save_auth(info);
    }
    return cloud_ok(result);
}

JsonReply route_logout(const Json& body) {
    cloud::logout(route_token(body));  // a refusal leaves here, and the saved login stays
    cloud::clear_auth();
    return cloud_ok(Json{{"msg", "已退出登录"}});
}

JsonReply route_sync(const Json& body) {
    const std::int64_t id = read_integer(cloud::member_text(body, "id"), OutOfRange::fail).value_or(0);
    std::string client_id, title, chart_json;
    if (id > 0) {
        auto item = store::cloud_payload(id);
        if (!item) return cloud_fail(Error("本机没有这条记录"));
        client_id = item->client_chart_id;
        title = item->title;
        chart_json = chart_json_text(*item);
    } else {
        client_id = cloud::member_text(body, "clientChartId");
        title = cloud::member_text(body, "title");
        chart_json = cloud::member_text(body, "chartJson");
    }
    const std::string token = route_token(body);
    const cloud::Deadline deadline;  // the upload and the quota share one time-out, as a save's do
    Json result = cloud::sync_chart(token, client_id, title, chart_json, "");
    if (id > 0) store::unqueue_upload(id);
    result["data"]["quota"] = deadline.passed() ? Json(nullptr) : cloud::chart_quota_or_null(token);
    return cloud_ok(result);
}

JsonReply route_sync_all(const Json& body) {
    Json items = payloads_json(store::all_cloud_payloads());
    // Answered before route_token is called, so having nothing to upload needs no login and sends
    // no request.
    if (items.empty()) {
        Json data = Json::object();
        data["synced"] = 0;
        data["skipped"] = 0;
        Json result = Json::object();
        result["msg"] = "本机没有需要同步的命盘";
        result["data"] = std::move(data);
        return cloud_ok(result);
    }
    return cloud_ok(cloud::sync_charts(route_token(body), items));
}

// ---------------------------------------------------------------- bringing charts back

// Cloud charts listed for bringing back at once, at most; the rest come
// after those are brought back.
constexpr std::size_t MAX_MISSING_SHOWN = 200;
constexpr std::int64_t LIST_PAGE = 200;

// The birth a cloud record holds, in one line of the texts the record
// keeps: the solar date and time, the gender, the lunar date, the place.
std::string birth_text(const std::string& record_text) {
    const std::optional<Json> record = read_json(record_text);
    if (!record || !record->is_object()) return "";
    std::string out;
    for (const char* key : {"solar_text", "gender", "lunar_text", "city"}) {
        const std::string value = cloud::member_text(*record, key);
        if (!value.empty()) out += (out.empty() ? "" : " ") + value;
    }
    return out;
}

// The account's charts this history lacks (by their cloud key), each with
// the birth its record holds: the list gives no records, so each missing
// one's is fetched.
JsonReply route_missing(const Json& body) {
    const std::string token = route_token(body);
    const std::set<std::string> here = store::client_ids();
    Json rows = Json::array();
    std::int64_t total = 0, missing = 0;
    for (std::int64_t page = 1;; ++page) {
        const Json list = cloud::list_cloud_charts(token, page, LIST_PAGE).at("data");
        total = list.at("total").get<std::int64_t>();
        const Json& got = list.at("rows");
        for (const Json& row : got) {
            if (here.count(row.at("clientChartId").get<std::string>())) continue;
            ++missing;
            if (rows.size() < MAX_MISSING_SHOWN) rows.push_back(row);
        }
        if (got.size() < static_cast<std::size_t>(LIST_PAGE) || page * LIST_PAGE >= total) break;
    }
    for (Json& row : rows) {
        const Json chart = cloud::get_cloud_chart(token, row.at("chartId").get<std::string>()).at("data");
        row["birth"] = birth_text(chart.at("chartJson").get<std::string>());
    }
    Json data = Json::object();
    data["total"] = total;
    data["missing"] = missing;
    data["rows"] = std::move(rows);
    Json result = Json::object();
    result["msg"] = missing == 0 ? "云端的命盘本机都有了" : "云端有 " + std::to_string(missing) + " 个命盘本机没有";
    result["data"] = std::move(data);
    return cloud_ok(result);
}

// Brings the chosen cloud charts (`chartIds`) into the history, cast again
// from their records as a backup's records are.
JsonReply route_restore(const Json& body) {
    const std::string token = route_token(body);
    auto ids = body.find("chartIds");
    if (ids == body.end() || !ids->is_array() || ids->empty()) return cloud_fail(Error("请选择要恢复的命盘"));
    std::vector<store::CloudRecord> records;
    for (const Json& id : *ids) {
        if (!id.is_string()) continue;
        const Json chart = cloud::get_cloud_chart(token, id.get<std::string>()).at("data");
        records.push_back({chart.at("clientChartId").get<std::string>(), chart.at("chartJson").get<std::string>()});
    }
    const store::ImportResult done = store::import_cloud_records(records);
    Json data = Json::object();
    data["added"] = done.added;
    data["present"] = done.present;
    data["refused"] = done.refused;
    data["reasons"] = done.reasons;
    Json result = Json::object();
    result["msg"] = done.error ? *done.error : store::import_summary(done);
    result["data"] = std::move(data);
    if (done.error) return cloud_fail(Error(*done.error));
    return cloud_ok(result);
}

JsonReply post_route(std::string_view path, const Json& body) {
    auto f = [&body](const char* key) { return cloud::member_text(body, key); };
    if (path == "/cloud/register")
        return cloud_ok(
            cloud::register_account(f("username"), f("password"), f("email"), f("code"), f("uuid"), f("nickname")));
    if (path == "/cloud/login") return route_login(body);
    if (path == "/cloud/activate-code") return cloud_ok(cloud::activate_by_code(f("email"), f("code")));
    if (path == "/cloud/resend") return cloud_ok(cloud::resend_activation(f("email"), f("code"), f("uuid")));
    if (path == "/cloud/forgot") return cloud_ok(cloud::forgot_password(f("email"), f("code"), f("uuid")));
    if (path == "/cloud/me") return cloud_ok(cloud::whoami(f("token")));
    if (path == "/cloud/logout") return route_logout(body);
    if (path == "/cloud/chart/quota") return cloud_ok(cloud::chart_quota(route_token(body)));
    if (path == "/cloud/chart/sync") return route_sync(body);
    if (path == "/cloud/chart/sync-all") return route_sync_all(body);
    if (path == "/cloud/chart/list") return cloud_ok(cloud::list_cloud_charts(route_token(body), 1, 200));
    if (path == "/cloud/chart/missing") return route_missing(body);
    if (path == "/cloud/chart/restore") return route_restore(body);
    if (path == "/cloud/chart/remove") return cloud_ok(cloud::delete_cloud_chart(route_token(body), f("chartId")));
    return cloud_fail(Error("未知的云端接口"));
}

// ---------------------------------------------------------------- GET routes

JsonReply route_status() {
    auto auth = cloud::load_auth();
    Json body = Json::object();
    body["ok"] = true;
    body["logged"] = auth.has_value();
    body["auth"] = auth ? *auth : Json::object();
    body["base"] = cloud::base_url();
    // Saves waiting for the cloud, named only while there are some.
    try {
        if (const std::int64_t waiting = queued_for(""); waiting > 0) body["queued"] = waiting;
    } catch (const std::exception&) {
        // The history cannot be read now: the login is still told.
    }
    return reply(std::move(body));
}

// After a call that reached the service (answered or refused): the saves
// waiting for the login it was made with go up (`page_token` as the page
// sent it, "" for the saved login).
JsonReply then_queued(JsonReply reply, std::string page_token) {
    if (!reply.body.value("unreachable", false)) upload_queued_later(std::move(page_token));
    return reply;
}

}  // namespace

void register_cloud_routes(Router& router) {
    start_queue_retries();
    router.add_json("GET", "/cloud/captcha", [](const RouteRequest&) {
        return then_queued(relay([] { return cloud_ok(cloud::get_captcha()); }), "");
    });
    router.add_json("GET", "/cloud/interpret-config", [](const RouteRequest&) {
        return then_queued(relay([] { return cloud_ok(cloud::get_interpret_config()); }), "");
    });
    router.add_json("GET", "/cloud/status", [](const RouteRequest&) { return route_status(); });
    router.add_json("POST", "/cloud/*", [](const RouteRequest& req) {
        Json body = req.json();
        if (!body.is_object()) body = Json::object();
        JsonReply reply = relay([&] { return post_route(req.path, body); });
        // A logout has just ended the login the queue would go up with.
        if (req.path == "/cloud/logout") return reply;
        return then_queued(std::move(reply), cloud::member_text(body, "token"));
    });
}

}  // namespace ziwei::app
