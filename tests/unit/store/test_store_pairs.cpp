// Kept pairings on a real SQLite file: two record ids and a note in a table
// of their own, laid into an older file by the schema step, passed over
// once a record is gone, and carried by the backup by the records' keys.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

std::int64_t kept(const store::Outcome<std::int64_t>& outcome) {
    const auto* id = std::get_if<std::int64_t>(&outcome);
    EXPECT_NE(id, nullptr) << (id ? "" : std::get<store::Refusal>(outcome).message);
    return id ? *id : -1;
}

std::string refusal(const store::Outcome<std::int64_t>& outcome) {
    const auto* r = std::get_if<store::Refusal>(&outcome);
    return r ? r->message : "";
}

// "a_name+b_name:note" of each pair listed, in the list's order.
std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const store::SavedPair& p : store::list_pairs()) out.push_back(p.a_name + "+" + p.b_name + ":" + p.note);
    return out;
}

}  // namespace

TEST_F(StoreTest, PairsAreKeptListedNewestFirstAndDeleted) {
    const auto a = save("她", "1990-06-04");
    const auto b = save("他", "1988-11-20");
    const auto c = save("丙", "2001-01-01");
    const auto ab = kept(store::save_pair(a, b, "  我们俩 "));
    const auto ac = kept(store::save_pair(a, c, ""));
    sql("UPDATE chart_pairs SET updated_at = '2000-01-01 00:00:00' WHERE id = " + std::to_string(ac));
    EXPECT_EQ(listed(), (std::vector<std::string>{"她+他:我们俩", "她+丙:"}));
    // The same two records in the same order again: the kept pair takes the new note.
    EXPECT_EQ(kept(store::save_pair(a, b, "新的")), ab);
    EXPECT_EQ(store::list_pairs().size(), 2u);
    EXPECT_EQ(store::list_pairs().front().note, "新的");
    EXPECT_TRUE(store::delete_pair(ab));
    EXPECT_FALSE(store::delete_pair(ab));
    EXPECT_EQ(listed(), (std::vector<std::string>{"她+丙:"}));
}

TEST_F(StoreTest, APairNeedsBothRecordsAndANoteOfTheNotesLength) {
    const auto a = save("她", "1990-06-04");
    EXPECT_EQ(refusal(store::save_pair(a, a + 7, "")), "记录不存在：" + std::to_string(a + 7));
    std::string long_note;
    for (int i = 0; i < 2001; ++i) long_note += "字";
    EXPECT_EQ(refusal(store::save_pair(a, a, long_note)), "备注最多 2000 个字，这段有 2001 个字");
    EXPECT_TRUE(store::list_pairs().empty());
    // A person paired with themself is a pair too.
    kept(store::save_pair(a, a, ""));
    EXPECT_EQ(listed(), (std::vector<std::string>{"她+她:"}));
}

TEST_F(StoreTest, APairGoesWithEitherRecord) {
    const auto a = save("她", "1990-06-04");
    const auto b = save("他", "1988-11-20");
    kept(store::save_pair(a, b, "x"));
    ASSERT_TRUE(store::delete_chart(b));
    EXPECT_TRUE(store::list_pairs().empty());
    // Ids are never used again: a new record never revives the pair.
    save("又一个", "1970-01-01");
    EXPECT_TRUE(store::list_pairs().empty());
}

TEST_F(StoreTest, AnOlderFileGetsThePairsTable) {
    save("她", "1990-06-04");
    sql("DROP TABLE chart_pairs");
    const auto a = save("他", "1988-11-20");
    EXPECT_GE(kept(store::save_pair(a, a, "")), 1);
}

TEST_F(StoreTest, BackupCarriesPairsByTheRecordsKeys) {
    const auto a = save("她", "1990-06-04");
    const auto b = save("他", "1988-11-20");
    const auto c = save("丙", "2001-01-01");
    const std::string without = store::export_backup();
    EXPECT_EQ(without.find("\"pairs\""), std::string::npos);  // a history without pairs is written as before
    kept(store::save_pair(a, b, "我们俩"));
    kept(store::save_pair(c, a, ""));
    const std::string text = store::export_backup();
    const Json file = Json::parse(text);
    ASSERT_EQ(file["pairs"].size(), 2u);
    EXPECT_EQ(file["pairs"][0]["a"], store::get_chart(c)->client_id);
    // A chosen few carry the pairs both of whose records they hold.
    EXPECT_EQ(Json::parse(store::export_backup({a, b}))["pairs"].size(), 1u);
    EXPECT_FALSE(Json::parse(store::export_backup({a}))["pairs"].is_array());

    // Into an empty history: the records come back under new ids, the pairs with them.
    const fs::path other = dir_ / "other.db";
    store::detail::use_database(other);
    const store::ImportResult result = store::import_backup(text);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(listed(), (std::vector<std::string>{"丙+她:", "她+他:我们俩"}));
    // Again: the records are present, and so are the pairs.
    store::import_backup(text);
    EXPECT_EQ(store::list_pairs().size(), 2u);
    // A pair naming a key no record has is passed over.
    Json broken = file;
    broken["pairs"][0]["a"] = "0123";
    broken["pairs"].push_back("not a pair");
    store::detail::use_database(dir_ / "third.db");
    ASSERT_FALSE(store::import_backup(broken.dump()).error);
    EXPECT_EQ(listed(), (std::vector<std::string>{"她+他:我们俩"}));
}
