// The store opened read-only, as ziwei-mcp opens it without --allow-write:
// every read answers as before, every write is refused with the read-only
// disk's message, and the file is never touched (nor made when missing).
// The switch holds for the rest of the process, so it is one test.
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/store/store.hpp"
#include "base/error.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(StoreTest, ReadOnlyReadsAsBeforeRefusesEveryWriteAndChangesNoByte) {
    const Saved first = save_request(named(params({{"date", "1990-06-04"}, {"time", "04:55"}}), "甲"));
    save_request(named(params({{"date", "1985-01-20"}, {"gender", "female"}, {"category", "客户"}}), "乙"));
    ASSERT_TRUE(std::holds_alternative<bool>(store::set_note(first.id, "一条备注")));
    const auto list = store::list_charts();
    const auto record = store::get_chart(first.id);
    const auto categories = store::list_categories();
    const std::string before = bytes_of(db_file());

    store::use_read_only();
    EXPECT_EQ(store::list_charts(), list);
    EXPECT_EQ(store::get_chart(first.id), record);
    EXPECT_EQ(store::list_categories(), categories);
    EXPECT_EQ(store::get_note(first.id), "一条备注");
    EXPECT_EQ(store::count_charts(), 2);
    store::ListQuery query;
    query.find = "乙";
    EXPECT_EQ(store::list_page(query).matched, 1);

    const auto refused = [](auto&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("written");
    };
    for (const std::string& said : {
             refused([] {
                 save_request(params({{"date", "2001-01-01"}}));
             }),
             refused([&] { (void)store::set_note(first.id, "另一条"); }),
             refused([&] { (void)store::delete_chart(first.id); }),
             refused([] { (void)store::add_category("新分类"); }),
             refused([] {
                 (void)store::put_settings({{"bright", "full"}});
             }),
             refused([] { (void)store::clear_all(); }),
         })
        EXPECT_NE(said.find("历史记录只能读取，不能修改"), std::string::npos) << said;
    EXPECT_EQ(bytes_of(db_file()), before);
    EXPECT_EQ(store::list_charts(), list);

    // A history not made yet is said so, and not made.
    store::detail::use_database(dir_ / "none" / "charts.db");
    const std::string missing = refused([] { (void)store::list_charts(); });
    EXPECT_NE(missing.find("还没有历史记录"), std::string::npos) << missing;
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}
