#include "app/cloud/cloud.hpp"

#include <utility>

namespace ziwei::app::cloud {

namespace {

using Member = std::pair<const char*, std::string_view>;

// A payload object with its members in the order given.
Json payload(std::initializer_list<Member> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = std::string(value);
    return out;
}

Json get(std::string_view path, std::string_view token = "") {
    return _request(path, std::nullopt, token, "GET");
}

// A text member of the reply's top level when non-empty, else of its `data`.
std::string top_or_data(const Json& result, const char* key) {
    if (auto it = result.find(key); it != result.end()) {
        if (std::string top = value_text(*it); !top.empty()) return top;
    }
    const Json& data = result.at("data");
    if (auto it = data.find(key); it != data.end()) return value_text(*it);
    return "";
}

Json with_msg_and_data(Json data) {
    Json out = Json::object();
    out["msg"] = "";
    out["data"] = std::move(data);
    return out;
}

Json member_or_null(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

}  // namespace

std::string _as_data_uri(std::string_view img) {
    if (img.empty() || img.starts_with("data:")) return std::string(img);
    std::string_view mime = "image/jpeg";
    if (img.starts_with("iVBOR")) mime = "image/png";
    else if (img.starts_with("R0lGOD")) mime = "image/gif";
    return "data:" + std::string(mime) + ";base64," + std::string(img);
}

std::string qr_url(std::string_view qr, std::string_view base) {
    if (qr.empty() || qr.starts_with("http")) return std::string(qr);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.ends_with("/prod-api")) base.remove_suffix(std::string_view("/prod-api").size());
    return std::string(base) + std::string(qr);
}

Json get_captcha() {
    const Json result = get("/captchaImage");
    Json data = Json::object();
    data["uuid"] = top_or_data(result, "uuid");
    data["img"] = _as_data_uri(top_or_data(result, "img"));
    return with_msg_and_data(std::move(data));
}

Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view code, std::string_view uuid, std::string_view nickname) {
    return _post("/ziwei/auth/register",
                 payload({{"username", username}, {"password", password}, {"confirm", password},
                          {"email", email}, {"code", code}, {"uuid", uuid}, {"nickname", nickname}}));
}

Json login(std::string_view account, std::string_view password, std::string_view code, std::string_view uuid) {
    return _post("/ziwei/auth/login",
                 payload({{"username", account}, {"password", password}, {"code", code}, {"uuid", uuid}}));
}

Json activate_by_code(std::string_view email, std::string_view code) {
    return _post("/ziwei/auth/activate-by-code", payload({{"email", email}, {"code", code}}));
}

Json resend_activation(std::string_view email, std::string_view code, std::string_view uuid) {
    return _post("/ziwei/auth/resend-activation", payload({{"email", email}, {"code", code}, {"uuid", uuid}}));
}

Json forgot_password(std::string_view email, std::string_view code, std::string_view uuid) {
    return _post("/ziwei/auth/forgot-password", payload({{"email", email}, {"code", code}, {"uuid", uuid}}));
}

Json whoami(std::string_view token) { return get("/ziwei/auth/me", token); }

Json logout(std::string_view token) {
    try {
        return _post("/ziwei/auth/logout", std::nullopt, token);
    } catch (const CloudUnreachable&) {
        Json out = Json::object();
        out["msg"] = "已退出登录（离线）";
        out["data"] = Json::object();
        return out;
    }
}

Json chart_quota(std::string_view token) { return get("/ziwei/chart/quota", token); }

Json sync_chart(std::string_view token, std::string_view client_chart_id, std::string_view title,
                std::string_view chart_json, std::string_view engine_version) {
    return _post("/ziwei/chart",
                 payload({{"clientChartId", client_chart_id}, {"title", title}, {"chartJson", chart_json},
                          {"engineVersion", engine_version}}),
                 token);
}

Json sync_charts(std::string_view token, const Json& items) {
    Json body = Json::object();
    body["charts"] = items;
    return _post("/ziwei/chart/batch", body, token);
}

Json list_cloud_charts(std::string_view token, std::int64_t page, std::int64_t size) {
    return get("/ziwei/chart/list?pageNum=" + std::to_string(page) + "&pageSize=" + std::to_string(size), token);
}

Json delete_cloud_chart(std::string_view token, std::string_view chart_id) {
    return _request("/ziwei/chart/" + percent_encode_segment(chart_id), std::nullopt, token, "DELETE");
}

Json get_interpret_config() {
    const Json result = get("/ziwei/interpret/config");
    const Json& sent = result.at("data");
    Json data = Json::object();
    data["qrUrl"] = qr_url(value_text(member_or_null(sent, "qrUrl")), base_url());
    data["dailyLimit"] = member_or_null(sent, "dailyLimit");
    data["responseHours"] = member_or_null(sent, "responseHours");
    data["enabled"] = member_or_null(sent, "enabled");
    return with_msg_and_data(std::move(data));
}

}  // namespace ziwei::app::cloud
