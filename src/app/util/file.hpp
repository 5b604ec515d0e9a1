// Whole files: read in one go, and written so that a crash leaves either the
// old file or the new one, readable by its owner alone from the first byte.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ziwei::app {

// The whole file into `out`; false when it cannot be read (errno then says
// why: a folder is EISDIR).
bool read_whole_file(const std::filesystem::path& file, std::string& out);

// Writes `bytes` into a temporary file beside `file`, created owner-only
// (0600), flushes it to disk and renames it over `file`. Returns 0, or the
// errno of the step that failed (the temporary file is then removed and an
// earlier `file` stays as it was). The folder must exist.
int write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` where a user names an output file: a symbolic link is
// followed to its target; a regular file (or none) is written as
// write_private_file does, replaced whole; anything else that exists (a
// device, a pipe) is written through, never replaced; a folder is refused
// (EISDIR). Returns 0 or the errno of the step that failed.
int write_output_file(const std::filesystem::path& file, std::string_view bytes);

// Writes all of `bytes` to an open descriptor; 0 or the errno of the failure.
int write_to_descriptor(int fd, std::string_view bytes);

// Bytes made a piece at a time: the source hands each piece to `put` in
// order and stops when `put` returns false (the piece could not be written).
using ByteSource = std::function<void(const std::function<bool(std::string_view)>& put)>;

// The same three, for a text too large to hold whole. A source that throws
// leaves no temporary file; the exception goes on to the caller.
int write_private_file(const std::filesystem::path& file, const ByteSource& source);
int write_output_file(const std::filesystem::path& file, const ByteSource& source);
int write_to_descriptor(int fd, const ByteSource& source);

}  // namespace ziwei::app
