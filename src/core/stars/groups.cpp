#include "core/stars/groups.hpp"

#include <cstdint>

namespace ziwei::core::stars::groups {

namespace {

// Chart assembly asks for the group of every placed star, so the lookup
// goes through a small open-addressing table, built at compile time from
// the three lists, instead of walking the map.
constexpr std::size_t SLOTS = 256;  // power of two, about a quarter full
constexpr std::array<std::string_view, 3> GROUP_NAMES = {"major", "helper", "minor"};

constexpr std::uint32_t name_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

struct Slot {
    std::string_view name;
    std::int8_t group;  // index into GROUP_NAMES; -1: free slot
};

template <std::size_t N>
constexpr void enter(std::array<Slot, SLOTS>& slots, const std::array<std::string_view, N>& names,
                     std::int8_t group) {
    for (auto name : names) {
        std::size_t i = name_hash(name) & (SLOTS - 1);
        while (slots[i].group >= 0 && slots[i].name != name) i = (i + 1) & (SLOTS - 1);
        if (slots[i].group < 0) slots[i] = {name, group};  // first entry wins, as in GROUP_OF
    }
}

constexpr std::array<std::string_view, 14> MAJOR = {
    "七杀", "天同", "天府", "天机", "天梁", "天相", "太阳",
    "太阴", "巨门", "廉贞", "武曲", "破军", "紫微", "贪狼"};
constexpr std::array<std::string_view, 14> HELPER = {
    "右弼", "地劫", "地空", "天钺", "天马", "天魁", "左辅",
    "擎羊", "文昌", "文曲", "火星", "禄存", "铃星", "陀罗"};
constexpr std::array<std::string_view, 38> MINOR = {
    "三台", "八座", "凤阁", "华盖", "台辅", "咸池", "天伤", "天使", "天刑", "天厨",
    "天哭", "天喜", "天姚", "天官", "天寿", "天巫", "天德", "天才", "天月", "天福",
    "天空", "天虚", "天贵", "孤辰", "寡宿", "封诰", "年解", "恩光", "截路", "旬空",
    "月德", "破碎", "空亡", "红鸾", "蜚廉", "解神", "阴煞", "龙池"};

constexpr std::array<Slot, SLOTS> GROUP_SLOTS = [] {
    std::array<Slot, SLOTS> slots{};
    // Set every slot free explicitly: g++ 12 folds reads of a value-initialised
    // constexpr array as zero, ignoring a default member initialiser.
    for (auto& s : slots) s = Slot{{}, -1};
    enter(slots, MAJOR, 0);
    enter(slots, HELPER, 1);
    enter(slots, MINOR, 2);
    return slots;
}();

}  // namespace

const std::array<std::string_view, 14> MAJOR_STARS = MAJOR;
const std::array<std::string_view, 14> HELPER_STARS = HELPER;
const std::array<std::string_view, 38> MINOR_STARS = MINOR;

const std::map<std::string, std::string, std::less<>> GROUP_OF = [] {
    std::map<std::string, std::string, std::less<>> out;
    for (auto n : MAJOR) out.emplace(std::string(n), "major");
    for (auto n : HELPER) out.emplace(std::string(n), "helper");
    for (auto n : MINOR) out.emplace(std::string(n), "minor");
    return out;
}();

std::string group_of(std::string_view name) {
    for (std::size_t i = name_hash(name) & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
        const Slot& s = GROUP_SLOTS[i];
        if (s.group < 0) return "minor";
        if (s.name == name) return std::string(GROUP_NAMES[s.group]);
    }
}

}  // namespace ziwei::core::stars::groups
