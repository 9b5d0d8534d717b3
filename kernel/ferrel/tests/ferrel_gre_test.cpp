// ferrel's tunnel device and GRE path in the kernel stand-in, unsealed:
// the outer packets byte for byte, the counters, delivery on ha_net0, the
// namespace boundary, the /proc files and the error handler.
#include <functional>

#include "ferrel_fixture.h"

namespace ferrel_test {
namespace {

constexpr uint32_t kIffUp = 0x1, kIffPointopoint = 0x10, kIffRunning = 0x40, kIffNoarp = 0x80;

const uint32_t kInnerSrc = inet_addr("10.9.0.1");
const uint32_t kInnerDst = inet_addr("10.9.0.2");

// Eight bytes of ARP header and 20 of filler make the usual 28. The addresses can be filler
// because the test compares the payload only as bytes.
Bytes arp_request() {
  Bytes a = {0, 1, 0x08, 0, 6, 4, 0, 1};   // Ethernet, IPv4, request
  Bytes tail(20, 0x5a);
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

TEST_F(Ferrel, DeviceIsAPointToPointTunnelWithARandomLocalAddress) {
  uk_netdev_info d{};
  ASSERT_EQ(uk_netdev_get(kDev, UK_NET_INIT, &d), 0);
  // Up and running are masked out because configure() has already brought the device up.
  EXPECT_EQ(d.flags & ~(kIffUp | kIffRunning), kIffPointopoint | kIffNoarp);
  // 1476 is Ethernet's 1500 less 20 bytes of outer IPv4 header and 4 of GRE.
  EXPECT_EQ(d.mtu, 1476u);
  EXPECT_EQ(d.type, 1u);  // ARPHRD_ETHER
  EXPECT_EQ(d.addr_len, 6u);
  EXPECT_EQ(d.addr_assign_type, 1u);  // random
  // Bit 0 of the first byte marks multicast and bit 1 a locally administered address, so the low
  // two bits must read 2.
  EXPECT_EQ(d.dev_addr[0] & 3, 2) << "unicast, locally administered";
  EXPECT_EQ(d.refcount, 0);
}

TEST_F(Ferrel, FramesLeaveAsTheOuterPacketsBuiltByHand) {
  struct Row {
    const char* what;
    uint16_t type;
    Bytes payload;
    // How many of the frame's bytes lie in page fragments instead of the linear area; 0 means a
    // fully linear frame.
    size_t paged;
    size_t headroom = 2;
  } rows[] = {
      {"IPv4", 0x0800, udp4(kInnerSrc, kInnerDst, 5000, pattern(100)), 0},
      {"ARP", 0x0806, arp_request(), 0},
      {"paged IPv4", 0x0800, udp4(kInnerSrc, kInnerDst, 5001, pattern(1200, 3)), 900},
      // The outer headers fall where the frame's headroom puts them: here
      // not on a 4-byte boundary.
      {"headroom 3", 0x0800, udp4(kInnerSrc, kInnerDst, 5002, pattern(60)), 0, 3},
      {"headroom 4", 0x0800, udp4(kInnerSrc, kInnerDst, 5003, pattern(61)), 0, 4},
      {"headroom 5, paged", 0x0800, udp4(kInnerSrc, kInnerDst, 5004, pattern(700)), 500, 5},
  };
  unsigned long long bytes = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uk_net_capture_clear();
    const uk_frame_opts opts{.headroom = r.headroom, .tailroom = 0, .paged = r.paged,
                             .keep_original = 0, .with_owner = 0};
    EXPECT_EQ(send(ether(r.type, r.payload), &opts), 0);
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    // Built independently of the module, so one comparison covers the outer header, the GRE header
    // and the payload.
    const Bytes want = outer_packet(kLocal, kRemote, r.type, r.payload);
    EXPECT_EQ(ferrel_ref::hex(out[0].bytes), ferrel_ref::hex(want));
    // Summing a header together with its own correct checksum gives all ones.
    EXPECT_EQ(sum16(out[0].bytes.data(), 20), 0xffffu) << "the header checksum verifies";
    EXPECT_STREQ(out[0].rec.dev, "eth0");
    EXPECT_EQ(out[0].rec.realloc, 0) << "the outer headers left the device's reserve";
    EXPECT_EQ(out[0].rec.headroom, r.headroom + 14) << "the frame's own bytes plus 14";
    EXPECT_EQ(out[0].rec.ipcb_stale, 0) << "the inner packet's IPv4 options state went along";
    // tx_bytes counts the outer packet, which is the payload plus 24, without the frame's 14-byte
    // Ethernet header.
    bytes += want.size();
  }
  EXPECT_EQ(uk_net_ip_local_out_reallocs(), 0u);
  EXPECT_EQ(stats().tx_packets, std::size(rows));
  EXPECT_EQ(stats().tx_bytes, bytes);
}

// All counters default to 0, so a row names just those that should move and the rest are checked
// to have stayed still.
struct Counts {
  unsigned long long rx_packets = 0, rx_bytes = 0, rx_dropped = 0;
  unsigned long long tx_packets = 0, tx_bytes = 0, tx_dropped = 0;
};

struct CounterRow {
  const char* what;
  // Runs the scenario on the freshly loaded module. A row may reload it, since the counters are
  // read after act returns.
  std::function<void()> act;
  Counts want;
  // Packets handed to netif_receive_skb, including one that the stack then refuses.
  size_t delivered;
  const char* log;   // a line the row logs, or "" for no line at all
  int level;
};

TEST_F(Ferrel, CountersFollowEachOutcome) {
  const Bytes inner = udp4(kInnerSrc, kInnerDst, 5000, pattern(40));
  const Bytes frame = ether(0x0800, inner);
  // Sending counts the 20 bytes of outer IPv4 header and 4 of GRE. Receiving counts from the GRE
  // header, so just 4 are added; the IPv6 row's 60 bytes thus give 64.
  const size_t out_len = 24 + inner.size(), in_len = 4 + inner.size();
  // If sending a frame ever takes more or fewer allocations ahead of the copy, this number has to
  // follow, or the failure will hit another step.
  const size_t copy_alloc = 3;  // the frame's own two allocations come first
  auto script = [](int result) { uk_net_script_result(UK_CAPTURE_IP_LOCAL_OUT, result); };
  const CounterRow rows[] = {
      {"IPv6 frame sent", [&] { send(ether(0x86DD, pattern(60))); }, {}, 0,
       "FERREL: IPv6 packet not supported, dropped", 6},
      {"IPv6 GRE received", [&] { deliver(pattern(60), 0x86DD); },
       {.rx_packets = 1, .rx_bytes = 64}, 0, "FERREL: IPv6 packet dropped", 6},
      {"no next device",
       [&] {
         // configure() has already set a next device, so this row loads the module again and fills
         // in just the two addresses.
         unload();
         load("ferrel");
         write_proc("tun_local_ip", kLocalText);
         write_proc("tun_remote_ip", kRemoteText);
         uk_netdev_up(kDev, UK_NET_INIT);
         uk_log_clear();
         send(frame);
       },
       {.tx_dropped = 1}, 0, "", 0},
      {"route error",
       [&] {
         uk_net_route_clear();
         // A route with zeros for device and addresses serves any lookup, here with error -101,
         // network unreachable.
         uk_net_route_add(UK_NET_INIT, 0, 0, 0, "", -101);
         send(frame);
       },
       {.tx_dropped = 1}, 0, "FERREL: RT error -101", 6},
      {"sent", [&] { send(frame); }, {.tx_packets = 1, .tx_bytes = out_len}, 0, "", 0},
      {"sent with congestion",
       [&] {
         script(2);
         send(frame);
       },
       {.tx_packets = 1, .tx_bytes = out_len}, 0, "", 0},
      {"no buffers",
       [&] {
         script(-105);
         send(frame);
       },
       {.tx_dropped = 1}, 0, "FERREL: ip_local_out send failed -105 drop stats 0", 6},
      {"copy failed",
       [&] {
         uk_fail_alloc_nth(copy_alloc);
         send(frame);
       },
       {.tx_dropped = 1}, 0, "FERREL: skb_copy_expand failed", 3},
      {"foreign source", [&] { deliver(inner, 0x0800, inet_addr("192.0.2.9")); },
       {.rx_packets = 1, .rx_bytes = in_len, .rx_dropped = 1}, 0, "", 0},
      {"short GRE header",
       [&] {
         // Three bytes are one short of the GRE header. The packet is still counted with its 3
         // bytes before it is dropped.
         const Bytes pkt = ipv4(kRemote, kLocal, 47, {0, 0, 8});
         uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0);
       },
       {.rx_packets = 1, .rx_bytes = 3, .rx_dropped = 1}, 0,
       "FERREL: cannot pull GRE header from skb buffer", 3},
      {"delivered", [&] { deliver(inner); }, {.rx_packets = 1, .rx_bytes = in_len}, 1, "", 0},
      {"protocol 0", [&] { deliver(inner, 0); },
       {.rx_packets = 1, .rx_bytes = in_len, .rx_dropped = 1}, 0,
       "FERREL: Rx failed - next protocol 0", 3},
      {"delivery refused",
       [&] {
         // A result of 1 means that the stack dropped the packet. It was handed over, so delivered
         // is 1, and it counts in both rx_packets and rx_dropped.
         uk_net_script_result(UK_CAPTURE_NETIF_RECEIVE_SKB, 1);
         deliver(inner);
       },
       {.rx_packets = 1, .rx_bytes = in_len, .rx_dropped = 1}, 1,
       "FERREL: Rx failed - next protocol 8", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uk_net_capture_clear();
    uk_log_clear();
    r.act();
    // Scripted results are put back to 0 so that they can't carry over into the next row.
    script(0);
    uk_net_script_result(UK_CAPTURE_NETIF_RECEIVE_SKB, 0);
    const auto s = stats();
    EXPECT_EQ(s.tx_packets, r.want.tx_packets);
    EXPECT_EQ(s.tx_bytes, r.want.tx_bytes);
    EXPECT_EQ(s.tx_dropped, r.want.tx_dropped);
    EXPECT_EQ(s.rx_packets, r.want.rx_packets);
    EXPECT_EQ(s.rx_bytes, r.want.rx_bytes);
    EXPECT_EQ(s.rx_dropped, r.want.rx_dropped);
    EXPECT_EQ(s.rx_errors, 0u);
    EXPECT_EQ(received().size(), r.delivered);
    // An empty log string is a check of its own here: the row must not log a single ferrel line.
    if (*r.log)
      EXPECT_EQ(uk_log_count(r.log, r.level), 1u) << uk_test::log_text();
    else
      EXPECT_EQ(uk_log_count("FERREL", -1), 0u) << uk_test::log_text();
    // A fresh module for the next row.
    unload();
    // Clears the error route left by the "route error" row, which would otherwise stand beside the
    // one configure() adds.
    uk_net_route_clear();
    load("ferrel");
    configure();
  }
}

TEST_F(Ferrel, GreFlagsAreNotExaminedTheHeaderIsFourBytes) {
  const Bytes inner = udp4(kInnerSrc, kInnerDst, 5000, pattern(40));
  // These bits announce a checksum (0x8000), a key (0x2000) and both. A parser that honoured them
  // would skip further bytes, and the inner packet would arrive with its start cut off.
  for (uint16_t flags : {0x8000, 0x2000, 0xA000}) {
    SCOPED_TRACE(flags);
    uk_net_capture_clear();
    const Bytes pkt = gre_packet(kRemote, kLocal, 0x0800, inner, flags);
    EXPECT_EQ(uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0), 0);
    const auto in = received();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].bytes, inner);
  }
}

