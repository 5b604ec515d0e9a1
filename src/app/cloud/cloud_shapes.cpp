/*
 * Reads service replies whose member names and nesting vary and rebuilds them as objects with
 * fixed keys. Each shape function takes the whole reply, finds the object that matters (mostly
 * through data_of()) and picks its members with first_of(), which tries several names with a
 * reader that accepts or refuses a value. What no name supplies becomes null, "", 0 or false,
 * depending on the member, so callers can rely on the keys being there. The helpers return
 * pointers and references into the reply, which must stay alive and unchanged meanwhile.
 */
#include "app/cloud/cloud_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace ziwei::app::cloud {

namespace {

using Names = std::initializer_list<const char*>;

// One shared object that lasts to the end of the program, so that data_of() can return a reference
// even when the reply has no `data`.
const Json& empty_object() {
    static const Json EMPTY = Json::object();
    return EMPTY;
}

// `object`'s member `key` when that is an object, else nullptr.
const Json* object_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// A `data` that is missing, null, an array or text reads as {}, so callers can use find() on the
// result without testing its type.
const Json& data_of(const Json& result) {
    const Json* data = object_member(result, "data");
    return data ? *data : empty_object();
}

// A value usable as text: a non-empty string, or a number as its digits.
std::optional<std::string> as_text(const Json& value) {
    // An empty string counts as absent, which lets first_of() go on to the next name.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }
    if (value.is_number()) return value_text(value);
    return std::nullopt;
}

// The first of `names` whose value `read` accepts.
template <class Read>
auto first_of(const Json& object, Names names, Read read) -> decltype(read(object)) {
    // The return type is the reader's own optional, so one loop serves texts, numbers and ids.
    if (!object.is_object()) return std::nullopt;
    for (const char* name : names) {
        auto it = object.find(name);
        if (it == object.end()) continue;
        // A member that is present but refused does not end the search: with as_text, {"chartId":
        // "", "id": "c7"} gives "c7".
        if (auto value = read(*it)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> first_text(const Json& object, Names names) { return first_of(object, names, as_text); }

std::optional<std::int64_t> first_whole(const Json& object, Names names) {
    return first_of(object, names, whole_number);
}

// A number as it came (a fraction too), or text that reads as a whole number.
std::optional<Json> as_number(const Json& value) {
    if (value.is_number_integer()) return value;
    // Infinity and NaN cannot be written as JSON numbers, so they count as absent. 1.5 passes
    // unchanged, where first_whole() is for whole numbers only.
    if (value.is_number_float()) return std::isfinite(value.get<double>()) ? std::optional<Json>(value) : std::nullopt;
    if (auto n = whole_number(value)) return Json(*n);
    return std::nullopt;
}

// An id as it came: a number, or non-empty text.
std::optional<Json> as_id(const Json& value) {
    // Unlike as_text, this keeps the JSON type: 42 stays a number and "42" stays text.
    if (value.is_number() || (value.is_string() && !value.get_ref<const std::string&>().empty())) return value;
    return std::nullopt;
}

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string text_or_empty(const Json& object, Names names) { return first_text(object, names).value_or(""); }

// true, 1, "true" and "1" offer; anything else does not.
bool offered(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    // The comparison is exact, so "True" or " 1" does not offer.
    if (value.is_string()) return value == "true" || value == "1";
    return false;
}

// "2024-05-01T09:30:00" as "2024-05-01 09:30:00"; other texts stay.
std::string blank_before_time(std::string text) {
    // The length test comes first because it makes the indexes 4, 7 and 10 valid.
    if (text.size() > 10 && text[4] == '-' && text[7] == '-' && text[10] == 'T') text[10] = ' ';
    return text;
}

// The first array among `names` in `data`, else at the result's top level.
const Json* rows_of(const Json& result, Names names) {
    // The names are all tried in `data` before the top level is looked at, so an `items` array in
    // `data` wins over a top-level `rows`. Both pointers lead to objects that outlive this
    // function: the reply itself or the shared empty object.
    for (const Json* where : {&data_of(result), &result}) {
        if (!where->is_object()) continue;
        for (const char* name : names) {
            auto it = where->find(name);
            if (it != where->end() && it->is_array()) return &*it;
        }
    }
    return nullptr;
}

// The object the account's members are read from.
const Json& account_of(const Json& result) {
    // A `user` object in `data` comes first, then one at the top level; without either, the
    // members are expected directly in `data`.
    if (const Json* user = object_member(data_of(result), "user")) return *user;
    if (const Json* user = object_member(result, "user")) return *user;
    return data_of(result);
}

// An initializer_list only points to its elements; initialized from braces like this, the array
// behind it lives as long as the constant does.
const Names CHART_ID = {"chartId", "id", "chart_id"};
const Names CLIENT_CHART_ID = {"clientChartId", "client_chart_id"};

}  // namespace

namespace detail {

std::string as_data_uri(std::string_view img) {
    if (img.empty() || img.starts_with("data:")) return std::string(img);
    std::string_view mime = "image/jpeg";
    // The type is told by the first characters of the base64 text; what matches neither prefix is
    // labelled JPEG. "R0lGODabc" becomes "data:image/gif;base64,R0lGODabc".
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

}  // namespace detail

Json captcha_shape(const Json& result) {
    // The top level wins: services that put the captcha there often leave
    // an unrelated `data` beside it.
    auto top_or_data = [&result](const char* key) {
        // Each key is looked up on its own, so `uuid` may come from the top level and `img` from
        // `data`.
        if (std::string top = member_text(result, key); !top.empty()) return top;
        return member_text(data_of(result), key);
    };
    Json out = Json::object();
    out["uuid"] = top_or_data("uuid");
    out["img"] = detail::as_data_uri(top_or_data("img"));
    return out;
}

Json user_shape(const Json& result) {
    const Json& account = account_of(result);
    Json out = Json::object();
    out["userId"] = or_null(first_of(account, {"userId", "id", "user_id"}, as_id));
    out["username"] = or_null(first_text(account, {"username", "userName", "user_name"}));
    out["nickname"] = or_null(first_text(account, {"nickname", "nickName", "nick_name"}));
    out["email"] = or_null(first_text(account, {"email", "mail"}));
    return out;
}

Json login_shape(const Json& result) {
    const Names TOKEN = {"token", "accessToken", "access_token"};
    // A token is text as it came: a number or an object is no token.
    auto as_string = [](const Json& value) -> std::optional<std::string> {
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
        return value.get<std::string>();
    };
    Json out = Json::object();
    // A token in `data` wins over one at the top level; with neither, "" is stored, which login()
    // in cloud.cpp turns into an error.
    out["token"] =
        first_of(data_of(result), TOKEN, as_string).value_or(first_of(result, TOKEN, as_string).value_or(""));
    const Json user = user_shape(result);
    // user_shape() has no `token` member, so this copy cannot overwrite the token set above.
    for (const auto& member : user.items()) out[member.key()] = member.value();
    return out;
}

Json quota_shape(const Json& result) {
    // "quota" can be an object holding the figures or, further down, a plain number meaning the
    // limit. For {"quota": 50, "used": 12} nothing is nested, so the limit is 50 and the remaining
    // count 38.
    const Json* nested = object_member(data_of(result), "quota");
    const Json& quota = nested ? *nested : data_of(result);
    const auto used = first_whole(quota, {"used", "usedCount", "used_count", "count", "chartCount"});
    const auto limit = first_whole(quota, {"limit", "max", "maxCount", "max_count", "quota", "capacity"});
    auto remaining = first_whole(quota, {"remaining", "remain", "left", "available"});
    // Worked out only when the service sent no usable figure and both others are known. 55 used of
    // 50 gives 0, not -5.
    if (!remaining && used && limit) remaining = std::max<std::int64_t>(0, *limit - *used);
    Json out = Json::object();
    out["used"] = or_null(used);
    out["limit"] = or_null(limit);
    out["remaining"] = or_null(remaining);
    return out;
}

Json upload_shape(const Json& result) {
    const Json& data = data_of(result);
    Json out = Json::object();
    // Ids are text here even when sent as numbers, and "" when missing, unlike the `userId` of
    // user_shape().
    out["chartId"] = text_or_empty(data, CHART_ID);
    out["clientChartId"] = text_or_empty(data, CLIENT_CHART_ID);
    return out;
}

Json chart_shape(const Json& result) {
    const Json& data = data_of(result);
    // Starts from the two ids of upload_shape(), so a member added there appears in this shape
    // too.
    Json out = upload_shape(result);
    out["title"] = text_or_empty(data, {"title", "name"});
    out["chartJson"] = text_or_empty(data, {"chartJson", "chart_json"});
    return out;
}

Json batch_shape(const Json& result) {
    const Json& data = data_of(result);
    Json out = Json::object();
    out["synced"] = or_null(first_whole(data, {"synced", "syncedCount", "successCount", "success", "uploaded"}));
    // A missing skipped count means 0, while a missing `synced` stays null, so a caller can tell
    // "none stored" from "not said".
    out["skipped"] = first_whole(data, {"skipped", "skippedCount", "skip", "failCount", "failed"}).value_or(0);
    return out;
}

Json chart_list_shape(const Json& result) {
    Json rows = Json::array();
    if (const Json* sent = rows_of(result, {"rows", "list", "records", "charts", "items"})) {
        for (const Json& row : *sent) {
            // Entries that are no objects are left out, so `rows` can be shorter than the array
            // that was sent.
            if (!row.is_object()) continue;
            Json item = Json::object();
            item["chartId"] = text_or_empty(row, CHART_ID);
            item["clientChartId"] = text_or_empty(row, CLIENT_CHART_ID);
            item["title"] = text_or_empty(row, {"title", "name"});
            item["updatedAt"] = blank_before_time(
                text_or_empty(row, {"updatedAt", "updated_at", "updateTime", "update_time", "createTime"}));
            rows.push_back(std::move(item));
        }
    }
    const Names TOTAL = {"total", "count", "totalCount"};
    auto total = first_whole(data_of(result), TOTAL);
    if (!total) total = first_whole(result, TOTAL);
    Json out = Json::object();
    // Without a total from the service, the rows kept are counted: three entries of which one is
    // plain text give 2. This has to come before the next line, which moves `rows` away.
    out["total"] = total.value_or(static_cast<std::int64_t>(rows.size()));
    out["rows"] = std::move(rows);
    return out;
}

Json interpret_shape(const Json& result, std::string_view base) {
    const Json& data = data_of(result);
    Json out = Json::object();
    out["qrUrl"] = detail::qr_url(member_text(data, "qrUrl"), base);
    out["dailyLimit"] = or_null(first_of(data, {"dailyLimit"}, as_number));
    out["responseHours"] = or_null(first_of(data, {"responseHours"}, as_number));
    auto enabled = data.find("enabled");
    // A missing `enabled` counts as not offered; the test for end() must come first, since that
    // iterator cannot be dereferenced.
    out["enabled"] = enabled != data.end() && offered(*enabled);
    return out;
}

}  // namespace ziwei::app::cloud
