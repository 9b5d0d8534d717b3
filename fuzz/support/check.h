// A target's own invariant: when COND does not hold, the line (printf
// style) goes to standard error and the target traps, so libFuzzer keeps
// the input.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(cond, ...)                                 \
  do {                                                        \
    if (!(cond)) {                                            \
      std::fprintf(stderr, "fuzz check failed: %s: ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fputc('\n', stderr);                               \
      __builtin_trap();                                       \
    }                                                         \
  } while (0)
