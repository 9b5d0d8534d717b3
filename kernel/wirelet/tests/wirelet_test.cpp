// wirelet through the kernel stand-in: frames sent on the device reach the
// dual-stack stub, and packets handed to its extra receive hook reach the
// stack's netif_rx with a fresh Ethernet header.
#include <arpa/inet.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "uk_gtest.h"
#include "uk_net_harness.h"

namespace {

// Each fixture test starts with freshly loaded modules: the stub first, then wirelet, whose
// counters and device state therefore begin at zero. Transmit tests bring the device up, push a
// frame with uk_netdev_xmit and read back what the handler saw from the stub's proc text. Receive
// tests call the hook through uk_netdev_hook_rx and look at the packet captured at netif_rx. Both
// directions then compare the device counters. TearDown unloads in reverse order and requires that
// no skb is left alive, so a leak or a failed unload in either path fails the test that caused it.
const std::string kDir = UK_MODULE_DIR;
constexpr const char* kStub = "/proc/dualstack_stub";
using Bytes = std::vector<unsigned char>;

std::string field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return "<none>";
}

std::string hex(const Bytes& b) {
  std::string s;
  // Two hex digits plus the terminating NUL that snprintf writes.
  char buf[3];
  for (unsigned char c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// A UDP datagram in IPv4 (version 4) or IPv6 (version 6), payload "wirelet".
Bytes ip_packet(int version) {
  const Bytes payload = {'w', 'i', 'r', 'e', 'l', 'e', 't'};
  Bytes p;
  if (version == 4) {
    // Total length and header checksum start at zero; the length is filled in at the end, the
    // checksum stays zero.
    p = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 7, 0, 2, 10, 7, 0, 1};
  } else {
    p = {0x60, 0, 0, 0, 0, 0, 17, 64};
    // Writes both addresses in one run: source ::2 (byte 15 is 2), then destination ::1 (byte 31
    // is 1).
    for (int i = 0; i < 32; ++i) p.push_back(i < 16 ? (i == 15 ? 2 : 0) : (i == 31 ? 1 : 0));
  }
  // Ports 12345 and 12346, UDP length 8 + 7 = 15, checksum zero.
  const Bytes udp = {0x30, 0x39, 0x30, 0x3a, 0, static_cast<unsigned char>(8 + payload.size()), 0, 0};
  p.insert(p.end(), udp.begin(), udp.end());
  p.insert(p.end(), payload.begin(), payload.end());
  // IPv4 counts its own header, 20 + 15 = 35; IPv6 counts only what follows its 40 bytes, 15. Only
  // the low length byte is set, so a payload that takes the length past 255 would need the high
  // byte as well.
  if (version == 4) p[3] = static_cast<unsigned char>(p.size());
  else p[5] = static_cast<unsigned char>(p.size() - 40);
  return p;
}

// The type is fixed at 0x0800, so this suits IPv4 packets only.
Bytes ether_frame(const Bytes& ip) {
  Bytes f(12, 0);
  f.push_back(0x08);
  f.push_back(0x00);
  f.insert(f.end(), ip.begin(), ip.end());
  return f;
}

class Wirelet : public uk_test::Fixture {
 protected:
  void SetUp() override {
    // The stub has to come first: wirelet calls inet_dualstack_handler and does not load without
    // it.
    ASSERT_EQ(uk_insmod((kDir + "/dualstack_stub.so").c_str(), ""), 0);
    ASSERT_EQ(uk_insmod((kDir + "/wirelet.so").c_str(), ""), 0);
    uk_net_capture_clear();
  }
  void TearDown() override {
    EXPECT_EQ(uk_rmmod("wirelet"), 0);
    EXPECT_EQ(uk_rmmod("dualstack_stub"), 0);
    // Counted after both modules are gone, so an skb still held by either one would show here.
    EXPECT_EQ(uk_skb_live(), 0u);
    uk_net_capture_clear();
    uk_test::Fixture::TearDown();
  }
  static std::string stub() { return uk_test::read_file(kStub); }
  static uk_netdev_counters stats() {
    uk_netdev_counters s{};
    // EXPECT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(uk_netdev_stats("wirelet", UK_NET_INIT, &s), 0);
    return s;
  }
};

TEST_F(Wirelet, DeviceIsSetUpAsSpecified) {
  uk_netdev_info d{};
  ASSERT_EQ(uk_netdev_get("wirelet", UK_NET_INIT, &d), 0);
  EXPECT_EQ(d.flags, 0x2u | 0x80u | 0x1000u);  // BROADCAST, NOARP, MULTICAST
  EXPECT_TRUE(d.priv_flags & 0x8u);             // IFF_ISATAP
  EXPECT_EQ(d.mtu, 1500u);
  // Set up with no transmit queue, the kernel runs it without a queueing
  // discipline (IFF_NO_QUEUE) and shows its default length.
  EXPECT_TRUE(d.priv_flags & 0x80000u);
  EXPECT_EQ(d.tx_queue_len, 1000u);
  EXPECT_EQ(d.type, 1u);                         // ARPHRD_ETHER
  EXPECT_EQ(d.hard_header_len, 14u);
  EXPECT_EQ(d.addr_len, 6u);
  // wirelet_setup assigns no hardware address, so it keeps the zeroes of the allocated device.
  EXPECT_EQ(Bytes(d.dev_addr, d.dev_addr + 6), Bytes(6, 0));
  EXPECT_EQ(Bytes(d.broadcast, d.broadcast + 6), Bytes(6, 0xff));
  EXPECT_TRUE(d.header_create_is_eth);
  EXPECT_TRUE(d.header_parse_is_eth);
  EXPECT_FALSE(d.has_header_cache);
}

TEST_F(Wirelet, TransmitHandsTheIpPacketToTheDualStackHandler) {
  ASSERT_EQ(uk_netdev_up("wirelet", UK_NET_INIT), 0);
  const Bytes ip = ip_packet(4);
  const uk_frame_opts owned{.headroom = 2, .tailroom = 0, .paged = 0, .keep_original = 0, .with_owner = 1};
  const unsigned long released = uk_net_owner_releases();
  struct Row {
    int result;
    unsigned long long tx_packets, tx_bytes, tx_errors;
  } rows[] = {{0, 1, ip.size(), 0}, {1, 1, ip.size(), 1}};
  // The counters run on across the rows: the refused second frame leaves packets at 1 and bytes at
  // 35 and only raises the errors to 1.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.result);
    // "result 0" and "result 1" are 8 characters long, the count a full write returns.
    ASSERT_EQ(uk_write_file(kStub, ("result " + std::to_string(r.result)).c_str()), 8);
    // Transmit returns 0 (NETDEV_TX_OK) even when the handler refuses, since the driver has
    // consumed the frame. Of the 49 bytes sent, 35 are counted, because eth_type_trans pulls the
    // Ethernet header before the length is read.
    EXPECT_EQ(uk_netdev_xmit("wirelet", UK_NET_INIT, ether_frame(ip).data(), ip.size() + 14, &owned), 0);
    const std::string s = stub();
    EXPECT_EQ(field(s, "proto"), "17");
    EXPECT_EQ(field(s, "data"), hex(ip));
    EXPECT_EQ(field(s, "orphaned"), "1") << "the socket owner is released before the call";
    EXPECT_EQ(field(s, "dev"), "wirelet");
    const auto st = stats();
    EXPECT_EQ(st.tx_packets, r.tx_packets);
    EXPECT_EQ(st.tx_bytes, r.tx_bytes);
    EXPECT_EQ(st.tx_errors, r.tx_errors);
  }
  EXPECT_EQ(uk_net_owner_releases(), released + 2);
  EXPECT_EQ(uk_skb_live(), 0u) << "each frame is freed";
}

