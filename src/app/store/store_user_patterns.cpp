// The user's own 格局: a name and a query each, one row a pattern, in the
// order first kept.
#include <string>

#include "app/store/store_db.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace detail {

// Saving over an existing pattern updates its row and leaves the id alone, so a renamed pattern
// keeps its place in this order.
std::vector<query::UserPattern> user_patterns(SQLite::Database& db) {
    std::vector<query::UserPattern> out;
    SQLite::Statement q(db, "SELECT name, query FROM user_patterns ORDER BY id");
    while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    return out;
}

void add_backup_patterns(SQLite::Database& db, const std::vector<query::UserPattern>& patterns) {
    // The list starts with the stored patterns and grows with each insert, so a pattern is also
    // checked against those accepted earlier from the same backup.
    std::vector<query::UserPattern> kept = user_patterns(db);
    SQLite::Statement insert(db, "INSERT INTO user_patterns (name, query) VALUES (?, ?)");
    for (const query::UserPattern& p : patterns) {
        // A pattern the check returns something for is skipped, and the rest still go in.
        if (query::check_user_pattern(p, kept)) continue;
        insert.bind(1, p.name);
        insert.bind(2, p.query);
        insert.exec();
        insert.reset();
        kept.push_back(p);
    }
}

}  // namespace detail

std::vector<query::UserPattern> user_patterns() {
    return operation(Access::read, [](SQLite::Database& db) { return detail::user_patterns(db); });
}

void save_user_pattern(std::string_view old_name, const query::UserPattern& pattern) {
    operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement update(db, "UPDATE user_patterns SET name = ?, query = ? WHERE name = ?");
        update.bind(1, pattern.name);
        update.bind(2, pattern.query);
        update.bind(3, std::string(old_name));
        // An empty old name skips the update and goes straight to the insert; an old name that
        // matches no row updates 0 rows and ends there too. In either statement, a new name held
        // by another row breaks the UNIQUE constraint and throws.
        if (!old_name.empty() && update.exec() > 0) return;
        SQLite::Statement insert(db, "INSERT INTO user_patterns (name, query) VALUES (?, ?)");
        insert.bind(1, pattern.name);
        insert.bind(2, pattern.query);
        insert.exec();
    });
}

bool delete_user_pattern(std::string_view name) {
    return operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement q(db, "DELETE FROM user_patterns WHERE name = ?");
        q.bind(1, std::string(name));
        // exec gives the number of rows deleted, so an unknown name returns false.
        return q.exec() > 0;
    });
}

}  // namespace ziwei::app::store
