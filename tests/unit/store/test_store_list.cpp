// The list at scale: pages in every order, reached by offset or by keyset,
// the counts kept as records change, and the full-text search in either
// script, on real database files.
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

// Tests share two tools: fill() lays a table with many ties, and expected() works out what a
// listing should be from the rows themselves. The store's pages are then held against that second
// reckoning, never against another call of the same paging code. The copies refer to their sources
// by id, so fill() must run on a fresh table, before any other save.
class StoreListTest : public StoreTest {
protected:
    // A few real casts, then copies of them written behind the store's back
    // (as another program would) with few distinct change times, names and
    // birth times, so every order has long runs of equal keys.
    void fill(int copies) {
        const char* const dates[] = {"1980-01-02", "1975-06-30", "1990-12-31", "2001-03-04"};
        // Sources 1 and 3 go under 甲 and the other two have no category, so fill(n) leaves n + 4
        // records.
        for (int k = 0; k < 4; ++k) save("源" + std::to_string(k), dates[k], k % 2 ? "甲" : nullptr);
        auto db = raw();
        // Six values are bound: change time, name, category, a signature suffix, solar_text and
        // the id of the source row. The rest is taken from the source as it stands, so a copy's
        // birth_date need not agree with its solar_text, which is the column the birth order is
        // checked on.
        SQLite::Statement copy(db,
                               "INSERT INTO charts (created_at, updated_at, name, category, gender, calendar, "
                               "birth_date, birth_time, leap, longitude, city, school, signature, solar_text, "
                               "solar_time, lunar_text, hour_zhi, zi_kind, ming_branch, ju, year_gz, month_gz, "
                               "day_gz, hour_gz, chart_json, client_id) "
                               "SELECT created_at, ?, ?, ?, gender, calendar, birth_date, birth_time, leap, "
                               "longitude, city, school, signature || ?, ?, solar_time, lunar_text, hour_zhi, "
                               "zi_kind, ming_branch, ju, year_gz, month_gz, day_gz, hour_gz, chart_json, '' "
                               "FROM charts WHERE id = ?");
        const char* const times[] = {"2024-01-01 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:00:00"};
        const char* const names[] = {"王", "李", "王", "赵"};
        const char* const cats[] = {"", "甲", "乙"};
        const char* const born[] = {"1980-01-02 08:30", "1975-06-30 08:30", "1980-01-02 08:30"};
        for (int n = 0; n < copies; ++n) {
            copy.bind(1, times[n % 3]);
            copy.bind(2, names[n % 4]);
            // Out of nine copies in a row, five get no category, two 甲 and two 乙. For example n =
            // 1 gives cats[0], n = 4 gives cats[1] (4 / 3 = 1), n = 7 gives cats[2], and n = 6 is
            // divisible by 3 and gets none.
            copy.bind(3, cats[n % 3 == 0 ? 0 : (n / 3) % 3]);
            // The suffix keeps copies of one source from sharing a signature.
            copy.bind(4, "#" + std::to_string(n));
            copy.bind(5, born[n % 3]);
            // Sources are taken in turn by ids 1 to 4. If the four saves had been given other ids,
            // the SELECT would find no row and the copy would insert nothing, without an error.
            copy.bind(6, std::int64_t{1 + n % 4});
            copy.exec();
            copy.reset();
        }
    }

    struct Row {
        std::int64_t id;
        std::string key;
        std::string category;
        std::string name;
    };

