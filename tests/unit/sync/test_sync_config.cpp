// The sync service's configuration file: what each key sets, and the
// refusals that name the line at fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/sync/sync_config.hpp"
#include "base/error.hpp"

namespace {

using ::testing::HasSubstr;
using ziwei::app::sync::parse_sync_config;

TEST(SyncConfig, KeysSetTheirFieldsAndTheRestKeepDefaults) {
    // Section and key names match in any case, as [Server] and STARTTLS show. The database url
    // holds further equals signs, so a line is split at its first one. A quota of 0 is a value
    // like any other here, unlike the pool of 0 refused below.
    const auto c = parse_sync_config(
        "# a comment\n[Server]\nlisten = 0.0.0.0\nport = 9000\ntrusted_proxy = 127.0.0.1\n"
        "[database]\nurl = host=/run/postgresql dbname=ziwei_sync\n; another\n"
        "[mail]\nurl = smtp://mail.example.cn:587\nSTARTTLS = no\n[accounts]\nquota = 0\n"
        "[limits]\nlogins_per_account = 7\n[interpret]\nqr_url = /qr.png\n");
    EXPECT_EQ(c.listen, "0.0.0.0");
    EXPECT_EQ(c.port, 9000);
    EXPECT_EQ(c.trusted_proxy, "127.0.0.1");
    EXPECT_EQ(c.database, "host=/run/postgresql dbname=ziwei_sync");
    EXPECT_EQ(c.mail.url, "smtp://mail.example.cn:587");
    EXPECT_FALSE(c.mail.starttls);
    EXPECT_EQ(c.quota, 0);
    EXPECT_EQ(c.limits.logins_per_account, 7);
    EXPECT_EQ(c.limits.codes_per_address, 5);  // untouched
    EXPECT_EQ(c.token_days, 30);
    EXPECT_EQ(c.interpret.qr_url, "/qr.png");
}

TEST(SyncConfig, RefusalsNameTheLine) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"[database]\nurl = x\n[server]\nport = 70000\n", "port"},
        {"[database]\nurl = x\ncolour = red\n", "第 3 行：未知的设置 database.colour"},
        {"[database\nurl = x\n", "第 1 行"},
        {"[database]\nurl\n", "第 2 行：应为“名称 = 值”"},
        {"[database]\nurl = x\npool = 0\n", "第 3 行：database.pool 的值无效"},
        {"[mail]\nstarttls = maybe\n[database]\nurl = x\n", "第 2 行"},
        {"[server]\nport = 1\n", "缺少 [database] 的 url"},
    };
    for (const auto& c : cases) {
        try {
            parse_sync_config(c.text);
            // Reached only when the text was accepted; without it such a row would pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const ziwei::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.text;
        }
    }
}

}  // namespace
