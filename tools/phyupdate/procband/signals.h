// The signals a separately run target's supervision takes through the signal
// descriptor.
#pragma once

#include <signal.h>

namespace procband {

// SIGINT, SIGQUIT, SIGCHLD, SIGTERM and SIGUSR1.
sigset_t launcher_signals() noexcept;

}  // namespace procband
