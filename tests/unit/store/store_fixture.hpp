// Shared set-up for the store tests: a fresh database file in a temp folder
// per test, request parameters, saving through the real reading, casting and
// document steps, and the store's results printed as the routes show them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/api/history_json.hpp"
#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/store/entry_of_request.hpp"
#include "app/store/store.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"

// A failing comparison prints the store's results in their JSON form.
namespace ziwei::app::store {
inline void PrintTo(const StoredRecord& r, std::ostream* os) { *os << to_json_text(record_json(r)); }
inline void PrintTo(const ChartSummary& s, std::ostream* os) { *os << to_json_text(summary_json(s)); }
inline void PrintTo(const CategoryCount& c, std::ostream* os) { *os << to_json_text(categories_json({c})); }
inline void PrintTo(const CategoryAdded& o, std::ostream* os) { *os << to_json_text(outcome_json(o)); }
inline void PrintTo(const CategoryRenamed& o, std::ostream* os) { *os << to_json_text(outcome_json(o)); }
inline void PrintTo(const CategoryDeleted& o, std::ostream* os) { *os << to_json_text(outcome_json(o)); }
inline void PrintTo(const Refusal& o, std::ostream* os) { *os << to_json_text(outcome_json(o)); }
}  // namespace ziwei::app::store

namespace store_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ziwei::app::ParamMap;

inline fs::path make_temp_dir(const char* stem = "ziwei-store-") {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::path(made);
}

// Parameters as the server's parser would hand them over (no empty values).
inline ParamMap params(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    ParamMap p;
    for (const auto& [k, v] : pairs)
        if (v != nullptr && *v != '\0') p[k].push_back(v);
    return p;
}

// The birth as entered, as the save route hands it to the store.
// What the save route does with a request: read it once, cast, write the
// document, and hand them to the store.
struct Saved {
    std::int64_t id;
    Json document;  // the document as stored
};
inline Saved save_request(const ParamMap& p, bool dedup = true) {
    const auto req = ziwei::app::read_chart_params(p);
    const auto chart = ziwei::core::build_chart(req.input);
    const std::string text = ziwei::app::document_text(chart, &req);
    return {ziwei::app::store::save_chart(ziwei::app::store::entry_of(req), req.signature, chart, text, dedup),
            Json::parse(text)};
}

// The same request with a name.
inline ParamMap named(ParamMap p, const std::string& name) {
    if (name.empty()) p.erase("name");
    else p["name"] = {name};
    return p;
}

// Every test gets its own database file; the folder goes when the test ends.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        ziwei::app::store::detail::use_database(db_file());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path db_file() const { return dir_ / "charts.db"; }

    // A second, plain connection for looking behind the store's back.
    SQLite::Database raw() const {
        return SQLite::Database(db_file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 8000);
    }
    void sql(const std::string& statement) const { raw().exec(statement); }

    std::int64_t save(const std::string& name, const std::string& date, const char* category = nullptr,
                      const char* time = "08:30") {
        auto p = params({{"calendar", "solar"},
                         {"date", date.c_str()},
                         {"time", time},
                         {"gender", "male"},
                         {"longitude", "120"},
                         {"category", category}});
        return save_request(named(p, name)).id;
    }

    fs::path dir_;
};

}  // namespace store_test
