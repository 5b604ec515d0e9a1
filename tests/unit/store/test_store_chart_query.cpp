// The history searched by chart features against a brute force: 10,000
// records of births spread over two centuries, written behind the store's
// back in one transaction (a few with a signature an older program wrote,
// which cast from their columns), listed page by page through the keyset
// cursor and by offset, alone and beside the other filters; every page
// must be the records the query is true of, cast here one by one, in the
// list's order.
#include <map>
#include <string>
#include <vector>

#include "app/query/query.hpp"
#include "core/yunxian.hpp"
#include "store_fixture.hpp"

namespace store = ziwei::app::store;
namespace q = ziwei::app::query;
using namespace store_test;

namespace {

struct Birth {
    std::int64_t id = 0;
    ParamMap params;
    std::string updated_at;
    std::string name;
    std::string category;
};

class StoreChartQueryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        save("种子", "1980-01-02");  // the schema, made by the store itself
        sql("DELETE FROM charts");
        auto db = raw();
        SQLite::Transaction tx(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO charts (created_at, updated_at, name, category, gender, calendar, "
            "birth_date, birth_time, leap, longitude, city, school, signature, solar_text, "
            "solar_time, lunar_text, hour_zhi, zi_kind, ming_branch, ju, year_gz, month_gz, "
            "day_gz, hour_gz, chart_json, client_id) VALUES ('2024-01-01 00:00:00', ?, ?, ?, "
            "?, 'solar', ?, ?, 0, ?, '', ?, ?, '', '', '', '', '', '', 2, '', '', '', '', '{}', '')");
        const char* const names[] = {"王", "李", "赵"};
        const char* const cats[] = {"", "甲", "乙"};
        const char* const changed[] = {"2024-03-01 00:00:00", "2024-03-02 00:00:00", "2024-03-02 00:00:00",
                                       "2024-03-03 00:00:00"};
        for (int k = 0; k < 10000; ++k) {
            Birth b;
            char date[16];
            char time[8];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1900 + (k * 37) % 200, 1 + (k * 5) % 12,
                          1 + (k * 11) % 28);
            std::snprintf(time, sizeof time, "%02d:%02d", (k * 7) % 24, (k * 13) % 60);
            const std::string gender = k % 2 ? "female" : "male";
            const std::string longitude = std::to_string(90 + (k * 17) % 40);
            b.params = params({{"calendar", "solar"},
                               {"date", date},
                               {"time", time},
                               {"gender", gender.c_str()},
                               {"longitude", longitude.c_str()}});
            // Some records cast with other rules, which their signature names.
            if (k % 7 == 3) b.params["sihua"] = {"zhongzhou"};
            if (k % 11 == 5) b.params["year_boundary"] = {"lichun"};
            if (k % 13 == 2) b.params["bright"] = {"full"};
            std::string signature = ziwei::app::read_chart_params(b.params).signature;
            // An older program's signature, which reads back to another one:
            // the record casts from its columns.
            if (k % 97 == 1 && b.params.size() == 5) signature = "old|" + signature;
            b.updated_at = changed[k % 4];
            b.name = names[k % 3];
            b.category = cats[(k / 3) % 3];
            insert.bind(1, b.updated_at);
            insert.bind(2, b.name);
            insert.bind(3, b.category);
            insert.bind(4, gender);
            insert.bind(5, date);
            insert.bind(6, time);
            insert.bind(7, static_cast<double>(90 + (k * 17) % 40));
            insert.bind(8, b.params.contains("bright") ? "full" : "");
            insert.bind(9, signature);
            insert.exec();
            insert.reset();
            b.id = db.getLastInsertRowid();
            births_.push_back(std::move(b));
        }
        tx.commit();
    }

    // The ids the query is true of, newest change first, cast one by one.
    std::vector<std::int64_t> brute(const q::Query& query, const q::Options& options,
                                    const std::optional<ziwei::core::Date>& at,
                                    const std::string& category = "*") const {
        std::vector<const Birth*> order;
        for (const Birth& b : births_)
            if (category == "*" || b.category == category) order.push_back(&b);
        std::stable_sort(order.begin(), order.end(), [](const Birth* a, const Birth* b) {
            return a->updated_at != b->updated_at ? a->updated_at > b->updated_at : a->id > b->id;
        });
        std::vector<std::int64_t> out;
        for (const Birth* b : order) {
            const auto chart = ziwei::core::build_chart(ziwei::app::read_chart_params(b->params).input);
            std::optional<ziwei::core::Yunxian> layers;
            bool hit = false;
            try {
                if (at) layers = ziwei::core::yunxian(chart, *at);
                hit = q::evaluate(query, chart, layers ? &*layers : nullptr, options);
            } catch (const ziwei::Error&) {
            }
            if (hit) out.push_back(b->id);
        }
        return out;
    }

    std::vector<Birth> births_;
};

std::vector<std::int64_t> walk(store::ListQuery query) {
    std::vector<std::int64_t> ids;
    for (int pages = 0; pages < 1000; ++pages) {
        const store::ListPage page = store::list_page(query);
        for (const auto& row : page.rows) ids.push_back(row.id);
        if (!page.next) break;
        query.after = page.next;
    }
    return ids;
}

}  // namespace

TEST_F(StoreChartQueryTest, PagesHoldTheRecordsTheQueryIsTrueOfInTheListsOrder) {
    const struct {
        const char* text;
        bool borrow;
        const char* at;
    } cases[] = {
        {"命宫 有 紫微", false, nullptr},
        {"命宫 空 且 命宫 对 有 太阳", false, nullptr},
        {"命宫 有 太阳", true, nullptr},
        {"夫妻 化忌 或 (迁移 有一 天府,天相 且 非 昼生)", false, nullptr},
        {"大限命宫 有 紫微 或 命宫 流年化忌", false, "2030-06-01"},
    };
    for (const auto& c : cases) {
        auto filter = std::make_shared<store::ChartFilter>();
        filter->query = q::parse_query(c.text);
        filter->options.borrow = c.borrow;
        if (c.at) filter->at = ziwei::core::Date{std::chrono::year{2030}, std::chrono::month{6}, std::chrono::day{1}};
        const std::vector<std::int64_t> expected = brute(filter->query, filter->options, filter->at);
        ASSERT_GT(expected.size(), 20U) << c.text;  // the case says something
        ASSERT_LT(expected.size(), births_.size()) << c.text;

        store::ListQuery query;
        query.limit = 37;
        query.chart = filter;
        EXPECT_EQ(store::list_page(query).matched, static_cast<std::int64_t>(expected.size())) << c.text;
        EXPECT_EQ(walk(query), expected) << c.text;

        // By offset, and beside the category filter.
        query.offset = 5;
        const store::ListPage page = store::list_page(query);
        ASSERT_EQ(page.rows.size(), 37U) << c.text;
        for (std::size_t i = 0; i < page.rows.size(); ++i) EXPECT_EQ(page.rows[i].id, expected[i + 5]) << c.text;
        query.offset = 0;
        query.category = "甲";
        EXPECT_EQ(walk(query), brute(filter->query, filter->options, filter->at, "甲")) << c.text;
    }
}
