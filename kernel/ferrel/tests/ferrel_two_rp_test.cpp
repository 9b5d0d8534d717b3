// Two route processors, each a process with its own kernel stand-in and
// ferrel, joined by a socketpair as their uplinks: what one hands to
// ip_local_out is delivered in the other.  Frames flow both ways, plain,
// then sealed, through a key change and the periods after it; none may be
// lost, duplicated or changed.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ferrel_fixture.h"

namespace ferrel_test {
namespace {

constexpr int kFrames = 24;

struct Rp {
  const char* name;
  const char* local;
  const char* remote;
  uint8_t my_chassis;
  const char* inner_src;
  const char* inner_dst;
};

const Rp kActive{"A", "192.0.2.1", "192.0.2.2", 1, "10.9.0.1", "10.9.0.2"};
const Rp kOther{"B", "192.0.2.2", "192.0.2.1", 2, "10.9.0.2", "10.9.0.1"};
constexpr uint8_t kActiveChassis = 1;

// The inner datagram number i of round r from rp.
Bytes datagram(const Rp& rp, int round, int i) {
  Bytes payload = pattern(static_cast<size_t>(20 + (i * 97 + round * 31) % 1300),
                          static_cast<unsigned>(round * 100 + i));
  payload[0] = static_cast<uint8_t>(rp.name[0]);
  payload[1] = static_cast<uint8_t>(round);
  payload[2] = static_cast<uint8_t>(i);
  return udp4(inet_addr(rp.inner_src), inet_addr(rp.inner_dst), 7000, payload);
}

// One route processor's side; gives a description of the first fault, or "".
class Side {
 public:
  Side(const Rp& me, const Rp& peer, int sock) : me_(me), peer_(peer), sock_(sock) {}

  std::string run() {
    if (auto e = setup(); !e.empty()) return e;
    // Round 0: plain.  Round 1: both have the first keys and seal.
    // Round 2: the active one installs new keys first, the other after
    // receiving; round 3 after the slow start, round 4 after the grace.
    const ferrel_ref::Keys k1 = keys_of(11), k2 = keys_of(12);
    for (int round = 0; round < 5; ++round) {
      if (round == 1) {
        if (install(k1) || set_mode(1)) return "cannot install keys or seal";
      }
      if (round == 2 && active() && install(k2)) return "cannot change keys";
      if (round == 3) uk_advance_jiffies(1000);
      if (round == 4) uk_advance_jiffies(15000);
      // The active side sends first.
      for (int turn = 0; turn < 2; ++turn) {
        const bool sending = (turn == 0) == active();
        if (!sending && round == 2 && !active()) {
          if (auto e = receive(round); !e.empty()) return e;
          if (install(k2)) return "cannot change keys";
          continue;
        }
        if (auto e = sending ? send_round(round) : receive(round); !e.empty()) return e;
      }
    }
    uk_netdev_counters s{};
    uk_netdev_stats(kDev, UK_NET_INIT, &s);
    if (s.rx_packets != 5 * kFrames || s.tx_packets != 5 * kFrames || s.rx_dropped ||
        s.tx_dropped)
      return "counters: rx " + std::to_string(s.rx_packets) + " tx " +
             std::to_string(s.tx_packets) + " rx_dropped " + std::to_string(s.rx_dropped) +
             " tx_dropped " + std::to_string(s.tx_dropped);
    uk_close(fd_);
    if (uk_rmmod("ferrel")) return "rmmod failed";
    if (uk_report_count()) return "stand-in report: " + uk_test::reports()[0];
    return "";
  }

 private:
  bool active() const { return me_.my_chassis == kActiveChassis; }

