// A monotonic clock that runs FACTOR times faster than the real one, for
// tests of time-outs of tens of seconds.  Preload libfast_clock.so into a
// program the test starts (FAST_CLOCK=FACTOR, see tallykit::fast_clock_env),
// or link fast_clock_objects into the test program and call fast_clock_set.
//
// From the moment the factor is set, CLOCK_MONOTONIC as the program reads it
// (clock_gettime) advances FACTOR nanoseconds per real one, and the waits
// the program hands the kernel are translated to match: sem_clockwait on
// CLOCK_MONOTONIC, timer_settime (an absolute time counts on
// CLOCK_MONOTONIC) and the SO_SNDTIMEO and SO_RCVTIMEO socket time-outs.
// Other waits (sleeps, poll, select) keep real time.
#pragma once

#include <cstdint>

extern "C" {
// FACTOR 1 (the default) lets the real clock through; the clock stays
// continuous across changes.
void fast_clock_set(unsigned factor);
// The real CLOCK_MONOTONIC in nanoseconds.
int64_t fast_clock_real_ns();
}
