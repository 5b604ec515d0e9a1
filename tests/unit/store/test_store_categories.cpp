// Categories on a real SQLite file: the list with its counts and order,
// adding, renaming with merge, deleting with move or purge, refiling one
// chart, the refusal texts and all-or-nothing changes.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/history_json.hpp"
#include "app/store/store.hpp"
#include "base/error.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;
using store::CategoryAdded;
using store::CategoryDeleted;
using store::CategoryRenamed;
using store::Outcome;
using store::Refusal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ziwei::app::outcome_json;

namespace {

using Entry = std::pair<std::string, std::int64_t>;

// Keys come back in iteration order, and callers compare them as vectors, so a reordered JSON
// object fails as surely as a missing key. The expected "ok", "name", "changed", "merged" is not
// alphabetical, so Json has to keep insertion order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Reads the list once and uses that one result twice: for the JSON shape check on each item, then
// for the name and count pairs the tests compare. The call is not a pure read, because listing
// also registers names found only on charts, so where a test calls it can matter.
std::vector<Entry> listed() {
    std::vector<Entry> out;
    const auto list = store::list_categories();
    for (const auto& item : ziwei::app::categories_json(list))
        EXPECT_EQ(keys_of(item), (std::vector<std::string>{"category", "n"}));
    for (const auto& item : list) out.emplace_back(item.category, item.n);
    return out;
}

// Dereferences the lookup result unchecked, so the chart must exist. Tests that expect a chart to
// be gone check get_chart directly instead.
std::string category_of(std::int64_t id) { return store::get_chart(id)->category; }

// The refusal of a category change, or absent when it was done.
template <class Done>
std::optional<Refusal> refusal_of(const Outcome<Done>& outcome) {
    // The pointer refers into the outcome, so the refusal is copied out before a temporary outcome
    // passed by the caller is destroyed.
    if (const auto* r = std::get_if<Refusal>(&outcome)) return *r;
    return std::nullopt;
}

}  // namespace

// Shared base of the plain tests and the three parameterised suites. It adds a chart factory on
// top of the save, sql and raw helpers that the tests take from the store fixture.
class Categories : public StoreTest {
protected:
    // A record per call with its own signature.
    std::int64_t chart(const char* category = nullptr) {
        char date[32];
        // The counter is raised before use, so the first chart is 人1 born 1980-01-01 and the
        // second 人2 born 1980-01-02. The serial is also the day of the month, so one test can make
        // at most 31 charts with valid dates.
        std::snprintf(date, sizeof date, "1980-01-%02d", ++serial_);
        return save("人" + std::to_string(serial_), date, category);
    }
    // GoogleTest builds a new fixture object for each test, so numbering restarts at 1 every time.
    int serial_ = 0;
};

// The uncategorised bucket is listed even when no chart is in it, which is why the other expected
// lists end with an empty name.
TEST_F(Categories, NewDatabaseListsOnlyTheEmptyBucket) { EXPECT_THAT(listed(), ElementsAre(Entry{"", 0})); }

TEST_F(Categories, ListIsByCountThenNameWithTheUncategorisedLast) {
    // B is filled before A so that creation order cannot produce the expected result by accident;
    // the tie at three charts has to be broken by name.
    for (int i = 0; i < 3; ++i) chart("B");
    for (int i = 0; i < 3; ++i) chart("A");
    chart("C");
    store::add_category("D");
    chart();
    chart();
    store::add_category("乙");  // code-point order: Latin before CJK
    store::add_category("甲");
    // A and B tie at 3, then C has 1, then the three empty ones follow by code point: D, 乙
    // (U+4E59), 甲 (U+7532). The uncategorised bucket holds 2 charts, more than C, yet still comes
    // last.
    EXPECT_THAT(listed(), ElementsAre(Entry{"A", 3}, Entry{"B", 3}, Entry{"C", 1}, Entry{"D", 0}, Entry{"乙", 0},
                                      Entry{"甲", 0}, Entry{"", 2}));
}

TEST_F(Categories, ChartCategoryMissingFromTheDictionaryIsRepaired) {
    const auto id = chart();
    // Direct SQL bypasses the store, so the chart carries a name the category table has never
    // seen.
    sql("UPDATE charts SET category = '外来' WHERE id = " + std::to_string(id));
    // This listing does the repair as well as checking it. The next one finds 外来 with no charts
    // left, which is only possible because the name was registered here.
    EXPECT_THAT(listed(), ElementsAre(Entry{"外来", 1}, Entry{"", 0}));
    sql("UPDATE charts SET category = '' ");
    EXPECT_THAT(listed(), ElementsAre(Entry{"外来", 0}, Entry{"", 1}));  // the entry stays
}

