// The records of a backup are read by a faster reader than the file around
// them: whatever a record's text, the import takes from it what the JSON it
// reads as says (the same text written plainly), and a file that is not
// JSON is refused as one, on a real SQLite file.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

// Compared word for word with the import's error, so a change of the message in the store needs
// the same change here.
const std::string NOT_COMPLETE = "文件不是完整的备份（可能只下载或复制了一部分，或已损坏），无法读取";

// What an import did: its result, and every record and note it left.
struct Outcome {
    store::ImportResult result;
    std::vector<std::string> records;
    // Records compare in list order by their joined texts, so one wrong byte, a missing record or
    // a swapped pair makes two outcomes unequal.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this through the argument's namespace, so a failed comparison prints the
// summary and the records as text.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << store::import_summary(o.result);
    for (const auto& r : o.records) *os << "\n" << r;
}

class BackupScanTest : public StoreTest {
protected:
    // The cases edit records[0] and look for the note in it, so the record listed first, which
    // gets the note, must also be the first one exported.
    void SetUp() override {
        StoreTest::SetUp();
        save("张三", "1990-06-04", "朋友");
        save("李四", "1985-11-20");
        ASSERT_TRUE(std::holds_alternative<bool>(store::set_note(store::list_charts(1)[0].id, "一行")));
        backup_ = Json::parse(store::export_backup());
        ASSERT_EQ(backup_["records"].size(), 2u);
    }

    // The file with `first` for the first record's text, the second as exported.
    std::string file_with(const std::string& first) const {
        // A head of {"a":1} loses its closing brace and becomes {"a":1,"records":[...]}. It must
        // keep some member besides records, or the comma would follow the opening brace and no
        // case would be JSON.
        Json head = backup_;
        head.erase("records");
        std::string text = head.dump();
        text.pop_back();
        return text + ",\"records\":[" + first + ",\n" + backup_["records"][1].dump(1, '\t') + "]}";
    }
    // This indented form writes a blank after each colon, which searched pieces such as "note":
    // "一行" depend on.
    std::string first() const { return backup_["records"][0].dump(1, '\t'); }

    // The text read as it comes, into a history of its own.
    Outcome import(const std::string& text) {
        // The counter gives each call a new file, so records left by an earlier import cannot be
        // taken for duplicates and change the result.
        store::detail::use_database(dir_ / ("import-" + std::to_string(++files_) + ".db"));
        std::istringstream in(text);
        Outcome o{store::import_backup_file(in), {}};
        for (const auto& summary : store::list_charts(-1)) {
            store::StoredRecord r = *store::get_chart(summary.id);
            // The id is left out as a matter of the database alone. The times and the client key
            // are in, so a value made up afresh during import would set two runs apart.
            o.records.push_back(r.name + "|" + r.category + "|" + r.signature + "|" + r.created_at + "|" +
                                r.updated_at + "|" + r.client_id + "|" + store::get_note(summary.id).value_or("") +
                                "|" + r.chart_json);
        }
        return o;
    }

    // The file imports as the JSON it reads as, written plainly, does; or is
    // refused whole when it is not JSON.
    void expect_read_as_json(const std::string& text, const std::string& what) {
        SCOPED_TRACE(what);
        const Outcome got = import(text);
        // Json itself decides which branch applies, so a case does not have to say whether its
        // text is valid.
        if (!Json::accept(text)) {
            ASSERT_TRUE(got.result.error.has_value());
            EXPECT_EQ(*got.result.error, NOT_COMPLETE);
            EXPECT_TRUE(got.records.empty());
            return;
        }
        // Parsing and dumping drops needless escapes, blanks and repeated names before the second
        // import, which gives the plain form to compare with.
        EXPECT_EQ(got, import(Json::parse(text).dump()));
    }

