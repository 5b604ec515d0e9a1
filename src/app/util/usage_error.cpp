/*
 * Rewrites CLI11's English parse errors as Chinese messages and turns the outcome of parsing into
 * an exit status. parse_command_line runs the parser and hands a refusal to usage_error_text,
 * which picks a branch by the exception's type and then cuts the option name and value out of the
 * wording. The matching depends on CLI11's exact phrases; text that fits no pattern is still
 * shown, behind a general prefix.
 */
#include "app/util/usage_error.hpp"

#include <iostream>
#include <string_view>

namespace ziwei::app {

namespace {

// The text after `prefix` when `text` starts with it.
bool after(std::string_view text, std::string_view prefix, std::string_view& rest) {
    if (!text.starts_with(prefix)) return false;
    rest = text.substr(prefix.size());
    return true;
}

// "X<sep>Y" split at the first `sep`.
bool split(std::string_view text, std::string_view sep, std::string_view& left, std::string_view& right) {
    // `text` is a by-value view, so a caller may pass the same variable as input and output.
    // Without a match both outputs keep their old values.
    const std::size_t at = text.find(sep);
    if (at == std::string_view::npos) return false;
    left = text.substr(0, at);
    right = text.substr(at + sep.size());
    return true;
}

std::string s(std::string_view v) { return std::string(v); }

std::string validation_text(std::string_view name, std::string_view why) {
    std::string_view rest, value, range, low, high;
    // CLI::Range: "Value 99999 not in range 0 to 65535"
    if (after(why, "Value ", rest) && split(rest, " not in range ", value, range) && split(range, " to ", low, high))
        return "参数 " + s(name) + " 的值应在 " + s(low) + " 到 " + s(high) + " 之间：" + s(value);
    // CLI::IsMember: "yaml not in {text,json}"
    std::string_view set;
    if (split(why, " not in {", value, set) && set.ends_with("}")) {
        std::string allowed;
        set.remove_suffix(1);
        for (std::string_view item, tail; !set.empty(); set = tail) {
            // The last item has no comma after it, so it takes the whole rest, and the emptied
            // tail ends the loop: "text,json" gives "text", then "json".
            if (!split(set, ",", item, tail)) item = set, tail = {};
            if (!allowed.empty()) allowed += "、";
            allowed += s(item);
        }
        return "参数 " + s(name) + " 的值不正确：" + s(value) + "（应为 " + allowed + " 之一）";
    }
    return "参数 " + s(name) + " 的值不正确：" + s(why);
}

}  // namespace

std::string usage_error_text(const CLI::ParseError& error) {
    // The views below point into this copy, so it must outlive them.
    const std::string what = error.what();
    const std::string_view text = what;
    std::string_view a, b;
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        if (after(text, "The following arguments were not expected: ", a) ||
            after(text, "The following argument was not expected: ", a))
            return "无法识别的参数：" + s(a);
    } else if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // " is required" has 12 characters. In "--date is required" (18) the first space is at 6 =
        // 18 - 12, so the name is a single word; "A subcommand is required" fails this and reaches
        // the next test.
        if (text.ends_with(" is required") && text.find(' ') == text.size() - 12)
            return "缺少必需的参数：" + s(text.substr(0, text.size() - 12));
        if (text.find("subcommand") != std::string_view::npos) return "缺少子命令（用 --help 查看可用的子命令）";
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (split(text, ": ", a, b) && b.ends_with(" missing")) return "参数 " + s(a) + " 缺少值";
        if (after(text, "Expected exactly ", b) && split(b, " arguments to ", b, a) && split(a, ", got ", a, b))
            return "参数 " + s(a) + " 的值的个数不对";
    } else if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        if (after(text, "Could not convert: ", b) && split(b, " = ", a, b))
            return "参数 " + s(a) + " 的值无法读取：" + s(b);
        // This wording puts the value before the option, hence the swapped outputs.
        if (after(text, "The value ", b) && split(b, " is not an allowed value for ", b, a))
            return "参数 " + s(a) + " 的值无法读取：" + s(b);
    } else if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        if (split(text, ": ", a, b)) return validation_text(a, b);
    } else if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        if (split(text, " requires ", a, b)) return "参数 " + s(a) + " 须与 " + s(b) + " 一起给出";
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        if (split(text, " excludes ", a, b)) return "参数 " + s(a) + " 与 " + s(b) + " 不能同时给出";
    }
    // Also reached when the type matched but the wording did not.
    return "命令行参数有误：" + what;
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::string_view program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help requests derive from ParseError too, so their handlers must precede the general
        // one, or --help would return 2.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << program << ": " << usage_error_text(e) << "\n\n" << app.help();
        return 2;
    }
    return std::nullopt;
}

}  // namespace ziwei::app
