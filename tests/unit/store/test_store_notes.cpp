// Notes on a real SQLite file: their own table laid by the schema step (and
// again when it goes missing), kept when the store is opened anew, left out
// of the cloud payload, shown in the list, refused beyond 2,000 characters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/api/history_json.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;
using ziwei::app::payload_json;
using ziwei::app::summary_json;

namespace {

std::vector<std::string> columns_of(SQLite::Database& db, const char* table) {
    std::vector<std::string> names;
    SQLite::Statement q(db, std::string("PRAGMA table_info(") + table + ")");
    while (q.executeStep()) names.push_back(q.getColumn("name").getString());
    return names;
}

// n counts pieces, not bytes: repeat("命", 2000) is 2000 characters but 6000 bytes of UTF-8.
std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A refusal and a plain false both come out as false; a test that must tell them apart looks into
// the outcome itself.
bool done(const store::Outcome<bool>& outcome) {
    const bool* ok = std::get_if<bool>(&outcome);
    return ok != nullptr && *ok;
}

}  // namespace

TEST_F(StoreTest, NotesHaveATableOfTheirOwnLaidAgainWhenItGoes) {
    const auto id = save("甲", "1990-05-12");
    {
        auto db = raw();
        EXPECT_EQ(columns_of(db, "chart_notes"), (std::vector<std::string>{"record_id", "note", "updated_at"}));
    }
    ASSERT_TRUE(done(store::set_note(id, "记一笔")));
    // Another program drops the table: the next operation sees a changed file
    // and lays the schema again.
    sql("DROP TABLE chart_notes");
    // The table laid again is empty, so the read finds no note instead of failing, and the write
    // after it has a table to go to.
    EXPECT_EQ(store::get_note(id), std::nullopt);
    EXPECT_TRUE(done(store::set_note(id, "再记")));
    EXPECT_EQ(store::get_note(id), "再记");
}

TEST_F(StoreTest, ANoteOutlivesTheStoreThatWroteIt) {
    const auto id = save("甲", "1990-05-12");
    ASSERT_TRUE(done(store::set_note(id, "  第一行\n第二行\t")));
    // The same id in another file has no note, so the text read after switching back comes from
    // the first file and not from something remembered by id.
    store::detail::use_database(dir_ / "other.db");
    EXPECT_EQ(store::get_note(id), std::nullopt);
    store::detail::use_database(db_file());
    EXPECT_EQ(store::get_note(id), "第一行\n第二行");
}

// A note left behind by a version that deleted records without their notes
// goes the next time the schema step runs on the file.
TEST_F(StoreTest, ANoteWithoutItsRecordIsClearedByTheSchemaStep) {
    const auto id = save("甲", "1990-05-12");
    ASSERT_TRUE(done(store::set_note(id, "留")));
    sql("INSERT INTO chart_notes (record_id, note, updated_at) VALUES (999, '孤', '2020-01-01 00:00:00')");
    // This call does more than check the count: it is the store operation that notices the changed
    // file and runs the schema step. The raw read below would otherwise still find row 999.
    EXPECT_EQ(store::count_charts(), 1);
    auto db = raw();
    // group_concat joins the ids of all rows, so one comparison shows both that the record's own
    // note stayed and that 999 went: "1", not "1,999", for a record with id 1.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(record_id) FROM chart_notes").getString(), std::to_string(id));
}

TEST_F(StoreTest, TheCloudPayloadCarriesNoNote) {
    const auto id = save("甲", "1990-05-12");
    const auto before = store::cloud_payload(id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(done(store::set_note(id, "只在本机")));
    const auto after = store::cloud_payload(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(payload_json(*after).dump().find("只在本机"), std::string::npos);
}

TEST_F(StoreTest, NotesAreCountedInCharactersAndEmptyOnesDeleted) {
    const auto id = save("甲", "1990-05-12");
    struct Case {
        std::string note;
        bool taken;
        std::optional<std::string> stored;
    };
    const std::string longest = repeat("命", 2000);
    // The rows run in order on one record: a refused row expects the note an earlier row left. The
    // fourth has 1 + 2000 + 2 = 2003 characters and is taken because blanks are trimmed before
    // counting; an emoji counts as one though it has four bytes. Blanks alone delete the note, and
    // "x" then gives the last row something to delete.
    const Case cases[] = {
        {longest, true, longest},
        {repeat("命", 2001), false, longest},
        {repeat("a", 2001), false, longest},
        {"\u3000" + repeat("😀", 2000) + " \n", true, repeat("😀", 2000)},
        {" \n\t\u3000", true, std::nullopt},
        {"x", true, "x"},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note.substr(0, 12));
        const auto outcome = store::set_note(id, c.note);
        if (c.taken) {
            EXPECT_TRUE(done(outcome));
        } else {
            ASSERT_TRUE(std::holds_alternative<store::Refusal>(outcome));
            // Both refused rows hold 2001 characters, one in 6003 bytes and the other in 2001, so
            // one message fits both.
            EXPECT_EQ(std::get<store::Refusal>(outcome).message, "备注最多 2000 个字，这段有 2001 个字");
        }
        EXPECT_EQ(store::get_note(id), c.stored);
    }
    EXPECT_FALSE(done(store::set_note(id + 1, "无此记录")));
    auto db = raw();
    // No row at all: the empty note removed its row instead of storing "", and the unknown record
    // got none.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chart_notes").getInt(), 0);
}

TEST_F(StoreTest, TheListShowsANotesFirstLine) {
    struct Case {
        const char* note;
        const char* first_line;
    };
    const Case cases[] = {
        {"一行", "一行"}, {"甲\n乙", "甲"},     {"甲  \r\n乙", "甲"},
        {"甲\r乙", "甲"}, {"甲\u2028乙", "甲"}, {"甲\u0085乙", "甲"},
    };
    const auto id = save("甲", "1990-05-12");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_TRUE(done(store::set_note(id, c.note)));
        const auto rows = store::list_charts();
        ASSERT_EQ(rows.size(), 1u);
        // The list row keeps the whole note; the cut to the first line, with blanks before the
        // line end dropped, happens in summary_json.
        EXPECT_EQ(rows[0].note, c.note);
        EXPECT_EQ(summary_json(rows[0])["note"], c.first_line);
    }
}
