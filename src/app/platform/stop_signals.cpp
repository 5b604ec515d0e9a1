/*
 * Holds stop signals pending for sigwait: threads created after the block inherit its mask, so a
 * signal that comes early is not lost.
 */
#include "app/platform/stop_signals.hpp"

#include <pthread.h>

namespace ziwei::app {

sigset_t block_stop_signals() {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void wait_for_stop(const sigset_t& signals) {
    int sig = 0;
    sigwait(&signals, &sig);
}

}  // namespace ziwei::app
