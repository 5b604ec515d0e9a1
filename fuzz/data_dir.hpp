// A data folder of the fuzz target's own, for the targets that reach the
// history or the saved login: made once, before the first input, in memory
// when the machine offers it (/dev/shm), so that SQLite's syncs cost little,
// and removed when the run ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

inline const std::filesystem::path& fuzz_data_dir() {
    // Never destroyed, so that it is still there when the exit hook runs.
    static const std::filesystem::path* const dir = [] {
        const std::string base = std::filesystem::is_directory("/dev/shm")
                                     ? std::string("/dev/shm")
                                     : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/ziwei-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("ZIWEI_DATA_DIR", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzz_data_dir(), ec);
        });
        return new std::filesystem::path(pattern);
    }();
    return *dir;
}
