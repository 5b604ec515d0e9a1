/*
 * Turns one line from the client into at most one line of reply. Session::answer parses the line,
 * settles the id, drops what needs no reply and then handles the method; a tools/call goes on
 * through read_arguments, which makes parameter text of the JSON arguments, and run_bounded, which
 * runs the tool on a thread of its own. Faults in the request become JSON-RPC errors, while a tool
 * that fails, is refused or runs over gives an ordinary result marked isError. Session keeps no
 * state between lines, so tools/call works without an initialize before it.
 */
#include "app/mcp/mcp_session.hpp"

#include <algorithm>
#include <utility>

#include "app/mcp/bounded_call.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::mcp {

namespace {

using Json = nlohmann::ordered_json;

// What the assistant is told once, at the start.
constexpr const char* INSTRUCTIONS =
    "紫微斗数 charts computed by the program's own engine, and the user's saved history. Every position (palaces, "
    "stars, transformations, time layers) comes from these tools: quote their answers, never work a position out. "
    "time_layers says which natal palace each layer's palace falls on; pair reads two charts together (合盘); "
    "query asks a chart for a feature in the board's words, find_births finds the birth hours whose chart has it "
    "(定盘) and compare_hours sets the candidate hours of an uncertain birth side by side.";

// `kind` is the member the value goes under, "result" or "error", so a reply carries one of the
// two and not both.
std::string reply_line(const Json& id, const char* kind, Json value) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out[kind] = std::move(value);
    return to_json_text(out);
}

std::string error_line(const Json& id, int code, std::string message) {
    return reply_line(id, "error", Json{{"code", code}, {"message", std::move(message)}});
}

// A null `structured` leaves structuredContent out, which is how tool_error gives a message and no
// data.
Json tool_result(std::string text, Json structured, bool is_error) {
    Json content = Json::array();
    content.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
    Json out = Json::object();
    out["content"] = std::move(content);
    if (!structured.is_null()) out["structuredContent"] = std::move(structured);
    out["isError"] = is_error;
    return out;
}

Json tool_error(std::string message) { return tool_result(std::move(message), nullptr, true); }

Json tool_entry(const Tool& tool) {
    Json out = Json::object();
    out["name"] = tool.name;
    out["title"] = tool.title;
    out["description"] = tool.description;
    out["inputSchema"] = tool.input_schema;
    out["annotations"] = Json{{"title", tool.title},
                              {"readOnlyHint", tool.read_only},
                              {"destructiveHint", false},
                              {"idempotentHint", tool.read_only},
                              {"openWorldHint", false}};
    return out;
}

// A request's id as JSON-RPC allows it here: a string or an integer.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

// offered_ points into the table tools() returns, which is built once and lives until the program
// ends, so the pointers stay valid. answer tests the same condition again, because a client can
// call a name it was not offered.
Session::Session(SessionOptions options) : options_(std::move(options)) {
    for (const Tool& tool : tools())
        if (tool.read_only || options_.allow_write) offered_.push_back(&tool);
}

std::string Session::line_too_long(std::size_t limit) {
    return error_line(nullptr, INVALID_REQUEST, "请求过长：一行最多 " + std::to_string(limit) + " 字节");
}

