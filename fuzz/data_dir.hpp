// A data folder of the fuzz target's own, for the targets that reach the
// history or the saved login: made once, before the first input, in memory
// when the machine offers it (/dev/shm), so that SQLite's syncs cost little.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::filesystem::path fuzz_data_dir() {
    static const std::filesystem::path dir = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/ziwei-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("ZIWEI_DATA_DIR", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return dir;
}
