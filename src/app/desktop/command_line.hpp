// The command line `ziwei` and `ziwei-server` share: `--browser`, `--port N`
// (0 … 65535, 0 for any free port), `--help`, and the history subcommands
// `history export FILE` and `history import FILE`, which back up the history
// of the data folder the program uses into one file and bring such a file
// back, as the page's "导出全部" and "导入".
#pragma once

#include "app/desktop/desktop.hpp"

namespace ziwei::app {

// What sets one program apart: its name (in usage errors) and how it shows
// the page (Launch; its `browser` is what --browser sets).
struct Program {
    const char* name;
    Launch how;
};

// Reads the command line and runs what it asks. Returns the exit status:
// 2 for a command line it cannot take (the reason in Chinese, then the
// usage, on standard error); for a history subcommand 0 when done and 1
// when the file was refused or could not be read or written, or when the
// summary line could not be written; otherwise launch's.
int run_command_line(int argc, char** argv, const Program& program);

// `history export FILE`: "-" writes the backup to standard output (and the
// summary line to standard error); any other FILE is written as
// write_output_file writes it.
int export_history(const std::string& file);
// `history import FILE`.
int import_history(const std::string& file);

}  // namespace ziwei::app