TEST_F(Wirelet, AFrameShorterThanAnEthernetHeaderIsCountedAndFreed) {
  ASSERT_EQ(uk_netdev_up("wirelet", UK_NET_INIT), 0);
  // Ten bytes cannot satisfy the 14-byte pull in wirelet_xmit, which then counts an error and
  // frees the frame before reaching the handler.
  const Bytes runt(10, 0x11);
  EXPECT_EQ(uk_netdev_xmit("wirelet", UK_NET_INIT, runt.data(), runt.size(), nullptr), 0);
  EXPECT_EQ(stats().tx_errors, 1u);
  EXPECT_EQ(field(stub(), "calls"), "0");
}

TEST_F(Wirelet, HookInjectsEachPacketWithAZeroEthernetHeaderOfItsVersion) {
  // The version is the packet's first byte, also when the linear part is
  // empty and every byte lies in a page fragment.
  struct Row {
    int version;
    unsigned short type;
    bool paged;
  } rows[] = {{4, 0x0800, false}, {6, 0x86DD, false}, {4, 0x0800, true}, {6, 0x86DD, true}};
  unsigned long long bytes = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    SCOPED_TRACE(r.paged ? "paged" : "linear");
    uk_net_capture_clear();
    const Bytes pkt = ip_packet(r.version);
    const uk_frame_opts opts{.headroom = 32, .tailroom = 0, .paged = r.paged ? pkt.size() : 0,
                             .keep_original = 0, .with_owner = 0};
    // The hook returns 0 for a dropped packet too, so the capture count is what proves delivery.
    EXPECT_EQ(uk_netdev_hook_rx("wirelet", UK_NET_INIT, pkt.data(), pkt.size(), &opts), 0);
    ASSERT_EQ(uk_net_capture_count(), 1u);
    uk_capture cap{};
    Bytes got(pkt.size());
    ASSERT_EQ(uk_net_capture_get(0, &cap, got.data(), got.size()), static_cast<long>(pkt.size()));
    EXPECT_EQ(cap.kind, UK_CAPTURE_NETIF_RX);
    EXPECT_EQ(got, pkt);
    EXPECT_EQ(cap.protocol, r.type);
    EXPECT_EQ(cap.pkt_type, 0u);  // PACKET_HOST
    // wirelet_rcv calls netif_rx between local_bh_disable and local_bh_enable.
    EXPECT_TRUE(cap.bh_disabled);
    EXPECT_EQ(cap.mac_offset, -14);
    Bytes eth(12, 0);
    eth.push_back(static_cast<unsigned char>(r.type >> 8));
    eth.push_back(static_cast<unsigned char>(r.type & 0xff));
    EXPECT_EQ(Bytes(cap.mac, cap.mac + 14), eth);
    EXPECT_STREQ(cap.dev, "wirelet");
    bytes += pkt.size();
  }
  EXPECT_EQ(stats().rx_packets, 4u);
  // 35 + 55 + 35 + 55 = 180 bytes; the Ethernet header in front of the data is not counted.
  EXPECT_EQ(stats().rx_bytes, bytes);
}

