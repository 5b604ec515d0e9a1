// `ziwei-server`: the local service run as a program of its own, with its
// own window sizes and no command line.
#include <cstdio>
#include <cstdlib>

#include "app/desktop.hpp"

int main() {
    int status = ziwei::app::run_desktop(0);
    // Request threads still running must not keep the process, nor meet
    // the tables being torn down by a normal exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
