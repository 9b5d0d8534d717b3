// vrfjoin NAME: makes sure the namespace of the VRF NAME exists, creating and
// configuring it on first use.  Exit status 0, 22 for bad usage, or the error
// number.
#include <cstdio>
#include <cstring>

#include "vrfspace.h"

int main(int argc, char** argv) {
  constexpr int kInvalid = 22;
  if (argc != 2) {
    std::fputs("invalid usage\n", stderr);
    return kInvalid;
  }
  if (std::strncmp(argv[1], "vrf.", 4) != 0) {
    std::fprintf(stderr, "invalid vrf name %s\n", argv[1]);
    return kInvalid;
  }
  return -find_or_create_netns(argv[1]);
}