TEST_F(Wirelet, HookNeverWritesIntoAClonesData) {
  const Bytes pkt = ip_packet(4);
  // With keep_original the data is shared, so wirelet_rcv must get its own copy from skb_cow_head
  // before it writes the header.
  const uk_frame_opts clone{.headroom = 32, .tailroom = 0, .paged = 0, .keep_original = 1, .with_owner = 0};
  EXPECT_EQ(uk_netdev_hook_rx("wirelet", UK_NET_INIT, pkt.data(), pkt.size(), &clone), 0);
  Bytes kept(pkt.size());
  EXPECT_EQ(uk_net_kept_original(kept.data(), kept.size()), pkt.size());
  EXPECT_EQ(kept, pkt);
  EXPECT_EQ(uk_net_capture_count(), 1u);
  // The tracker reports a write into the shared buffer; none is expected.
}

TEST_F(Wirelet, HookDropsAFrameWithoutALinkLayerPosition) {
  const Bytes pkt = ip_packet(4);
  const uk_frame_opts bare{.headroom = 4, .tailroom = 0, .paged = 0, .keep_original = 0, .with_owner = 0};
  EXPECT_EQ(uk_netdev_hook_rx("wirelet", UK_NET_INIT, pkt.data(), pkt.size(), &bare), 0);
  EXPECT_EQ(uk_net_capture_count(), 0u);
  // All 35 bytes are linear, so the length check is not what stops this packet; the drop is for
  // the header position that was never set.
  EXPECT_EQ(stats().rx_dropped, 1u);
  EXPECT_EQ(stats().rx_packets, 0u);
}