    // The order each sort states, worked out here from the raw rows, of those
    // in `category` whose name holds `name_part`.
    std::vector<std::int64_t> expected(store::ListSort sort, const std::optional<std::string>& category,
                                       const std::string& name_part) {
        // A column name can't be bound as a parameter, so it is picked from these fixed names and
        // joined into the SQL.
        const char* column = sort == store::ListSort::name    ? "name"
                             : sort == store::ListSort::birth ? "solar_text"
                                                              : "updated_at";
        std::vector<Row> rows;
        {
            auto db = raw();
            SQLite::Statement q(db, std::string("SELECT id, ") + column + ", category, name FROM charts");
            while (q.executeStep())
                rows.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                                q.getColumn(3).getString()});
        }
        // An empty name_part is found at position 0 of every name and so drops nothing. Names
        // alone are looked at here, while the store's search also covers categories, cities and
        // notes, so a word used with this helper must not occur in those fields.
        std::erase_if(rows, [&](const Row& r) { return r.name.find(name_part) == std::string::npos; });
        if (category) {
            // CAT_NONE is how a query asks for records without a category; in the table they hold
            // an empty string.
            const std::string wanted = *category == store::CAT_NONE ? "" : *category;
            std::erase_if(rows, [&](const Row& r) { return r.category != wanted; });
        }
        const bool descending = sort == store::ListSort::newest;
        // The id settles equal keys, and it runs the same way as the key: descending for newest,
        // ascending for the others. As ids are unique this is a total order, so std::sort needs no
        // stability and there is one right answer to compare with.
        std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return descending ? std::tie(a.key, a.id) > std::tie(b.key, b.id)
                              : std::tie(a.key, a.id) < std::tie(b.key, b.id);
        });
        std::vector<std::int64_t> ids;
        for (const Row& r : rows) ids.push_back(r.id);
        return ids;
    }
};

std::vector<std::int64_t> ids_of(const std::vector<store::ChartSummary>& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}

