// `ziwei-server`: the local service run as a program of its own, with its
// own window sizes and no command line.
#include <sys/stat.h>

#include "app/desktop/desktop.hpp"

int main() {
    ::umask(077);  // every file it creates (the history and its journals) is the user's alone
    ziwei::app::exit_now(ziwei::app::run_desktop(0));
}
