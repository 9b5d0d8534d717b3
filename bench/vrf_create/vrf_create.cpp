// vrf_create [COUNT]: time to create a VRF's namespace with vrfjoin, beside
// "ip netns add" plus the equivalent configuration done with ip and sysctl
// (loopback up, forwarding off, the appliance's port range).
//
// Runs as root inside tests/nsrun (it re-executes itself there).  The two
// creations alternate, one of each per round, and both run with the same
// environment (the NURV device stand-in preloaded), so neither gains from a
// warmer cache or a lighter loader.  Prints one figure a line: each
// creation's time, then the medians and their ratio.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vrfspace.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs ARGV (with EXTRA added to the environment) and waits: true on status 0.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {}) {
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const auto& e : extra) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Milliseconds FN takes; a failed step ends the benchmark.
template <typename Fn>
double ms_of(const char* what, int i, Fn fn) {
  auto start = Clock::now();
  if (!fn()) {
    std::fprintf(stderr, "vrf_create: %s %d failed\n", what, i);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 50;
  if (count <= 0) count = 1;
  const char* inside = std::getenv("NSRUN_INSIDE");
  if (!inside || std::strcmp(inside, "1") != 0) {
    if (geteuid() != 0) {
      std::puts("vrf_create: needs root (runs inside tests/nsrun); nothing measured");
      return 0;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::vector<char*> args{const_cast<char*>(NSRUN), const_cast<char*>("--"), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(NSRUN, args.data());
    std::perror("vrf_create: nsrun");
    return 1;
  }

  if (vrf_shm_create() == nullptr) return 1;
  const std::vector<std::string> preload = {
      std::string("LD_PRELOAD=") + NURV_STUB_SO, "ASAN_OPTIONS=verify_asan_link_order=0",
      "NURV_STUB_LOG=", "NURV_STUB_STATE="};
  for (int i = 0; i < count; ++i) {
    if (vrf_shm_add_vrf(("vrf.b" + std::to_string(i)).c_str()) != 0) return 1;
  }
  std::vector<double> vrfjoin, ip;
  for (int i = 0; i < count; ++i) {
    vrfjoin.push_back(ms_of("vrfjoin", i, [&] {
      return run({VRFJOIN, "vrf.b" + std::to_string(i)}, preload);
    }));
    ip.push_back(ms_of("ip", i, [&] {
      std::string n = "ipb" + std::to_string(i);
      return run({"/sbin/ip", "netns", "add", n}, preload) &&
             run({"/sbin/ip", "-n", n, "link", "set", "lo", "up"}, preload) &&
             run({"/sbin/ip", "netns", "exec", n, "/sbin/sysctl", "-wq", "net.ipv4.ip_forward=0"},
                 preload) &&
             run({"/sbin/ip", "netns", "exec", n, "/sbin/sysctl", "-wq",
                  "net.ipv4.ip_local_port_range=55000 65535"},
                 preload);
    }));
    std::printf("vrfjoin_ms %.2f\n", vrfjoin.back());
    std::printf("ip_equivalent_ms %.2f\n", ip.back());
  }
  const double vrfjoin_median = median(vrfjoin), ip_median = median(ip);
  std::printf("vrfs %d\n", count);
  std::printf("vrfjoin_median_ms %.2f\n", vrfjoin_median);
  std::printf("ip_equivalent_median_ms %.2f\n", ip_median);
  std::printf("ratio_vrfjoin_to_ip %.2f\n", vrfjoin_median / ip_median);
  return 0;
}