TEST_F(Ferrel, DeliveredPacketStartsAfreshOnHaNet0) {
  const Bytes inner = udp4(kInnerSrc, kInnerDst, 5000, pattern(33));
  EXPECT_EQ(deliver(inner), 0);
  const auto in = received();
  ASSERT_EQ(in.size(), 1u);
  // The state of the packet at the moment it was passed to netif_receive_skb.
  const uk_capture& c = in[0].rec;
  EXPECT_EQ(in[0].bytes, inner);
  EXPECT_STREQ(c.dev, kDev);
  EXPECT_EQ(c.protocol, 0x0800);
  EXPECT_EQ(c.has_dst, 0) << "the outer local-delivery route is dropped";
  EXPECT_EQ(c.has_ct, 0) << "the outer conntrack entry is dropped";
  EXPECT_EQ(c.mac_set, 1);
  // Both offsets are 0 because the packet has no link header and begins directly with the inner IP
  // header.
  EXPECT_EQ(c.mac_offset, 0);
  EXPECT_EQ(c.network_offset, 0);
  EXPECT_EQ(c.pkt_type, 0u);   // PACKET_HOST
  EXPECT_TRUE(c.in_softirq);
  // The stand-in also checks the checksum state against the bytes.
}

TEST_F(Ferrel, PacketsOfAnotherNamespaceNeverReachTheTunnel) {
  ASSERT_EQ(uk_netdev_add_plain("eth1", UK_NET_SECOND), 0);
  const Bytes inner = udp4(kInnerSrc, kInnerDst, 5000, pattern(40));
  EXPECT_EQ(deliver(inner, 0x0800, kRemote, UK_NET_SECOND), 1);
  EXPECT_TRUE(received().empty());
  // An ICMP error quotes the packet that caused it, so this is one the tunnel would have sent
  // itself, from local to remote.
  const Bytes quoted = outer_packet(kLocal, kRemote, 0x0800, inner);
  EXPECT_EQ(uk_net_deliver_icmp_error(UK_NET_SECOND, quoted.data(), quoted.size(), 0), 0);
  const auto s = stats();
  // The counters are unsigned, so their sum is 0 only if each of them is.
  EXPECT_EQ(s.rx_packets + s.rx_bytes + s.rx_dropped + s.rx_errors, 0u);
  EXPECT_EQ(uk_log_count("FERREL", -1), 0u);
  // The same packet and error in the initial namespace reach it.
  EXPECT_EQ(deliver(inner), 0);
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(uk_net_deliver_icmp_error(UK_NET_INIT, quoted.data(), quoted.size(), 0), 0);
  EXPECT_EQ(stats().rx_errors, 1u);
}