// The order of the checks decides who gets a reply. Version and method are checked before a
// missing id is looked at, so {"method": "x"} without "jsonrpc" gets an error with a null id,
// while a well-formed notification gets nothing.
std::optional<std::string> Session::answer(std::string_view line) {
    if (trim(line).empty()) return std::nullopt;
    const std::optional<Json> message = read_json(line);
    if (!message) return error_line(nullptr, PARSE_ERROR, "无法解析：这一行不是 JSON");
    if (message->is_array()) return error_line(nullptr, INVALID_REQUEST, "不支持批量请求：每行一个请求对象");
    if (!message->is_object()) return error_line(nullptr, INVALID_REQUEST, "请求应为 JSON-RPC 2.0 对象");
    const Json& msg = *message;
    const auto id_member = msg.find("id");
    const bool has_id = id_member != msg.end();
    // An id of another type, such as 1.5 or true, counts as null here, so the checks that come
    // before its own refusal have an id to answer with.
    const Json id = has_id && valid_id(*id_member) ? *id_member : Json(nullptr);
    const auto method_member = msg.find("method");
    // A response of the client's (to a request this server never sends) or a
    // notification needs no answer.
    if (method_member == msg.end() && has_id && (msg.contains("result") || msg.contains("error"))) return std::nullopt;
    if (msg.value("jsonrpc", Json()) != "2.0") return error_line(id, INVALID_REQUEST, "请求应带 \"jsonrpc\": \"2.0\"");
    if (method_member == msg.end() || !method_member->is_string())
        return error_line(id, INVALID_REQUEST, "请求缺少方法名（method）");
    if (has_id && !valid_id(*id_member)) return error_line(nullptr, INVALID_REQUEST, "请求的 id 应为字符串或整数");
    // No method runs for a notification: a tools/call sent without an id ends here.
    if (!has_id) return std::nullopt;  // notifications: initialized, cancelled, …
    const std::string method = method_member->get<std::string>();
    const Json params = msg.value("params", Json::object());
    if (!params.is_object()) return error_line(id, INVALID_PARAMS, "参数（params）应为对象");

    if (method == "ping") return reply_line(id, "result", Json::object());
    if (method == "initialize") {
        const auto asked = params.find("protocolVersion");
        if (asked == params.end() || !asked->is_string())
            return error_line(id, INVALID_PARAMS, "initialize 缺少 protocolVersion");
        const std::string wanted = asked->get<std::string>();
        const bool known = std::find(PROTOCOL_VERSIONS.begin(), PROTOCOL_VERSIONS.end(), wanted) !=
                           PROTOCOL_VERSIONS.end();
        Json result = Json::object();
        result["protocolVersion"] = known ? wanted : std::string(PROTOCOL_VERSIONS[0]);
        result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
        result["serverInfo"] = Json{{"name", "ziwei-mcp"}, {"title", "紫微斗数"}, {"version", options_.version}};
        result["instructions"] = INSTRUCTIONS;
        return reply_line(id, "result", std::move(result));
    }
    if (method == "tools/list") {
        Json list = Json::array();
        for (const Tool* tool : offered_) list.push_back(tool_entry(*tool));
        return reply_line(id, "result", Json{{"tools", std::move(list)}});
    }
    if (method != "tools/call") return error_line(id, METHOD_NOT_FOUND, "未知方法：" + method);

    const auto name_member = params.find("name");
    if (name_member == params.end() || !name_member->is_string())
        return error_line(id, INVALID_PARAMS, "tools/call 缺少工具名（name）");
    const std::string name = name_member->get<std::string>();
    // Looked up in the full table, not in offered_, so that history_save without allow_write is
    // answered with how to enable it and not as an unknown tool.
    const auto all = tools();
    const auto tool = std::find_if(all.begin(), all.end(), [&](const Tool& t) { return t.name == name; });
    if (tool == all.end()) return error_line(id, INVALID_PARAMS, "未知工具：" + name);
    if (!tool->read_only && !options_.allow_write)
        return reply_line(
            id, "result",
            tool_error("历史记录以只读方式打开，" + name + " 不可用：启动 ziwei-mcp 时加 --allow-write 才能保存"));
    ParamMap args;
    try {
        // Checked before run_bounded is called, so a misnamed or mistyped argument comes back as
        // INVALID_PARAMS and not as a tool's failure.
        args = read_arguments(params.value("arguments", Json()), *tool);
    } catch (const BadArguments& e) {
        return error_line(id, INVALID_PARAMS, e.what());
    }
    bool refused = false;
    // The closure owns its arguments and a copy of the tool's function: a call past its bound goes
    // on after answer has returned, when a reference to a local would dangle.
    std::optional<CallOutcome> outcome = run_bounded([run = tool->run, args = std::move(args)] { return run(args); },
                                                     options_.call_bound, refused);
    Json result;
    // outcome is empty both for a refused call and for one past its bound, so refused has to be
    // tested first.
    if (refused)
        result = tool_error("前面有 " + std::to_string(MAX_LEFT_RUNNING) + " 个超时的调用仍在进行，请稍后再试");
    else if (!outcome)
        result = tool_error("调用超过 " + std::to_string(options_.call_bound.count()) + " 秒仍未完成，已停止等待");
    else if (auto* failed = std::get_if<std::string>(&*outcome)) result = tool_error(std::move(*failed));
    else {
        ToolAnswer& done = std::get<ToolAnswer>(*outcome);
        result = tool_result(std::move(done.text), std::move(done.structured), false);
    }
    std::string reply = reply_line(id, "result", std::move(result));
    // The size is that of the whole line, id and envelope included; the default 4 << 20 is 4194304
    // bytes. The result is replaced and not truncated, as a cut line would no longer be JSON.
    if (reply.size() > options_.max_answer_bytes)
        reply = reply_line(id, "result",
                           tool_error("回答有 " + std::to_string(reply.size()) + " 字节，超过上限 " +
                                      std::to_string(options_.max_answer_bytes) +
                                      " 字节：请缩小范围（如 history_search 给较小的 limit）"));
    return reply;
}

}  // namespace ziwei::app::mcp
