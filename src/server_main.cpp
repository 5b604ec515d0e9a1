// `ziwei-server`: the local service run as a program of its own, with its
// own window sizes and no command line.
#include "app/desktop/desktop.hpp"
#include "app/platform/paths.hpp"

int main() {
    ziwei::app::keep_new_files_private();
    ziwei::app::exit_now(ziwei::app::run_desktop(0));
}