TEST_F(Ferrel, ErrorsAreCountedAndLoggedTenTimesInFiveSeconds) {
  // The limit allows ten lines per interval. Of the 20 errors below ten are logged, but all 20 are
  // counted.
  uk_advance_jiffies(6000);  // a fresh rate-limit interval
  const Bytes quoted = outer_packet(kLocal, kRemote, 0x0800, pattern(40));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(uk_net_deliver_icmp_error(UK_NET_INIT, quoted.data(), quoted.size(), 0), 0);
  EXPECT_EQ(uk_log_count("FERREL: received error packet on ha_net0", 6), 10u);
  EXPECT_EQ(stats().rx_errors, 20u);
  // One jiffy past the 5000 of the interval, so the next error is logged again and makes eleven.
  uk_advance_jiffies(5001);
  EXPECT_EQ(uk_net_deliver_icmp_error(UK_NET_INIT, quoted.data(), quoted.size(), 0), 0);
  EXPECT_EQ(uk_log_count("FERREL: received error packet on ha_net0", 6), 11u);
}

TEST_F(Ferrel, ProcFilesShowTheTextAndSetTheTunnel) {
  // Any route: the outer destination shows the parsed address.
  uk_net_route_clear();
  ASSERT_EQ(uk_net_route_add(UK_NET_INIT, 0, 0, 0, "eth0", 0), 0);
  // Sends a frame and reads the destination back from bytes 16 to 19 of the outer IPv4 header. It
  // clears the captures first, so the result reflects the latest write alone.
  auto remote_sent = [&] {
    uk_net_capture_clear();
    send(ether(0x0800, pattern(30)));
    const auto out = sent();
    return out.empty() ? std::string("none")
                       : std::to_string(out[0].bytes[16]) + "." + std::to_string(out[0].bytes[17]) +
                             "." + std::to_string(out[0].bytes[18]) + "." +
                             std::to_string(out[0].bytes[19]);
  };
  struct Row {
    const char* file;
    std::string text;
    long result;
    // The shown text and the address in use are separate, and they differ after "abc" or "eth0\n".
    // A trailing newline is kept in the text; an address still parses with it, but a device name
    // no longer matches.
    const char* shows;   // the file's line after the write
    const char* remote;  // the outer destination after the write
    const char* log;
    int level;
  } rows[] = {
      {"tun_remote_ip", "10.0.0.12", 9, "Tun Remote IP: 10.0.0.12 \n", "10.0.0.12",
       "FERREL IFDRV PF Write Completed: 10.0.0.12", 6},
      {"tun_remote_ip", "10.0.0.1", 8, "Tun Remote IP: 10.0.0.1 \n", "10.0.0.1", "", 0},
      {"tun_remote_ip", "300.1.2.3", 9, "Tun Remote IP: 300.1.2.3 \n", "44.1.2.3", "", 0},
      {"tun_remote_ip", "10.0.0.7\n", 9, "Tun Remote IP: 10.0.0.7\n \n", "10.0.0.7", "", 0},
      {"tun_remote_ip", "192.168.100.200", 15, "Tun Remote IP: 192.168.100.200 \n",
       "192.168.100.200", "", 0},
      {"tun_remote_ip", "192.168.100.2001", -14, "Tun Remote IP: 192.168.100.200 \n",
       "192.168.100.200", "FERREL IFDRV String Size Exceeded: 16", 4},
      {"tun_remote_ip", "abc", -14, "Tun Remote IP: abc \n", "192.168.100.200",
       "FERREL IFDRV invalid address: abc", 4},
      {"tun_local_ip", "10.1.1.1", 8, "Tun Local IP: 10.1.1.1 \n", "192.168.100.200", "", 0},
      {"tun_next_dev", "eth0\n", -14, "Tun Next Device: eth0\n \n", "192.168.100.200",
       "FERREL IFDRV: could not find HA interface", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " <- " + r.text);
    uk_log_clear();
    EXPECT_EQ(write_proc(r.file, r.text), r.result);
    EXPECT_EQ(read_proc(r.file), r.shows);
    EXPECT_EQ(remote_sent(), r.remote) << "and the next device is still eth0";
    // Unlike in the counter table, an empty string here means that the log is not checked.
    if (*r.log) {
      EXPECT_EQ(uk_log_count(r.log, r.level), 1u) << uk_test::log_text();
    }
  }
  // The frame sent by the last row still left, so the failed write of "eth0\n" did not unset the
  // next device.
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(read_proc("tun_local_ip"), "Tun Local IP: 10.1.1.1 \n");
}

