// Waiting for a child and reading its wait status.
#pragma once

#include <sys/types.h>

namespace procband {

// waitpid, again after an interruption; the result of the last call.
pid_t wait_for(pid_t pid, int* status) noexcept;

// A target's exit status as the launcher records it: the exit code, 0x80 OR
// the signal number when a signal ended it, else 0.
int recorded_exit_status(int status) noexcept;

}  // namespace procband