std::int64_t raw_count(SQLite::Database& db, const std::string& where = "") {
    // COUNT(*) gives one row even for an empty table, so the step's result needs no check. The
    // where text is joined on as it is and must begin with a space.
    SQLite::Statement q(db, "SELECT COUNT(*) FROM charts" + where);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

TEST_F(StoreListTest, KeysetAndOffsetPagesAgreeInEveryOrderAndFilter) {
    fill(150);
    struct Filter {
        std::optional<std::string> category;
        std::string find;  // a name's part, or "" for none
        std::size_t at_least;
    };
    // Many matches walk an index; the one match of 源1 is fetched by id and sorted.
    const std::vector<Filter> filters = {
        {std::nullopt, "", 100},  {"甲", "", 20},   {std::string(store::CAT_NONE), "", 20},
        {std::nullopt, "赵", 20}, {"乙", "王", 10}, {std::nullopt, "源1", 1},
    };
    for (store::ListSort sort :
         {store::ListSort::newest, store::ListSort::oldest, store::ListSort::name, store::ListSort::birth}) {
        for (const auto& [category, find, at_least] : filters) {
            SCOPED_TRACE(::testing::Message() << "sort " << static_cast<int>(sort) << " category "
                                              << category.value_or("(all)") << " find " << find);
            const std::vector<std::int64_t> want = expected(sort, category, find);
            // Guards against an empty expectation, with which the comparisons below would pass
            // without testing anything.
            ASSERT_GE(want.size(), at_least);
            store::ListQuery q;
            q.limit = 7;
            q.sort = sort;
            q.category = category;
            q.find = find;
            std::vector<std::int64_t> by_keyset, by_offset;
            // 154 records in pages of 7 take 22 pages, well under 100. The bound ends the walk if
            // a cursor never advances, and the comparison with want then fails.
            for (int guard = 0; guard < 100; ++guard) {
                const store::ListPage page = store::list_page(q);
                // Checked on each page, since matched counts what the filter matches and must not
                // shrink as the cursor moves on.
                EXPECT_EQ(page.matched, static_cast<std::int64_t>(want.size()));
                const auto ids = ids_of(page.rows);
                by_keyset.insert(by_keyset.end(), ids.begin(), ids.end());
                if (!page.next) break;
                q.after = page.next;
            }
            // The last cursor is still set from the walk above; it must go, so that the offset
            // alone places the page.
            q.after.reset();
            // Goes one step past the end: with 154 matches the offsets run 0, 7, up to 154, and
            // that last page must add no rows.
            for (q.offset = 0; q.offset < static_cast<std::int64_t>(want.size()) + 7; q.offset += 7) {
                const auto ids = ids_of(store::list_page(q).rows);
                by_offset.insert(by_offset.end(), ids.begin(), ids.end());
            }
            EXPECT_EQ(by_keyset, want);
            EXPECT_EQ(by_offset, want);
        }
    }
    // The newest-first page is list_charts' list, row for row.
    store::ListQuery first;
    // No sort is set, so this also holds the default order to newest first.
    first.limit = 40;
    EXPECT_EQ(store::list_page(first).rows, store::list_charts(40));
}

TEST_F(StoreListTest, CountsStayRightUnderConcurrentSavesDeletesAndRefiling) {
    fill(60);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([this, t] {
            // The 45 births are all different: each thread has its own decade, and within a thread
            // a year that comes back does so on another day. For t = 2, k = 14 the date is
            // 1984-05-06.
            for (int k = 0; k < 15; ++k)
                save("并" + std::to_string(t),
                     "19" + std::to_string(60 + t * 10 + k % 10) + "-05-0" + std::to_string(1 + k % 9),
                     k % 2 ? "乙" : nullptr, k % 3 ? "08:30" : "17:05");
        });
    threads.emplace_back([] {
        std::mt19937 rng(7);
        // Ids reach to 120 while the table starts with 64 records, so some calls hit copies, some
        // hit records just saved, and some find nothing. The fixed seed repeats the ids, though
        // not how the threads interleave.
        for (int k = 0; k < 40; ++k) store::delete_chart(1 + static_cast<std::int64_t>(rng() % 120));
    });
    threads.emplace_back([] {
        std::mt19937 rng(11);
        const char* const cats[] = {"", "甲", "乙", "丙"};
        for (int k = 0; k < 40; ++k) store::set_category(1 + static_cast<std::int64_t>(rng() % 120), cats[rng() % 4]);
        store::rename_category("丙", "丁");
    });
    // Another program writing the same file meanwhile.
    threads.emplace_back([this, &stop] {
        auto db = raw();
        for (int k = 0; k < 30 && !stop; ++k) {
            // When no record is left in the category, MAX or MIN yields NULL, the comparison is
            // never true, and the statement changes nothing.
            db.exec("UPDATE charts SET category = '乙' WHERE id = (SELECT MAX(id) FROM charts WHERE category = '')");
            db.exec("DELETE FROM charts WHERE id = (SELECT MIN(id) FROM charts WHERE category = '甲')");
        }
    });
    // What is left at the end depends on timing, so no fixed numbers are expected: once the
    // writers are done, the store's counts are compared with the table's.
    for (auto& t : threads) t.join();

    auto db = raw();
    std::map<std::string, std::int64_t> truth;
    {
        SQLite::Statement q(db, "SELECT category, COUNT(*) FROM charts GROUP BY category");
        while (q.executeStep()) truth[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
    }
    EXPECT_EQ(store::count_charts(), raw_count(db));
    std::map<std::string, std::int64_t> listed;
    // GROUP BY has no row for a category without records, so zero counts are left out before the
    // maps are compared.
    for (const auto& c : store::list_categories())
        if (c.n > 0) listed[c.category] = c.n;
    EXPECT_EQ(listed, truth);
    for (const auto& [category, n] : truth) {
        store::ListQuery q;
        q.category = category.empty() ? std::string(store::CAT_NONE) : category;
        EXPECT_EQ(store::list_page(q).matched, n) << category;
    }
    EXPECT_EQ(store::list_page({}).matched, raw_count(db));
}

TEST_F(StoreListTest, SearchFindsNamesInEitherScriptAndEveryIndexedField) {
    const std::int64_t trad = save("張三豐", "1980-01-02", "家人");
    const std::int64_t simp = save("张三", "1975-06-30");
    const std::int64_t other = save("Li Mei", "1990-12-31", "客户");
    ASSERT_TRUE(std::holds_alternative<bool>(store::set_note(other, "在臺灣認識的朋友")));
    sql("UPDATE charts SET city = '广州' WHERE id = " + std::to_string(simp));
    struct Case {
        const char* find;
        std::set<std::int64_t> ids;
    };
    // Words parted by a space may match in any order but must all match: 丰 张 finds 張三豐 and not 张三.
    // Within one word the characters must stand together, so 三张 finds nothing. A quote mark is not
    // taken as query syntax, and a search with no word in it, such as a lone hyphen, matches
    // nothing rather than everything.
    const std::vector<Case> cases = {
        {"张三", {trad, simp}},
        {"張三", {trad, simp}},
        {"三", {trad, simp}},
        {"三丰", {trad}},
        {"三豐", {trad}},
        {"丰 张", {trad}},
        {"家人", {trad}},
        {"廣州", {simp}},
        {"台湾", {other}},
        {"朋友", {other}},
        {"li", {other}},
        {"MEI", {other}},
        {"me", {other}},
        {"1975", {simp}},
        {"1990-12", {other}},
        {"张　三", {trad, simp}},
        {"王", {}},
        {"\"张", {trad, simp}},
        {"三张", {}},
        {"-", {}},
    };
    for (const Case& c : cases) {
        store::ListQuery q;
        q.find = c.find;
        q.limit = -1;
        const store::ListPage page = store::list_page(q);
        const auto ids = ids_of(page.rows);
        // A set ignores order and would hide a row listed twice; the separate check of matched
        // catches a double count.
        EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()), c.ids) << c.find;
        EXPECT_EQ(page.matched, static_cast<std::int64_t>(c.ids.size())) << c.find;
    }
    // A control character in the search parts words as white space does.
    {
        store::ListQuery nul;
        // The length is given because a plain literal would end at the NUL: three bytes, the NUL
        // and three more make 7. Were the NUL merely dropped, the search would be 三张, which
        // matches nothing above.
        nul.find = std::string("三\0张", 7);
        nul.limit = -1;
        EXPECT_EQ(store::list_page(nul).matched, 2);
    }
    // A search within a category, and one that follows a rename and a delete.
    store::ListQuery q;
    q.find = "三";
    q.category = "家人";
    EXPECT_EQ(ids_of(store::list_page(q).rows), std::vector<std::int64_t>{trad});
    store::rename_chart(simp, "李四");
    store::delete_chart(trad);
    // Clears the category too; simp has none, so a leftover 家人 filter would hide it from the
    // search for 李.
    q = {};
    q.find = "三";
    EXPECT_EQ(store::list_page(q).matched, 0);
    q.find = "李";
    EXPECT_EQ(ids_of(store::list_page(q).rows), std::vector<std::int64_t>{simp});
}