  std::string setup() {
    if (uk_insmod((kDir + "/ferrel.so").c_str(), "") || uk_netdev_add_plain("eth0", UK_NET_INIT))
      return "cannot load";
    uk_netdev_info eth{};
    uk_netdev_get("eth0", UK_NET_INIT, &eth);
    uk_net_route_add(UK_NET_INIT, eth.ifindex, inet_addr(me_.local), inet_addr(me_.remote),
                     "eth0", 0);
    if (uk_write_file("/proc/ferrel/tun_local_ip", me_.local) <= 0 ||
        uk_write_file("/proc/ferrel/tun_remote_ip", me_.remote) <= 0 ||
        uk_write_file("/proc/ferrel/tun_next_dev", "eth0") != 4 || uk_netdev_up(kDev, UK_NET_INIT))
      return "cannot configure the tunnel";
    fd_ = uk_open("/dev/ferrel", UK_O_RDWR);
    const ferrel_system_info_rec chassis{me_.my_chassis, kActiveChassis};
    return ioctl(FERREL_IOCTL_SYSTEM_INFO, &chassis) ? "cannot set the chassis" : "";
  }

  long ioctl(unsigned cmd, const void* rec) {
    return uk_ioctl(fd_, cmd, reinterpret_cast<unsigned long>(rec));
  }

  long install(const ferrel_ref::Keys& k) {
    const ferrel_kova_keys rec{reinterpret_cast<uintptr_t>(k.k1.data()), 16, 0,
                               reinterpret_cast<uintptr_t>(k.k2.data()), 16, 0};
    return ioctl(FERREL_IOCTL_KOVA_KEYS, &rec);
  }

  long set_mode(uint8_t mode) {
    const ferrel_kova_mode rec{mode, 0};
    return ioctl(FERREL_IOCTL_KOVA_MODE, &rec);
  }

  // Sends the round's frames on ha_net0 and passes each outer packet to
  // the peer.
  std::string send_round(int round) {
    for (int i = 0; i < kFrames; ++i) {
      uk_net_capture_clear();
      if (uk_netdev_xmit(kDev, UK_NET_INIT, ether(0x0800, datagram(me_, round, i)).data(),
                         ether(0x0800, datagram(me_, round, i)).size(), nullptr))
        return "transmit refused";
      const auto out = captures(UK_CAPTURE_IP_LOCAL_OUT);
      if (out.size() != 1) return "frame " + std::to_string(i) + " of round " +
                                  std::to_string(round) + " did not leave";
      if (write(sock_, out[0].bytes.data(), out[0].bytes.size()) !=
          static_cast<ssize_t>(out[0].bytes.size()))
        return "socket write failed";
    }
    return "";
  }

  // Delivers the peer's frames of the round and checks each inner packet.
  std::string receive(int round) {
    for (int i = 0; i < kFrames; ++i) {
      Bytes pkt(2048);
      const ssize_t n = read(sock_, pkt.data(), pkt.size());
      if (n <= 0) return "socket read failed";
      pkt.resize(static_cast<size_t>(n));
      uk_net_capture_clear();
      uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0);
      const auto in = captures(UK_CAPTURE_NETIF_RECEIVE_SKB);
      if (in.size() != 1 || in[0].bytes != datagram(peer_, round, i))
        return "frame " + std::to_string(i) + " of round " + std::to_string(round) + " from " +
               peer_.name + (in.empty() ? " was dropped" : " arrived changed");
    }
    return "";
  }

  const Rp& me_;
  const Rp& peer_;
  int sock_;
  int fd_ = -1;
};

pid_t start(const Rp& me, const Rp& peer, int sock, int other_end) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(other_end);
    const std::string fault = Side(me, peer, sock).run();
    if (!fault.empty()) std::fprintf(stderr, "route processor %s: %s\n", me.name, fault.c_str());
    _exit(fault.empty() ? 0 : 1);
  }
  return pid;
}

TEST(FerrelTwoRp, FramesFlowBothWaysThroughAKeyChange) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  const pid_t a = start(kActive, kOther, sv[0], sv[1]);
  const pid_t b = start(kOther, kActive, sv[1], sv[0]);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  close(sv[0]);
  close(sv[1]);
  for (const pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "route processor " << (pid == a ? "A" : "B") << " failed (its line is above)";
  }
}

}  // namespace
}  // namespace ferrel_test
