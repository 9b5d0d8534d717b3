// Shared set-up of ferrel's tests over the kernel stand-in: the module
// loaded (plain or hooked), the tunnel configured through its /proc files
// towards a plain uplink "eth0", /dev/ferrel, frames in and out, and
// packets built by hand.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ferrel_packets.h"
#include "ferrel_ref.h"
#include "ferrel_uapi.h"
#include "uk_gtest.h"
#include "uk_net_harness.h"

namespace ferrel_test {

using ferrel_ref::Bytes;
using namespace ferrel_packets;

inline const std::string kDir = UK_MODULE_DIR;
inline constexpr const char* kDev = "ha_net0";
inline constexpr const char* kLocalText = "192.0.2.1";
inline constexpr const char* kRemoteText = "192.0.2.2";
// inet_addr returns network byte order, the form in which these addresses are passed to the route
// and packet helpers.
inline const uint32_t kLocal = inet_addr(kLocalText);
inline const uint32_t kRemote = inet_addr(kRemoteText);

struct Capture {
  uk_capture rec{};
  Bytes bytes;
};

// Returns the captures of one kind in the order they were made. Each is fetched twice, first
// without a buffer to learn its length and then into a buffer of that size. Entries that report an
// error are skipped.
inline std::vector<Capture> captures(int kind) {
  std::vector<Capture> out;
  for (size_t i = 0; i < uk_net_capture_count(); ++i) {
    Capture c;
    const long len = uk_net_capture_get(i, &c.rec, nullptr, 0);
    if (len < 0 || c.rec.kind != kind) continue;
    c.bytes.resize(static_cast<size_t>(len));
    uk_net_capture_get(i, &c.rec, c.bytes.data(), c.bytes.size());
    out.push_back(std::move(c));
  }
  return out;
}

// The same seed gives the same pair each time. Seed 1 starts k1 at 31 and k2 at 17 + 128 = 145;
// larger sums wrap to a byte.
inline ferrel_ref::Keys keys_of(uint8_t seed) {
  ferrel_ref::Keys k;
  for (size_t i = 0; i < 16; ++i) {
    k.k1[i] = static_cast<uint8_t>(seed * 31 + i);
    k.k2[i] = static_cast<uint8_t>(seed * 17 + 0x80 + i);
  }
  return k;
}

// Each test starts with a freshly loaded, configured module and an empty log. Tests may unload and
// reload it midway, so module_ and fd_ track what TearDown still has to release.
class Ferrel : public uk_test::Fixture {
 protected:
  void SetUp() override {
    load("ferrel");
    configure();
  }

  void TearDown() override {
    // The node goes first because an open one blocks the unload. Buffers are counted after the
    // unload, when the module can no longer hold one.
    close_node();
    if (!module_.empty()) {
      EXPECT_EQ(uk_rmmod(module_.c_str()), 0);
    }
    EXPECT_EQ(uk_skb_live(), 0u);
    uk_net_capture_clear();
    uk_net_route_clear();
    uk_test::Fixture::TearDown();
  }

  void load(const std::string& module, const std::string& params = "") {
    ASSERT_EQ(uk_insmod((kDir + "/" + module + ".so").c_str(), params.c_str()), 0);
    // Set once the load has succeeded, so TearDown doesn't try to unload a module that never came
    // up.
    module_ = module;
  }

  void unload() {
    close_node();
    ASSERT_EQ(uk_rmmod(module_.c_str()), 0);
    // An empty name tells TearDown that there is nothing to unload.
    module_.clear();
  }

  // The tunnel from 192.0.2.1 to 192.0.2.2 out of eth0, ha_net0 up.
  void configure() {
    if (ifindex("eth0") < 0) {
      ASSERT_EQ(uk_netdev_add_plain("eth0", UK_NET_INIT), 0);
    }
    // A successful write returns the length of its text: 9 for each address, 4 for "eth0".
    ASSERT_EQ(write_proc("tun_local_ip", kLocalText), 9);
    ASSERT_EQ(write_proc("tun_remote_ip", kRemoteText), 9);
    ASSERT_EQ(write_proc("tun_next_dev", "eth0"), 4);
    ASSERT_EQ(uk_net_route_add(UK_NET_INIT, ifindex("eth0"), kLocal, kRemote, "eth0", 0), 0);
    ASSERT_EQ(uk_netdev_up(kDev, UK_NET_INIT), 0);
    // Drops the lines logged by the load and set-up, so tests can expect exact counts.
    uk_log_clear();
  }

  static int ifindex(const char* name, int ns = UK_NET_INIT) {
    uk_netdev_info info{};
    return uk_netdev_get(name, ns, &info) == 0 ? info.ifindex : -1;
  }

  static long write_proc(const std::string& file, const std::string& text) {
    return uk_write_file(("/proc/ferrel/" + file).c_str(), text.c_str());
  }

  static std::string read_proc(const std::string& file) {
    return uk_test::read_file("/proc/ferrel/" + file);
  }

  // The node is opened on first use and then kept open, which also pins the module until
  // close_node().
  int node() {
    if (fd_ < 0) fd_ = uk_open("/dev/ferrel", UK_O_RDWR);
    return fd_;
  }

  void close_node() {
    if (fd_ >= 0) uk_close(fd_);
    fd_ = -1;
  }

  long ioctl(unsigned int cmd, const void* rec) {
    return uk_ioctl(node(), cmd, reinterpret_cast<unsigned long>(rec));
  }

  long set_mode(uint8_t mode, uint8_t ready = 0) {
    const ferrel_kova_mode rec{mode, ready};
    return ioctl(FERREL_IOCTL_KOVA_MODE, &rec);
  }

  long set_chassis(uint8_t my, uint8_t active) {
    const ferrel_system_info_rec rec{my, active};
    return ioctl(FERREL_IOCTL_SYSTEM_INFO, &rec);
  }

  // Only the addresses of the key bytes go into the record, so k must stay alive during the call.
  long install(const ferrel_ref::Keys& k) {
    ferrel_kova_keys rec{};
    rec.k1 = reinterpret_cast<uintptr_t>(k.k1.data());
    rec.k1_len = 16;
    rec.k2 = reinterpret_cast<uintptr_t>(k.k2.data());
    rec.k2_len = 16;
    return ioctl(FERREL_IOCTL_KOVA_KEYS, &rec);
  }

  // The result is the MTU itself or a negative error, so comparing it with an expected MTU also
  // catches a failed call.
  long mtu() { return ioctl(FERREL_IOCTL_MTU_INFO, nullptr); }

  static long send(const Bytes& frame, const uk_frame_opts* opts = nullptr) {
    return uk_netdev_xmit(kDev, UK_NET_INIT, frame.data(), frame.size(), opts);
  }

  // A GRE packet from src to the local address, delivered in namespace ns.
  static long deliver(const Bytes& gre_payload, uint16_t proto = 0x0800,
                      uint32_t src = kRemote, int ns = UK_NET_INIT, int keep_original = 0) {
    const Bytes pkt = gre_packet(src, kLocal, proto, gre_payload);
    return uk_net_deliver_ip(ns, pkt.data(), pkt.size(), keep_original);
  }

  static std::vector<Capture> sent() { return captures(UK_CAPTURE_IP_LOCAL_OUT); }
  static std::vector<Capture> received() { return captures(UK_CAPTURE_NETIF_RECEIVE_SKB); }

  static uk_netdev_counters stats() {
    uk_netdev_counters s{};
    EXPECT_EQ(uk_netdev_stats(kDev, UK_NET_INIT, &s), 0);
    return s;
  }

  std::string module_;
  int fd_ = -1;
};

}  // namespace ferrel_test