TEST_F(StoreListTest, TheSearchIndexIsRebuiltWhenMissingAndTakesRowsOthersWrote) {
    fill(20);
    store::ListQuery q;
    q.find = "赵";
    q.limit = -1;
    const std::int64_t before = store::list_page(q).matched;
    // Copies 3, 7, 11, 15 and 19 are named 赵, and no source is.
    ASSERT_EQ(before, 5);
    // Rows another program adds or renames are indexed before the next search.
    sql("UPDATE charts SET name = '赵' WHERE id = 1");
    EXPECT_EQ(store::list_page(q).matched, before + 1);
    // The index dropped (or lost with its triggers) is laid again and filled.
    sql("DROP TABLE chart_search");
    EXPECT_EQ(store::list_page(q).matched, before + 1);
    sql("DROP TRIGGER charts_search_update; DROP TABLE search_pending; DROP TABLE chart_counts");
    EXPECT_EQ(store::list_page(q).matched, before + 1);
    // The table of counts was dropped as well, so 4 sources and 20 copies must be counted afresh.
    EXPECT_EQ(store::count_charts(), 24);
    // The update trigger was dropped earlier, so finding this rename shows that changes by others
    // are tracked again, not just that the old rows were indexed once more.
    sql("UPDATE charts SET name = '赵' WHERE id = 2");
    EXPECT_EQ(store::list_page(q).matched, before + 2);
}

TEST_F(StoreListTest, ClearingAllEmptiesTheCountsAndTheSearchAndBothKeepGoing) {
    fill(30);
    ASSERT_EQ(store::clear_all(), 34);
    store::ListQuery q;
    q.find = "王";
    EXPECT_EQ(store::list_page(q).matched, 0);
    EXPECT_EQ(store::count_charts(), 0);
    const std::int64_t id = save("王新", "1999-09-09", "甲");
    EXPECT_EQ(ids_of(store::list_page(q).rows), std::vector<std::int64_t>{id});
    q = {};
    q.category = "甲";
    // 甲 held 8 records before the clearing, so a count that had survived it would show 9 here.
    EXPECT_EQ(store::list_page(q).matched, 1);
    EXPECT_EQ(store::count_charts(), 1);
}