    Json backup_;
    int files_ = 0;
};

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the text goes back unchanged; replacing at npos would throw.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST_F(BackupScanTest, ARecordReadsAsTheJsonItIs) {
    const std::string r = first();
    const std::string name = "\"name\": " + backup_["records"][0]["name"].dump();
    const std::string note = "\"note\": \"一行\"";
    std::string deep = "\"x\"";
    // Each turn wraps one more object around the last, which ends 1500 levels deep with "x" at the
    // centre.
    for (int i = 0; i < 1500; ++i) deep = "{\"a\": " + deep + "}";
    std::string long_document = backup_["records"][0]["document"];
    // The filler goes in before the document's closing brace, so the document stays valid JSON. 3
    // << 20 makes it 3,145,728 bytes long.
    long_document.insert(long_document.size() - 1, ", \"pad\": \"" + std::string(3 << 20, 'p') + "\"");
    Json padded = backup_["records"][0];
    padded["document"] = long_document;

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"as exported", r},
        {"escaped characters", replaced(r, name, R"("name": "\u5f20\u4e09")")},
        {"a pair of surrogates", replaced(r, note, R"("note": "\ud83d\ude00")")},
        {"a lone surrogate", replaced(r, note, R"("note": "\ud83d")")},
        {"a lone low surrogate", replaced(r, note, R"("note": "\ude00x")")},
        {"every short escape", replaced(r, note, R"("note": "\" \\ \/ \b \f \n \r \t")")},
        {"an unknown escape", replaced(r, note, R"("note": "\x41")")},
        {"a tab inside a string", replaced(r, note, "\"note\": \"a\tb\"")},
        {"a control character inside the document", replaced(r, "\\\"palaces\\\"",
                                                             "\\\"pala\x1f"
                                                             "ces\\\"")},
        {"brackets and quotes inside strings", replaced(r, note, R"("note": "{[\"}]\\")")},
        {"a comma before the end", r.substr(0, r.size() - 2) + ",\n}"},
        {"a missing colon", replaced(r, note, "\"note\" \"一行\"")},
        {"a missing comma", replaced(r, note + ",", note)},
        {"a name given twice", replaced(r, note, note + ", \"name\": \"王五\"")},
        {"parameters given twice", replaced(r, note, note + R"(, "params": {"date": "2001-01-01"})")},
        {"numbers, literals and lists",
         replaced(r, note, note + R"(, "x": [1, -2.5e3, true, false, null, {"a": []}])")},
        {"a number where a text belongs", replaced(r, name, "\"name\": 5")},
        {"a number too large", replaced(r, note, note + ", \"x\": 1e999")},
        {"a bare word", replaced(r, note, note + ", \"x\": nope")},
        {"blanks of every kind", replaced(r, note, "\r\n\t \"note\"\r\n:\t\"一行\" \r\n")},
        {"a byte no text holds", replaced(r, note, "\"note\": \"a\xff\"")},
        {"an overlong form", replaced(r, note, "\"note\": \"\xc0\xaf\"")},
        {"four bytes of text", replaced(r, note, "\"note\": \"\xf0\x9f\x98\x80\"")},
        {"nested deeper than the fast reader goes", replaced(r, note, note + ", \"x\": " + deep)},
        {"a record larger than a block", padded.dump(1, '\t')},
        {"a list for a record", "[" + r + "]"},
        {"a text for a record", "\"record\""},
        {"a number for a record", "12"},
        {"an empty object", "{}"},
        {"a record left open", r.substr(0, r.size() - 1)},
        {"a record closed twice", r + "}"},
        {"a record closed by a bracket", r.substr(0, r.size() - 1) + "]"},
    };
    // The untouched second record follows each text, so a reader that misjudges where the first
    // one ends also shows it in the second.
    for (const auto& [what, text] : cases) expect_read_as_json(file_with(text), what);
}

TEST_F(BackupScanTest, TheFileAroundTheRecordsReadsAsTheJsonItIs) {
    const std::string file = file_with(first());
    // Here the edits fall outside the records. Two of them plant a second "records": once as a
    // nested member and once inside a string, where the quotes are escaped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a byte order mark", "\xEF\xBB\xBF" + file},
        {"the list's name escaped", replaced(file, "\"records\"", R"("rec\u006frds")")},
        {"another member holding records",
         replaced(file, ",\"records\":", ",\"more\":{\"records\":[" + first() + "]},\"records\":")},
        {"a text holding a list's name",
         replaced(file, ",\"records\":", ",\"x\":\"\\\",\\\"records\\\":[\",\"records\":")},
        {"the file cut inside a record", file.substr(0, file.size() / 2)},
        {"something after the file", file + "{}"},
        {"a second file after it", file + file},
    };
    for (const auto& [what, text] : cases) expect_read_as_json(text, what);
}
