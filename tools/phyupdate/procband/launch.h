// The launch state: the target's environment and arguments, then the entry.
#pragma once

namespace procband {

// Prepares the target and calls the entry in this process; its result
// becomes the exit status and *next terminate.  A failure ends the launcher.
void launch(int* next) noexcept;

}  // namespace procband