// The same name is added twice: an accepted name reports false and then true in its second field,
// while a refused one gives the same refusal both times because nothing was registered.
struct AddCase {
    const char* label;
    const char* name;
    Outcome<CategoryAdded> first;   // result of the first call
    Outcome<CategoryAdded> second;  // result of the same call again
};

class CategoryAdd : public Categories, public ::testing::WithParamInterface<AddCase> {};

TEST_P(CategoryAdd, AddNormalisesAndReportsDuplicates) {
    const auto& c = GetParam();
    EXPECT_EQ(store::add_category(c.name), c.first);
    EXPECT_EQ(store::add_category(c.name), c.second);
}

const Outcome<CategoryAdded> REFUSED_EMPTY = Refusal{"分类名不能为空"};

// Blanks are stripped from both ends, including the ideographic, no-break and em spaces, but kept
// inside a name. The labels become test name suffixes, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryAdd,
    ::testing::Values(AddCase{"trimmed", "  家人  ", CategoryAdded{"家人", false}, CategoryAdded{"家人", true}},
                      AddCase{"inner_blank_kept", "老 同学", CategoryAdded{"老 同学", false},
                              CategoryAdded{"老 同学", true}},
                      AddCase{"empty", "", REFUSED_EMPTY, REFUSED_EMPTY},
                      AddCase{"ascii_blanks", " \t\r\n ", REFUSED_EMPTY, REFUSED_EMPTY},
                      AddCase{"ideographic_space", "\u3000\u3000", REFUSED_EMPTY, REFUSED_EMPTY},
                      AddCase{"no_break_and_em_space", "\u00a0\u2003", REFUSED_EMPTY, REFUSED_EMPTY}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(Categories, RefusedAddChangesNothing) {
    store::add_category("\u3000");
    EXPECT_THAT(listed(), ElementsAre(Entry{"", 0}));
}

TEST_F(Categories, NamesDifferingInCaseAreTwoCategories) {
    chart("Work");
    chart("work");
    // The false flag shows that neither Work nor work counts as an existing WORK.
    EXPECT_EQ(store::add_category("WORK"), (Outcome<CategoryAdded>{CategoryAdded{"WORK", false}}));
    EXPECT_THAT(listed(), ElementsAre(Entry{"Work", 1}, Entry{"work", 1}, Entry{"WORK", 0}, Entry{"", 0}));
}

TEST_F(Categories, RenameOntoAnExistingNameMerges) {
    const auto a = chart("同事");
    const auto b = chart("同事");
    const auto c = chart("朋友");
    // Backdating every chart makes a later touch visible without waiting for the clock to advance.
    sql("UPDATE charts SET updated_at = '2000-01-01 00:00:00'");
    const auto r = store::rename_category(" 同事 ", "朋友\u3000");
    // The count covers only the two charts that moved, not the three now in 朋友. The last field is
    // true because the target name already existed.
    EXPECT_EQ(r, (Outcome<CategoryRenamed>{CategoryRenamed{"朋友", 2, true}}));
    // Stops the test here on a refusal, since std::get would throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<CategoryRenamed>(r));
    EXPECT_EQ(keys_of(outcome_json(std::get<CategoryRenamed>(r))),
              (std::vector<std::string>{"ok", "name", "changed", "merged"}));
    EXPECT_THAT(listed(), ElementsAre(Entry{"朋友", 3}, Entry{"", 0}));
    EXPECT_EQ(category_of(a), "朋友");
    EXPECT_EQ(category_of(b), "朋友");
    // The moved charts were touched and come first; the one already there was not.
    EXPECT_NE(store::get_chart(a)->updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(store::get_chart(c)->updated_at, "2000-01-01 00:00:00");
    auto top = store::list_charts(2);
    // Both charts were touched by the same rename, and the later one, b, is expected first. The
    // backdated c stays behind them.
    EXPECT_THAT((std::vector<std::int64_t>{top[0].id, top[1].id}), ElementsAre(b, a));
}

TEST_F(Categories, RenameToANewNameMovesTheCharts) {
    const auto a = chart("旧");
    chart("别的");
    const auto r = store::rename_category("旧", "新");
    // One chart moved and the target was new, so the merge flag is false. The old name also leaves
    // the list.
    EXPECT_EQ(r, (Outcome<CategoryRenamed>{CategoryRenamed{"新", 1, false}}));
    EXPECT_EQ(category_of(a), "新");
    EXPECT_THAT(listed(), ElementsAre(Entry{"别的", 1}, Entry{"新", 1}, Entry{"", 0}));
}

TEST_F(Categories, RenameOfAnUnknownNameStillRegistersTheNewOne) {
    const auto r = store::rename_category("无此类", "有了");
    // An old name that does not exist is not refused; the rename reports zero changes and the new
    // name remains as an empty category.
    EXPECT_EQ(r, (Outcome<CategoryRenamed>{CategoryRenamed{"有了", 0, false}}));
    EXPECT_THAT(listed(), ElementsAre(Entry{"有了", 0}, Entry{"", 0}));
}

TEST_F(Categories, RenameToItselfChangesNothing) {
    const auto a = chart("家人");
    sql("UPDATE charts SET updated_at = '2000-01-01 00:00:00'");
    // The two names are equal only after trimming, so the comparison has to use the cleaned forms.
    // The target exists, yet this does not count as a merge, and the chart keeps its old
    // timestamp.
    const auto r = store::rename_category("家人", " 家人\u3000");
    EXPECT_EQ(r, (Outcome<CategoryRenamed>{CategoryRenamed{"家人", 0, false}}));
    EXPECT_EQ(store::get_chart(a)->updated_at, "2000-01-01 00:00:00");
}

struct RefusalCase {
    const char* label;
    // Wrapped in a function so that the store is called inside the test body, once the fixture is
    // ready, and not while the parameter list is being built.
    std::function<std::optional<Refusal>()> call;
    const char* error;
};

class CategoryRefusal : public Categories, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CategoryRefusal, EmptyNamesAreRefusedWithTheirTextAndChangeNothing) {
    // This chart is the witness: it is the rename source in one case, and its category and count
    // must survive every refused call.
    const auto id = chart("家人");
    const std::optional<Refusal> r = GetParam().call();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->message, GetParam().error);
    const Json shown = outcome_json(*r);
    EXPECT_EQ(keys_of(shown), (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(shown["ok"], false);
    EXPECT_EQ(shown["error"], GetParam().error);
    EXPECT_EQ(category_of(id), "家人");
    EXPECT_THAT(listed(), ElementsAre(Entry{"家人", 1}, Entry{"", 0}));
}

// With both rename names empty, the text is the one for the old name, so that check comes first.
// The rename_new case uses an existing old name, leaving the new one as the only reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryRefusal,
    ::testing::Values(
        RefusalCase{"add", [] { return refusal_of(store::add_category(" ")); }, "分类名不能为空"},
        RefusalCase{"rename_old", [] { return refusal_of(store::rename_category("\u3000", "x")); }, "原分类名为空"},
        RefusalCase{"rename_both", [] { return refusal_of(store::rename_category("", "")); }, "原分类名为空"},
        RefusalCase{"rename_new", [] { return refusal_of(store::rename_category("家人", " \u00a0")); },
                    "新分类名不能为空"},
        RefusalCase{"delete", [] { return refusal_of(store::delete_category("\t", "purge")); }, "分类名为空"}),
    [](const auto& tested) { return std::string(tested.param.label); });

struct DeleteCase {
    const char* label;
    const char* mode;
    bool purges;
};

class CategoryDelete : public Categories, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(CategoryDelete, DeleteMovesOrPurgesTheCharts) {
    const auto& c = GetParam();
    const auto a = chart("旧友");
    const auto b = chart("旧友");
    const auto other = chart("家人");
    sql("UPDATE charts SET updated_at = '2000-01-01 00:00:00'");
    // The padded name must still match the stored 旧友, so deletion trims its argument as adding
    // does.
    const auto outcome = store::delete_category("  旧友 ", c.mode);
    ASSERT_TRUE(std::holds_alternative<CategoryDeleted>(outcome));
    const auto& r = std::get<CategoryDeleted>(outcome);
    EXPECT_EQ(keys_of(outcome_json(r)), (std::vector<std::string>{"ok", "name", "moved", "removed"}));
    EXPECT_EQ(outcome_json(r)["ok"], true);
    EXPECT_EQ(r.name, "旧友");
    // Two charts are in the deleted category, and they are counted either as moved or as removed,
    // never split between the two.
    EXPECT_EQ(r.moved, c.purges ? 0 : 2);
    EXPECT_EQ(r.removed, c.purges ? 2 : 0);
    if (c.purges) {
        EXPECT_FALSE(store::get_chart(a));
        EXPECT_FALSE(store::get_chart(b));
        EXPECT_THAT(listed(), ElementsAre(Entry{"家人", 1}, Entry{"", 0}));
    } else {
        EXPECT_EQ(category_of(a), "");
        EXPECT_EQ(category_of(b), "");
        EXPECT_THAT(listed(), ElementsAre(Entry{"家人", 1}, Entry{"", 2}));
        // Now uncategorised and at the top of the history.
        auto top = store::list_charts(2);
        EXPECT_THAT((std::vector<std::int64_t>{top[0].id, top[1].id}), ElementsAre(b, a));
    }
    EXPECT_EQ(category_of(other), "家人");
}

// Only the exact lower-case word "purge" destroys charts. Other words, another case and the empty
// string fall back to moving them, so a mistyped mode loses no data.
INSTANTIATE_TEST_SUITE_P(Modes, CategoryDelete,
                         ::testing::Values(DeleteCase{"move", "move", false}, DeleteCase{"purge", "purge", true},
                                           DeleteCase{"unknown_word", "erase", false},
                                           DeleteCase{"purge_other_case", "PURGE", false},
                                           DeleteCase{"empty", "", false}),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(Categories, DeletingAnUnknownCategoryReportsZeroes) {
    // The mode is left to its default here. An unknown name is a success with both counts at zero,
    // not a refusal.
    EXPECT_EQ(store::delete_category("无"), (Outcome<CategoryDeleted>{CategoryDeleted{"无", 0, 0}}));
}

TEST_F(Categories, DeletingChartsNeverRemovesTheirCategory) {
    const auto a = chart("家人");
    chart("同事");
    store::delete_chart(a);
    // Clearing the history empties the charts but keeps the category names, so both remain with a
    // count of 0, ordered by code point: 同 (U+540C) before 家 (U+5BB6).
    store::clear_all();
    EXPECT_THAT(listed(), ElementsAre(Entry{"同事", 0}, Entry{"家人", 0}, Entry{"", 0}));
}

TEST_F(Categories, SetCategoryRefilesOneChart) {
    const auto a = chart("家人");
    const auto b = chart();
    sql("UPDATE charts SET updated_at = '2000-01-01 00:00:00'");
    EXPECT_EQ(store::set_category(b, "\u3000同学 "), Outcome<bool>{true});
    EXPECT_EQ(category_of(b), "同学");
    EXPECT_NE(store::get_chart(b)->updated_at, "2000-01-01 00:00:00");
    // An empty name is valid here, unlike in add, rename and delete, because it means taking the
    // chart out of its category. 家人 then stays listed with no charts.
    EXPECT_EQ(store::set_category(a, ""), Outcome<bool>{true});  // uncategorised
    EXPECT_EQ(category_of(a), "");
    EXPECT_THAT(listed(), ElementsAre(Entry{"同学", 1}, Entry{"家人", 0}, Entry{"", 1}));
}

TEST_F(Categories, SetCategoryOfAMissingChartStillRegistersTheName) {
    // False means no chart had that id. It is not a refusal, and the name is registered all the
    // same.
    EXPECT_EQ(store::set_category(99, "访客"), Outcome<bool>{false});
    EXPECT_THAT(listed(), ElementsAre(Entry{"访客", 0}, Entry{"", 0}));
}

// The list filter's "no category" is no category's name: refused, after the
// same trimming as any name, wherever a name is taken, and nothing changes.
TEST_F(Categories, TheNoneFilterValueIsNoCategoryName) {
    const auto id = chart("家人");
    const std::string reserved = "“__none__”是保留名称，不能用作分类名";
    // Each entry pairs a label for failure messages with a deferred call. Renaming the reserved
    // name to itself is refused although an ordinary self-rename succeeds, and a missing chart
    // gives the refusal rather than false, so the name check comes before both of those outcomes.
    const std::vector<std::pair<const char*, std::function<std::optional<Refusal>()>>> calls = {
        {"add", [] { return refusal_of(store::add_category("__none__")); }},
        {"add trimmed", [] { return refusal_of(store::add_category("\u3000__none__ \t")); }},
        {"rename", [] { return refusal_of(store::rename_category("家人", "__none__")); }},
        {"rename trimmed", [] { return refusal_of(store::rename_category("家人", " __none__\u00a0")); }},
        {"rename to itself", [] { return refusal_of(store::rename_category("__none__", "__none__")); }},
        {"set", [id] { return refusal_of(store::set_category(id, "__none__")); }},
        {"set trimmed", [id] { return refusal_of(store::set_category(id, "\u2003__none__")); }},
        {"set missing chart", [] { return refusal_of(store::set_category(99, "__none__")); }},
    };
    for (const auto& [label, call] : calls) {
        const std::optional<Refusal> r = call();
        ASSERT_TRUE(r.has_value()) << label;
        EXPECT_EQ(r->message, reserved) << label;
    }
    // Saving has no refusal result to return, so the same text arrives as an exception. Reaching
    // the line after save means the name was accepted, which must be reported explicitly.
    for (const char* category : {"__none__", " __none__\u3000"}) {
        try {
            save("新人", "1981-02-03", category);
            ADD_FAILURE() << "saved under " << category;
        } catch (const ziwei::Error& e) {
            EXPECT_EQ(e.what(), reserved);
        }
    }
    EXPECT_EQ(store::count_charts(), 1);
    EXPECT_EQ(category_of(id), "家人");
    EXPECT_THAT(listed(), ElementsAre(Entry{"家人", 1}, Entry{"", 0}));
    // The filter value selects uncategorised charts. The only chart is in 家人, so an empty result
    // also shows that no refused call left a chart without a category.
    EXPECT_THAT(store::list_charts(100, "", std::string(store::CAT_NONE)), ::testing::IsEmpty());
}

// A chart that an older version filed under the reserved name can be moved
// out of it by renaming.
TEST_F(Categories, AnOldCategoryWithTheReservedNameCanBeRenamedAway) {
    const auto id = chart("家人");
    // Written directly because the store itself refuses to file a chart under this name.
    sql("UPDATE charts SET category = '__none__'");
    // The reserved name is accepted as the old name; only the new name is checked against it.
    EXPECT_EQ(store::rename_category("__none__", "旧分类"),
              (Outcome<CategoryRenamed>{CategoryRenamed{"旧分类", 1, false}}));
    EXPECT_EQ(category_of(id), "旧分类");
}

// The filter's value is matched exactly: the same letters in another case
// are a category like any other.
TEST_F(Categories, TheNoneFilterValueInAnotherCaseIsACategory) {
    const auto named = chart("__NONE__");
    const auto plain = chart();
    EXPECT_THAT(listed(), ElementsAre(Entry{"__NONE__", 1}, Entry{"", 1}));
    // The constant selects the chart with no category, while the upper-case spelling below selects
    // the chart filed under that literal name. One row each shows that the two filters do not
    // overlap.
    auto rows = store::list_charts(100, "", std::string(store::CAT_NONE));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, plain);
    rows = store::list_charts(100, "", std::string("__NONE__"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, named);
}

// A rename or delete that fails half-way leaves everything as it was.
TEST_F(Categories, FailedRenameOrDeleteIsNeverHalfDone) {
    const auto a = chart("同事");
    chart("朋友");
    // The trigger makes removal of a category row fail, a step that both a merging rename and a
    // delete need. ABORT undoes only the statement that failed, so changes already made to charts
    // are restored only if the whole operation runs in one transaction that is rolled back.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON categories BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    EXPECT_THROW(store::rename_category("同事", "朋友"), std::runtime_error);
    // Each call starts from what the failed one before it left behind, so the checks at the end
    // cover all three. With purge, the chart itself must survive, not just its category.
    EXPECT_THROW(store::delete_category("同事", "purge"), std::runtime_error);
    EXPECT_THROW(store::delete_category("同事", "move"), std::runtime_error);
    EXPECT_EQ(category_of(a), "同事");
    sql("DROP TRIGGER refuse");
    EXPECT_THAT(listed(), ElementsAre(Entry{"同事", 1}, Entry{"朋友", 1}, Entry{"", 0}));
}

TEST_F(Categories, SavingRegistersTheCategoryWithTheRecord) {
    chart("\u3000新类 ");
    EXPECT_THAT(listed(), ElementsAre(Entry{"新类", 1}, Entry{"", 0}));
    auto db = raw();
    // SQL yields 1 when the two timestamps are equal, which is expected of a category row that
    // saving has just created. The lookup uses the trimmed name, so a row stored with its blanks
    // would not be found.
    SQLite::Statement q(db, "SELECT created_at = updated_at FROM categories WHERE name = '新类'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 1);
}
