// `ziwei-server`: the local service run as a program of its own, with its
// own window sizes and no command line.
#include "app/desktop/desktop.hpp"

int main() { ziwei::app::exit_now(ziwei::app::run_desktop(0)); }
