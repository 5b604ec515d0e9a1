// Shared set-up for the store tests: a fresh database file in a temp folder
// per test, and small builders for request parameters and chart documents.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/store.hpp"

namespace store_test {

namespace fs = std::filesystem;
using Json = ziwei::app::store::Json;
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

// A chart document shaped like the real one, as far as the store reads it.
inline Json document(const std::string& name, const std::string& date = "1990-05-12",
                     const std::string& time = "08:30") {
    Json meta = Json::object();
    meta["name"] = name;
    meta["gender"] = "male";
    meta["solar_input"] = date + " " + time;
    meta["birth_year"] = 1990;
    meta["solar_time"] = date + " 08:14";
    meta["hour_zhi"] = "辰";
    meta["zi_kind"] = "";
    meta["longitude"] = 120.0;
    meta["city"] = "杭州";
    // A stand-in lunar date that differs with the date (year-month-day numbers).
    int y = 0, m = 0, d = 0;
    std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d);
    meta["lunar"] = {{"year", y}, {"month", m}, {"day", d}, {"is_leap_month", false}};
    meta["four_pillars"] = {{"year", "庚午"}, {"month", "辛巳"}, {"day", "丁未"}, {"hour", "甲辰"}};
    meta["ju"] = 4;
    meta["ming_branch"] = "午";
    meta["brightness_school"] = "hengyao";
    meta["input_calendar"] = "solar";
    meta["input_date"] = date;
    meta["input_leap"] = false;
    Json doc = Json::object();
    doc["meta"] = std::move(meta);
    doc["palaces"] = Json::array();
    return doc;
}

// Every test gets its own database file; the folder goes when the test ends.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        ziwei::app::store::use_database(db_file());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path db_file() const { return dir_ / "charts.db"; }

    // A second, plain connection for looking behind the store's back.
    SQLite::Database raw() const {
        return SQLite::Database(db_file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                8000);
    }
    void sql(const std::string& statement) const { raw().exec(statement); }

    std::int64_t save(const std::string& name, const std::string& date,
                      const char* category = nullptr, const char* time = "08:30") {
        auto p = params({{"calendar", "solar"},
                         {"date", date.c_str()},
                         {"time", time},
                         {"gender", "male"},
                         {"longitude", "120"},
                         {"category", category}});
        return ziwei::app::store::save_chart(p, document(name, date, time ? time : "12:00"));
    }

    fs::path dir_;
};

}  // namespace store_test
