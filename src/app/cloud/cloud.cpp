/*
 * Turns each account or chart operation into one HTTP request and cuts the reply down to a message
 * and a fixed set of data members. Arguments are packed by payload() or put into the path, go out
 * through get(), post() or request(), and the reply passes through shaped() or message_only().
 * Errors thrown on the way reach the caller, except where logout() and chart_quota_or_null() turn
 * them into a result. No state is kept here between calls; the token is handed in each time.
 */
#include "app/cloud/cloud.hpp"

#include <utility>

#include "app/cloud/cloud_shapes.hpp"
#include "app/cloud/service_paths.hpp"

namespace ziwei::app::cloud {

namespace path = service_path;

namespace {

using Member = std::pair<const char*, std::string_view>;

// A payload object with its members in the order given.
Json payload(std::initializer_list<Member> members) {
    // Each value is copied into a JSON string, so the views need to live only until this returns.
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = std::string(value);
    return out;
}

// A GET carries no body, hence nullopt; the empty default token is for the requests made without a
// login.
Json get(std::string_view where, std::string_view token = "") { return request(where, std::nullopt, token, "GET"); }

// The result the operations return: a message and the operation's data.
Json answer(std::string msg, Json data) {
    Json out = Json::object();
    out["msg"] = std::move(msg);
    out["data"] = std::move(data);
    return out;
}

// The service's message with the data of `shape`.
template <class Shape>
Json shaped(const Json& result, Shape shape) {
    // `shape` gets the whole reply, not just its `data`, because some shapes also look at the top
    // level.
    return answer(member_text(result, "msg"), shape(result));
}

// The service's message alone: the program reads nothing else of the reply.
Json message_only(const Json& result) { return answer(member_text(result, "msg"), Json::object()); }

}  // namespace

Json get_captcha() { return answer("", captcha_shape(get(path::CAPTCHA))); }

Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view code, std::string_view uuid, std::string_view nickname) {
    // `confirm` is filled from the same password, so a difference between two entries typed by the
    // user cannot show up here; a caller that asks twice has to compare them itself.
    return message_only(post(path::REGISTER, payload({{"username", username},
                                                      {"password", password},
                                                      {"confirm", password},
                                                      {"email", email},
                                                      {"code", code},
                                                      {"uuid", uuid},
                                                      {"nickname", nickname}})));
}

Json login(std::string_view account, std::string_view password, std::string_view code, std::string_view uuid) {
    // login_shape sets `token` even when the reply has none (then ""), so the at() calls below
    // find their members. `token` is a reference into `result`, which must stay unchanged while it
    // is in use.
    Json result = shaped(
        post(path::LOGIN, payload({{"username", account}, {"password", password}, {"code", code}, {"uuid", uuid}})),
        login_shape);
    // The service said yes, but without a token the login can neither be
    // kept nor used: that is no login at all.
    const std::string& token = result.at("data").at("token").get_ref<const std::string&>();
    // Tested apart from token_problem(), which would also object to an empty token: a missing
    // token gives the bare message, a malformed one gets the reason appended.
    if (token.empty()) throw CloudError(std::string(MSG_LOGIN_INVALID));
    if (auto problem = token_problem(token)) throw CloudError(std::string(MSG_LOGIN_INVALID) + "：" + *problem);
    return result;
}

Json activate_by_code(std::string_view email, std::string_view code) {
    return message_only(post(path::ACTIVATE_BY_CODE, payload({{"email", email}, {"code", code}})));
}

Json resend_activation(std::string_view email, std::string_view code, std::string_view uuid) {
    return message_only(post(path::RESEND_ACTIVATION, payload({{"email", email}, {"code", code}, {"uuid", uuid}})));
}

Json forgot_password(std::string_view email, std::string_view code, std::string_view uuid) {
    return message_only(post(path::FORGOT_PASSWORD, payload({{"email", email}, {"code", code}, {"uuid", uuid}})));
}

Json whoami(std::string_view token) { return shaped(get(path::ME, token), user_shape); }

Json logout(std::string_view token) {
    try {
        // The logout names its login by the token alone, so there is no payload.
        return message_only(post(path::LOGOUT, std::nullopt, token));
    } catch (const CloudUnreachable&) {
        // Built in the same form as an ordinary reply, so a caller reads `msg` and `data` without
        // a special case for being offline.
        return answer("已退出登录（离线）", Json::object());
    }
}

Json chart_quota(std::string_view token) { return shaped(get(path::CHART_QUOTA, token), quota_shape); }

// NOLINTNEXTLINE(bugprone-exception-escape): a null Json is made without allocating
Json chart_quota_or_null(std::string_view token) noexcept {
    // The function is noexcept, so an exception that got past this block would end the program.
    // Catching everything covers transport errors and refusals as well as a failed allocation.
    try {
        return chart_quota(token).at("data");
    } catch (...) {
        return nullptr;
    }
}

Json sync_chart(std::string_view token, std::string_view client_chart_id, std::string_view title,
                std::string_view chart_json, std::string_view engine_version) {
    return shaped(post(path::CHART,
                       payload({{"clientChartId", client_chart_id},
                                {"title", title},
                                {"chartJson", chart_json},
                                {"engineVersion", engine_version}}),
                       token),
                  upload_shape);
}

Json sync_charts(std::string_view token, const Json& items) {
    Json body = Json::object();
    // `items` goes in as it is, without a check of its form: the caller must supply the array of
    // chart items.
    body["charts"] = items;
    return shaped(post(path::CHART_BATCH, body, token), batch_shape);
}

Json list_cloud_charts(std::string_view token, std::int64_t page, std::int64_t size) {
    // Page 2 with size 50 ends the path in "?", the page name, "=2&", the size name and "=50".
    // Both numbers are sent without a range check, and digits need no percent-encoding.
    const std::string query = std::string(path::CHART_LIST) + "?" + std::string(path::CHART_LIST_PAGE) + "=" +
                              std::to_string(page) + "&" + std::string(path::CHART_LIST_SIZE) + "=" +
                              std::to_string(size);
    return shaped(get(query, token), chart_list_shape);
}

Json get_cloud_chart(std::string_view token, std::string_view chart_id) {
    // Unencoded, a "/" or "?" in the id would change which path is asked for.
    return shaped(get(std::string(path::CHART) + "/" + percent_encode_segment(chart_id), token), chart_shape);
}

Json delete_cloud_chart(std::string_view token, std::string_view chart_id) {
    // Calls request() directly because get() fixes the method to GET. The id is encoded as in
    // get_cloud_chart(), so both address the same chart.
    return message_only(
        request(std::string(path::CHART) + "/" + percent_encode_segment(chart_id), std::nullopt, token, "DELETE"));
}

Json get_interpret_config() { return answer("", interpret_shape(get(path::INTERPRET_CONFIG), base_url())); }

}  // namespace ziwei::app::cloud
