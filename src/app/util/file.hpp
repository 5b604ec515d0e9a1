// Whole files: read in one go, and written so that a crash leaves either the
// old file or the new one, readable by its owner alone from the first byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ziwei::app {

// The whole file into `out`; false when it cannot be read.
bool read_whole_file(const std::filesystem::path& file, std::string& out);

// Writes `bytes` into a temporary file beside `file`, created owner-only
// (0600), flushes it to disk and renames it over `file`. Returns 0, or the
// errno of the step that failed (the temporary file is then removed and an
// earlier `file` stays as it was). The folder must exist.
int write_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ziwei::app
