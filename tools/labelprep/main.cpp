// labelprep takes no options; its arguments are ignored, except that a help
// request alone (-h or --help) prints the usage and changes nothing, so that
// a person asking for help does not run the boot step on a live host.
#include <cstdio>
#include <cstring>

#include "labelprep.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::printf(
        "usage: %s (no options: run once early in boot, it enforces module signatures, "
        "then loads the SELinux policy and relabels /)\n",
        argv[0]);
    return 0;
  }
  return labelprep_run();
}