TEST(FerrelProc, FilesAreEmptyAtLoad) {
  // Loaded by hand without the fixture, whose configure() would already have filled the files.
  ASSERT_EQ(uk_insmod((kDir + "/ferrel.so").c_str(), ""), 0);
  EXPECT_EQ(uk_test::read_file("/proc/ferrel/tun_local_ip"), "Tun Local IP:  \n");
  EXPECT_EQ(uk_test::read_file("/proc/ferrel/tun_remote_ip"), "Tun Remote IP:  \n");
  EXPECT_EQ(uk_test::read_file("/proc/ferrel/tun_next_dev"), "Tun Next Device:  \n");
  EXPECT_EQ(uk_rmmod("ferrel"), 0);
  uk_test::fail_on_reports();
}

TEST_F(Ferrel, TheNextDeviceIsHeldByIndexOnlyAndMayGoAway) {
  ASSERT_EQ(uk_netdev_add_plain("eth1", UK_NET_INIT), 0);
  // The route has to name eth1 as its device too, because the one from configure() covers eth0.
  ASSERT_EQ(uk_net_route_add(UK_NET_INIT, ifindex("eth1"), kLocal, kRemote, "eth1", 0), 0);
  ASSERT_EQ(write_proc("tun_next_dev", "eth1"), 4);
  EXPECT_EQ(read_proc("tun_next_dev"), "Tun Next Device: eth1 \n");
  uk_netdev_info d{};
  ASSERT_EQ(uk_netdev_get("eth1", UK_NET_INIT, &d), 0);
  EXPECT_EQ(d.refcount, 0) << "no reference is held";
  send(ether(0x0800, pattern(30)));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_STREQ(sent()[0].rec.dev, "eth1");
  // Unregistering a device someone holds is reported by the stand-in.
  EXPECT_EQ(uk_netdev_remove_plain("eth1", UK_NET_INIT), 0);
  // The index no longer leads to a device, so the frame is dropped. The captures were not cleared,
  // which is why the count of sent packets stays at 1.
  send(ether(0x0800, pattern(30)));
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(stats().tx_packets, 1u);
  EXPECT_EQ(stats().tx_dropped, 1u);
}

}  // namespace
}  // namespace ferrel_test
