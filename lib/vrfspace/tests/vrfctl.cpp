// vrfctl: a test-only command over libvrfspace for shell-level tests.
//
//   vrfctl create                     map or create the table
//   vrfctl add NAME                   register a VRF
//   vrfctl delete NAME                vrf_shm_delete_vrf (without mapping first)
//   vrfctl config NAME 4|6 ID VALUE   vrf_shm_config_af (without mapping first)
//   vrfctl info NAME                  vrf_shm_get_info
//   vrfctl exec NAME PROGRAM ARG...   run PROGRAM in the VRF's view (set_netns_with_etc)
//
// Results are printed on standard output; the exit status is 0 unless the
// command line is wrong or the exec fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vrfspace.h"

namespace {

int usage() {
  std::fputs("usage: vrfctl create|add|delete|config|info|exec ...\n", stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "create" && argc == 2) {
    std::printf("%s\n", vrf_shm_create() ? "ok" : "null");
  } else if (cmd == "add" && argc == 3) {
    std::printf("%d\n", vrf_shm_add_vrf(argv[2]));
  } else if (cmd == "delete" && argc == 3) {
    vrf_shm_delete_vrf(argv[2]);
  } else if (cmd == "config" && argc == 6) {
    std::printf("%d\n", vrf_shm_config_af(argv[2], std::strcmp(argv[3], "4") == 0,
                                          static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)),
                                          static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0))));
  } else if (cmd == "info" && argc == 3) {
    vrf_shm_info info{};
    int32_t rc = vrf_shm_get_info(argv[2], &info);
    std::printf("%d %u %u 0x%x 0x%x\n", rc, info.count, info.ns_created, info.ipv4_table_id,
                info.ipv6_table_id);
  } else if (cmd == "exec" && argc >= 4) {
    int32_t net = -1, mnt = -1;
    int32_t rc = set_netns_with_etc(argv[2], &net, &mnt);
    if (rc < 0) {
      std::fprintf(stderr, "vrfctl: set_netns_with_etc %s: %d\n", argv[2], rc);
      return 1;
    }
    execvp(argv[3], argv + 3);
    std::perror("vrfctl: exec");
    return 127;
  } else {
    return usage();
  }
  return 0;
}
