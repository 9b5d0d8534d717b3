// Sleeping on a virtual clock.  A program that links sim_macregs_virtual_sleep
// has every nanosleep() of the process return at once, after adding the time
// asked for to a counter; the register access core's window wait (1 ms
// between polls of the busy bit) then costs no real time, and a test reads
// how long the code under test would have slept.
#pragma once

#include <cstdint>

namespace macregs {

// Nanoseconds slept since the program started.
uint64_t sleptNanoseconds();

}  // namespace macregs
