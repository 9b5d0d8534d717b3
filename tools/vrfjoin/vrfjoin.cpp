// vrfjoin NAME: makes sure the namespace of the VRF NAME exists, creating and
// configuring it on first use.  Exit status 0, 22 for bad usage, or the error
// number; every failure says why in one line on standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vrfspace.h"

constexpr int kInvalid = 22;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("invalid usage\n", stderr);
    std::fputs("usage: vrfjoin vrf.NAME\n", stderr);
    return kInvalid;
  }
  const char* name = argv[1];
  // A VRF name is one file name under /var/run/netns.
  if (std::strncmp(name, "vrf.", 4) != 0 || std::strchr(name, '/') != nullptr) {
    std::fprintf(stderr, "invalid vrf name %s\n", name);
    return kInvalid;
  }
  if (std::strlen(name) >= VRF_SHM_NAME_SIZE) {
    std::fprintf(stderr, "vrf name %s is longer than %d characters\n", name,
                 VRF_SHM_NAME_SIZE - 1);
    return ENAMETOOLONG;
  }
  // Without the table there is no VRF: say so before the library does in
  // its own words.
  int table = shm_open(VRF_SHM_OBJECT, O_RDWR, 0);
  if (table < 0) {
    const int err = errno;
    std::fprintf(stderr, "vrfjoin: cannot open the VRF table %s: %s\n", VRF_SHM_OBJECT,
                 std::strerror(err));
    return err;
  }
  close(table);
  // The VRF is looked up first, so that a table the library refuses, a name
  // not registered and a namespace that cannot be made each say so.
  if (const int err = -vrf_shm_get_info(name, nullptr); err == ENOENT) {
    std::fprintf(stderr, "vrfjoin: %s is not a registered VRF\n", name);
    return err;
  } else if (err != 0) {
    std::fprintf(stderr, "vrfjoin: cannot use the VRF table %s: %s\n", VRF_SHM_OBJECT,
                 std::strerror(err));
    return err;
  }
  // errno 0 marks a result that is ip's own exit status (or its end by a
  // signal), which the library has already said; it is no error number.  Set
  // beforehand, so that a result made without a failing call cannot look so.
  errno = EINVAL;
  const int rc = -find_or_create_netns(name);
  if (rc != 0 && errno == 0)
    std::fprintf(stderr, "vrfjoin: cannot create the namespace of %s: ip failed as said above\n",
                 name);
  else if (rc != 0)
    std::fprintf(stderr, "vrfjoin: cannot create the namespace of %s: %s\n", name,
                 std::strerror(rc));
  return rc;
}
