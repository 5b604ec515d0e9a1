// The Traditional-Chinese display of the program's texts: the field's terms
// as chart books write them, the override list kept honest, and input typed
// in either script read as Simplified.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/util/chinese_script.hpp"

namespace {

using namespace ziwei::app;

TEST(ChineseScript, FieldTermsAsChartBooksWriteThem) {
    struct Case {
        const char* simplified;
        const char* traditional;
    };
    const Case cases[] = {
        // The fourteen major stars.
        {"紫微 天机 太阳 武曲 天同 廉贞 天府 太阴 贪狼 巨门 天相 天梁 七杀 破军",
         "紫微 天機 太陽 武曲 天同 廉貞 天府 太陰 貪狼 巨門 天相 天梁 七殺 破軍"},
        {"禄存 擎羊 陀罗 火星 铃星 左辅 右弼 文昌 文曲 天魁 天钺 地空 地劫 天马",
         "祿存 擎羊 陀羅 火星 鈴星 左輔 右弼 文昌 文曲 天魁 天鉞 地空 地劫 天馬"},
        {"化禄 化权 化科 化忌", "化祿 化權 化科 化忌"},
        {"命宫 兄弟 夫妻 子女 财帛 疾厄 迁移 仆役 官禄 田宅 福德 父母",
         "命宮 兄弟 夫妻 子女 財帛 疾厄 遷移 僕役 官祿 田宅 福德 父母"},
        {"水二局 木三局 金四局 土五局 火六局", "水二局 木三局 金四局 土五局 火六局"},
        {"长生 沐浴 冠带 临官 帝旺 衰 病 死 墓 绝 胎 养", "長生 沐浴 冠帶 臨官 帝旺 衰 病 死 墓 絕 胎 養"},
        {"博士 力士 青龙 小耗 将军 奏书 飞廉 喜神 病符 大耗 伏兵 官府",
         "博士 力士 青龍 小耗 將軍 奏書 飛廉 喜神 病符 大耗 伏兵 官府"},
        {"岁建 晦气 丧门 贯索 龙德 白虎 吊客 将星 攀鞍 岁驿 华盖 劫煞 灾煞",
         "歲建 晦氣 喪門 貫索 龍德 白虎 弔客 將星 攀鞍 歲驛 華蓋 劫煞 災煞"},
        {"庙 旺 得 利 平 不 陷", "廟 旺 得 利 平 不 陷"},
        {"红鸾 天喜 天姚 咸池 台辅 封诰 三台 八座 恩光 天贵 天寿 天厨 阴煞",
         "紅鸞 天喜 天姚 咸池 台輔 封誥 三台 八座 恩光 天貴 天壽 天廚 陰煞"},
        // The branches and stems in the field's sense, alone and in words.
        {"子丑寅卯辰巳午未申酉戌亥", "子丑寅卯辰巳午未申酉戌亥"},
        {"命宫丑 身宫丑 丑 己丑 丑时", "命宮丑 身宮丑 丑 己丑 丑時"},
        {"年干 宫干 天干 干支", "年干 宮干 天干 干支"},
        {"斗君 卯 紫微斗数", "斗君 卯 紫微斗數"},
        {"忌冲 宫化忌所冲", "忌沖 宮化忌所沖"},
        {"农历 1990年5月12日 真太阳时 1990-06-04 04:57 虚岁35", "農曆 1990年5月12日 真太陽時 1990-06-04 04:57 虛歲35"},
        {"纳音 路旁土 白蜡金 霹雳火 命主 身主 来因宫", "納音 路旁土 白蠟金 霹靂火 命主 身主 來因宮"},
        // ASCII and box drawing pass through as they are.
        {"{\"a\": 1}\n│  ─┼─ ", "{\"a\": 1}\n│  ─┼─ "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_traditional(c.simplified), c.traditional) << c.simplified;
    EXPECT_EQ(for_script("紫微斗数", Script::simplified), "紫微斗数");
    EXPECT_EQ(for_script("紫微斗数", Script::traditional), "紫微斗數");
}

TEST(ChineseScript, EveryOverrideIsStillNeeded) {
    const auto& overrides = traditional_overrides();
    ASSERT_FALSE(overrides.empty());
    for (const auto& o : overrides) {
        // A line whose term the conversion already writes as the books do
        // has no more reason to be in the list.
        EXPECT_NE(opencc_traditional(o.simplified), o.traditional) << o.simplified << " no longer needs an override";
        EXPECT_EQ(to_traditional(o.simplified), o.traditional) << o.simplified;
        EXPECT_EQ(to_traditional("「" + o.simplified + "」"), "「" + o.traditional + "」") << o.simplified;
    }
}

// Characters are converted one by one where no phrase can change them, so
// the result must be OpenCC's own for any text without an override term:
// every character of the common block in short runs, and words whose
// characters change with their neighbours.
TEST(ChineseScript, SameAsOpenccWhereNoOverrideApplies) {
    auto has_override = [](const std::string& text) {
        for (const auto& o : traditional_overrides())
            if (text.find(o.simplified) != std::string::npos) return true;
        return false;
    };
    auto utf8 = [](char32_t c) {
        std::string s;
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
        return s;
    };
    std::vector<std::string> texts = {
        "头发 发展 皇后 后来 干净 干部 台风 里面 历史 日历 钟表 只有 一只 面条 系统 关系",
        "咸菜 栋梁 胡同 酒曲 车夫 借据 游戏 云彩 范围 准备 复杂 获得 尽管 划船 汇款",
        "│  ─┼─ ·（命宫）「化禄」，。；：！？ ①② Ａ",
    };
    for (char32_t c = 0x4E00; c < 0xA000; c += 5) {
        std::string run;
        for (char32_t k = c; k < c + 5 && k < 0xA000; ++k) run += utf8(k);
        texts.push_back(run + " " + utf8(c) + "x" + utf8(c + 1));
    }
    int compared = 0;
    for (const auto& text : texts) {
        if (has_override(text)) continue;
        ++compared;
        EXPECT_EQ(to_traditional(text), opencc_traditional(text)) << text;
    }
    EXPECT_GT(compared, 4000);
}

TEST(ChineseScript, InputInEitherScriptReadsAsSimplified) {
    struct Case {
        const char* typed;
        const char* simplified;
    };
    const Case cases[] = {
        {"臺北", "台北"},           {"台北", "台北"},           {"廣州", "广州"},
        {"广州", "广州"},           {"天機", "天机"},           {"貪狼", "贪狼"},
        {"太陰,武曲", "太阴,武曲"}, {"Vancouver", "Vancouver"}, {"烏魯木齊", "乌鲁木齐"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_simplified(c.typed), c.simplified) << c.typed;
    // Broken bytes are repaired, never passed to the converter.
    EXPECT_EQ(to_simplified(std::string("廣\xff州")), "广\xEF\xBF\xBD州");
    EXPECT_EQ(to_traditional(std::string("广\xc0州")), "廣\xEF\xBF\xBD州");
}

TEST(ChineseScript, LangNames) {
    EXPECT_EQ(script_of_lang("zh-Hans"), Script::simplified);
    EXPECT_EQ(script_of_lang("zh-Hant"), Script::traditional);
    for (const char* bad : {"", "zh", "zh-hant", "zh-TW", "en"}) EXPECT_FALSE(script_of_lang(bad)) << bad;
    EXPECT_STREQ(lang_of_script(Script::traditional), "zh-Hant");
    EXPECT_STREQ(lang_of_script(Script::simplified), "zh-Hans");
}

TEST(ChineseScript, ManyThreadsAtOnceGetTheSameText) {
    const std::string text = "紫微 天机 命宫丑 台辅 斗君 流年 化禄 农历 1990年 ";
    const std::string expected = to_traditional(text);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // New runs each time, so the threads convert and remember at once.
                const std::string mine = text + std::to_string(t) + "号" + std::string(i % 7 + 1, 'x') + "第" +
                                         std::to_string(i) + "次";
                const std::string got = to_traditional(mine);
                if (got.rfind(expected, 0) != 0 || got.find("號") == std::string::npos) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace

namespace {

// A run of `n` CJK characters that no other index gives: the index's digits
// as 〇 … 九 after a fixed stem.
std::string distinct_run(std::size_t index, std::size_t n) {
    static const char* const DIGITS[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    std::string tail;
    for (std::size_t i = index; tail.empty() || i > 0; i /= 10) tail = DIGITS[i % 10] + tail;
    std::string run;
    while (run.size() / 3 + tail.size() / 3 < n) run += "頭髮";
    return run.substr(0, (n - tail.size() / 3) * 3) + tail;
}

}  // namespace

// Runs of text the conversions have seen are kept to be fast the next time,
// but a user's own long text is not, and all that is kept stays bounded.
TEST(ChineseScript, TheConvertedRunsKeptAreBounded) {
    const std::size_t before = ziwei::app::detail::remembered_run_bytes();
    for (std::size_t i = 0; i < 200; ++i) {
        const std::string run = distinct_run(i, 100);  // 300 bytes
        EXPECT_EQ(ziwei::app::to_simplified(run).size(), run.size());
    }
    EXPECT_EQ(ziwei::app::detail::remembered_run_bytes(), before);

    ziwei::app::to_simplified(distinct_run(7, 8));
    EXPECT_GT(ziwei::app::detail::remembered_run_bytes(), before);

    for (std::size_t i = 0; i < 20000; ++i)
        ziwei::app::to_simplified(distinct_run(1000 + i, 80));  // 480 bytes each kept
    EXPECT_LE(ziwei::app::detail::remembered_run_bytes(), std::size_t{8} << 20);
    EXPECT_GT(ziwei::app::detail::remembered_run_bytes(), std::size_t{7} << 20);
}
