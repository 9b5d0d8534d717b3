// Preparing a namespace that has just been created.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fd.h"
#include "internal.h"
#include "netns_path.h"
#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

namespace {

constexpr const char kPortRangeFile[] = "/var/ip_local_port_range";
constexpr const char kPortRangeSysctl[] = "/proc/sys/net/ipv4/ip_local_port_range";
constexpr int kDefaultPortLow = 55000;
constexpr int kDefaultPortHigh = 65535;

// Loopback flags: keep the rest, clear broadcast and multicast, set up,
// loopback and running.
constexpr short kLoopbackKeep = static_cast<short>(0xEFB4);
constexpr short kLoopbackSet = 0x0049;

// Runs STEP with the calling thread inside the namespace NAME: the negative
// result of entering or leaving, else 0.
template <typename Step>
std::int32_t inside(const char* name, Step step) noexcept {
  std::int32_t saved = set_netns_no_add(name);
  if (saved < 0) return saved;
  step();
  return reset_netns(saved);
}

std::int32_t set_address(int sock, unsigned long request, in_addr_t addr) noexcept {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = addr;
  std::memcpy(&ifr.ifr_addr, &sin, sizeof sin);
  return ioctl(sock, request, &ifr) == 0 ? 0 : -errno;
}

std::int32_t loopback_up(int sock) noexcept {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) return -errno;
  ifr.ifr_flags = static_cast<short>((ifr.ifr_flags & kLoopbackKeep) | kLoopbackSet);
  if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) return -errno;
  if (std::int32_t rc = set_address(sock, SIOCSIFADDR, htonl(INADDR_LOOPBACK)); rc < 0) return rc;
  return set_address(sock, SIOCSIFNETMASK, htonl(0xFFFFFFFFu));
}

std::int32_t configure_loopback(const char* name) noexcept {
  // The socket belongs to the namespace it was created in, so only its
  // creation needs the thread inside.
  int sock_fd = -1;
  int sock_errno = 0;
  std::int32_t rc = inside(name, [&] {
    sock_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sock_errno = errno;
  });
  Fd sock(sock_fd);
  if (rc == 0 && sock.get() < 0) rc = -sock_errno;
  if (rc == 0) rc = loopback_up(sock.get());
  if (rc < 0) report("Add loopback Config NURV for %s, rc %d\n", name, rc);
  return rc;
}

}  // namespace

namespace vrfspace {

void read_port_range(int& low, int& high) noexcept {
  low = kDefaultPortLow;
  high = kDefaultPortHigh;
  FILE* f = std::fopen(kPortRangeFile, "re");
  if (f == nullptr) return;
  int a = 0, b = 0;
  if (std::fscanf(f, "%d %d", &a, &b) == 2) {
    low = a;
    high = b;
  }
  std::fclose(f);
}

std::int32_t prepare_namespace(const char* name, bool& bound) noexcept {
  bound = false;
  if (std::int32_t rc = check_name(name); rc < 0) return rc;

  if (std::int32_t rc = configure_loopback(name); rc < 0) return rc;

  // The forwarding command's own result does not matter here, nor does the
  // errno that tells what kind of result it was.
  if (std::int32_t rc = inside(name,
                               [&] {
                                 const int saved = errno;
                                 exec_cmd(name, 0, cfg_namespace_properties_sysctl_child);
                                 errno = saved;
                               });
      rc < 0) {
    report("Failed to diable IP forwarding for %s, rc %d\n", name, rc);
    return rc;
  }

  if (std::int32_t rc = cfg_kernel_dev(name, 1); rc < 0) {
    report("Kernel device config for %s failed, rc %d\n", name, rc);
    return rc;
  }
  bound = true;

  int low = 0, high = 0;
  read_port_range(low, high);
  std::int32_t rc = inside(name, [&] {
    // The sysctl acts on the namespace of the task that opens it.
    Fd f(open(kPortRangeSysctl, O_WRONLY | O_CLOEXEC));
    if (f.get() < 0) return;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%-8d %-8d", low, high);
    if (n > 0 && write(f.get(), text, static_cast<std::size_t>(n)) < 0) {
      // A range the kernel refuses leaves the namespace's default in place.
    }
  });
  if (rc < 0) {
    report("Add NURV local port range for %s, rc %d\n", name, rc);
    return rc;
  }
  return 0;
}

}  // namespace vrfspace

extern "C" std::int32_t cfg_namespace_properties(const char* name) noexcept {
  bool bound = false;
  return prepare_namespace(name, bound);
}
