// labelprep_guard PROGRAM [ARG...]: starts PROGRAM (an absolute path) only
// inside the labelprep sandbox; anywhere else it starts nothing and exits 2.
// Every test process that holds labelprep's code is started through it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sandbox_check.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: labelprep_guard PROGRAM [ARG...]\n");
    return 2;
  }
  std::string why = labelprep_test::sandbox_problem();
  if (!why.empty()) {
    std::fprintf(stderr, "labelprep_guard: not starting %s outside the sandbox: %s\n", argv[1],
                 why.c_str());
    return 2;
  }
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "labelprep_guard: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
