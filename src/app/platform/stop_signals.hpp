// How a service program (ziwei-sync, ziwei-cloud-dev) is told to stop:
// SIGINT and SIGTERM are blocked in every thread and waited for by one, and
// a peer gone mid-write (SIGPIPE) ends nothing.
#pragma once

#include <signal.h>

namespace ziwei::app {

// Call first in main, before any thread starts: the set to wait on.
sigset_t block_stop_signals();

// Returns once SIGINT or SIGTERM has come.
void wait_for_stop(const sigset_t& signals);

}  // namespace ziwei::app