TEST_F(Wirelet, HookDropsAPacketWhoseHeaderPositionRunsPastTheLinearPart) {
  // The header's 14 bytes must lie in the linear part: a position 4 bytes in
  // front of the data needs 10 linear bytes, one at the data 14.
  const Bytes pkt = ip_packet(4);  // 35 bytes
  // The linear part is 35 minus the paged bytes. The rows leave 0, 10, 9, 14 and 13 linear bytes,
  // so each of the positions -4 and 0 is tried exactly at its limit and one byte short of it.
  struct Row {
    long mac;
    size_t paged;
    bool delivered;
  } rows[] = {{-14, pkt.size(), true}, {-4, pkt.size() - 10, true}, {-4, pkt.size() - 9, false},
              {0, pkt.size() - 14, true}, {0, pkt.size() - 13, false}};
  // Captures are cleared for each row but the device counters are not, so the expected totals
  // build up here.
  unsigned long long dropped = 0, packets = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mac);
    SCOPED_TRACE(r.paged);
    uk_net_capture_clear();
    const uk_frame_opts opts{.headroom = 16, .tailroom = 0, .paged = r.paged, .keep_original = 0,
                             .with_owner = 0};
    EXPECT_EQ(uk_netdev_hook_rx_at("wirelet", UK_NET_INIT, pkt.data(), pkt.size(), &opts, r.mac), 0);
    (r.delivered ? packets : dropped)++;
    ASSERT_EQ(uk_net_capture_count(), r.delivered ? 1u : 0u);
    if (r.delivered) {
      uk_capture cap{};
      Bytes got(pkt.size());
      ASSERT_EQ(uk_net_capture_get(0, &cap, got.data(), got.size()), static_cast<long>(pkt.size()));
      EXPECT_EQ(cap.mac_offset, r.mac);
      EXPECT_EQ(Bytes(cap.mac, cap.mac + 14), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}));
      // The header written at the data covers the packet's first bytes.
      Bytes want = pkt;
      // At position -4 header bytes 4 to 13 replace the packet's first 10 bytes, at 0 all 14
      // replace the first 14, and at -14 none do.
      for (long i = 0; i < 14; ++i)
        if (r.mac + i >= 0) want[r.mac + i] = cap.mac[i];
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(stats().rx_dropped, dropped);
    EXPECT_EQ(stats().rx_packets, packets);
  }
  const uk_frame_opts small{.headroom = 8, .tailroom = 0, .paged = 0, .keep_original = 0, .with_owner = 0};
  EXPECT_EQ(uk_netdev_hook_rx_at("wirelet", UK_NET_INIT, pkt.data(), pkt.size(), &small, -9), -22)
      << "a position outside the buffer";
}

TEST_F(Wirelet, AnIeee8023FrameWhosePayloadIsPagedIsHandedOver) {
  // A length in the type field: eth_type_trans looks at the first payload
  // bytes, which lie in a page fragment here, at an odd address when the
  // headroom is odd.
  ASSERT_EQ(uk_netdev_up("wirelet", UK_NET_INIT), 0);
  // The type field holds 16, too small for an EtherType, and the payload is 16 bytes of 0xFF. With
  // 16 bytes paged, the linear part is just the Ethernet header.
  Bytes frame(12, 0);
  frame.push_back(0x00);
  frame.push_back(0x10);
  for (int i = 0; i < 16; ++i) frame.push_back(0xFF);
  for (size_t headroom : {2, 3}) {
    SCOPED_TRACE(headroom);
    const uk_frame_opts opts{.headroom = headroom, .tailroom = 0, .paged = 16, .keep_original = 0,
                             .with_owner = 0};
    EXPECT_EQ(uk_netdev_xmit("wirelet", UK_NET_INIT, frame.data(), frame.size(), &opts), 0);
    EXPECT_EQ(field(stub(), "data"), hex(Bytes(16, 0xFF)));
  }
  EXPECT_EQ(stats().tx_packets, 2u);
  EXPECT_EQ(stats().tx_bytes, 32u);
}

TEST(WireletLoad, NeedsTheDualStackHandler) {
  // A plain TEST, so no fixture has loaded the stub; the unresolved handler symbol makes the load
  // fail with -2 (ENOENT).
  EXPECT_EQ(uk_insmod((kDir + "/wirelet.so").c_str(), ""), -2);
}

}  // namespace
