// The stand-in's networking and crypto rules, through the uknet module:
// buffer arithmetic, the buffer tracker, devices, IPv4 output and
// delivery, protocol handlers, and the crypto API against published
// known-answer vectors.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "uk_gtest.h"
#include "uk_net_harness.h"
#include "uknet.h"

namespace {

const std::string kModule = std::string(UK_MODULE_DIR) + "/uknet.so";
using Bytes = std::vector<unsigned char>;

// Reads two digits per byte, so "2b7e" gives 0x2b, 0x7e. A trailing odd digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit.
Bytes unhex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(std::stoi(h.substr(i, 2), nullptr, 16));
  return b;
}

// RFC 1071 over 16-bit big-endian words, written independently of the stand-in.
uint16_t rfc1071(const unsigned char* p, size_t n) {
  // 32 bits leave room for the carries of the short inputs used here; they are folded back into
  // the low 16 bits after the loop.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (p[i] << 8) | p[i + 1];
  // An odd last byte counts as the high half of a word padded with zero: the bytes 45 00 01 sum to
  // 0x4500 + 0x0100 = 0x4600, and the result is 0xb9ff.
  if (n & 1) sum += p[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class Net : public uk_test::Fixture {
 protected:
  // Captures and routes live outside the module, so they are emptied here as well as in TearDown;
  // a test may then count captures from 0.
  void SetUp() override {
    ASSERT_EQ(uk_insmod(kModule.c_str(), ""), 0);
    uk_net_capture_clear();
    uk_net_route_clear();
  }
  // The order matters: the module goes first and the captures are cleared next, and only then must
  // the count of live buffers be 0. Scripted results and watched patterns are reset too, so that
  // they do not reach the next test.
  void TearDown() override {
    if (uk_module_loaded("uknet")) {
      EXPECT_EQ(uk_rmmod("uknet"), 0);
    }
    uk_net_capture_clear();
    uk_net_route_clear();
    for (int i = 0; i < 4; ++i) uk_net_script_result(i, 0);
    uk_watch_clear();
    EXPECT_EQ(uk_skb_live(), 0u);
    uk_test::Fixture::TearDown();
  }
  template <typename F>
  static F fn(const char* name) {
    // The cast is unchecked: F has to be the type that uknet.h gives for this very name. The
    // pointer is good only while the module stays loaded, so fetch it again after a reload.
    return reinterpret_cast<F>(uk_module_symbol("uknet", name));
  }
  // Runs the steps, separated by semicolons, in order on a buffer inside the module and returns
  // the state they leave. The result of the last step is in ret; the runner's own return value is
  // not looked at.
  static uknet_skb_info run(const std::string& script) {
    uknet_skb_info out{};
    fn<uknet_skb_run_t>("uknet_skb_run")(script.c_str(), &out);
    return out;
  }
};

// Negative, so it cannot be mistaken for a byte value or for a tailroom.
constexpr int kAny = -2;  // a byte the table does not check

TEST_F(Net, BufferArithmetic) {
  // The first row shows the sums: 100 bytes with 16 reserved and 40 put leave a headroom of 16 and
  // a tailroom of 100 - 16 - 40 = 44. Pulling 10 moves them into the headroom (26) and makes byte
  // 10 the first; pulling 41 of 40 fails and changes nothing.
  const struct Row {
    const char* script;
    int ret;
    // len counts all bytes and data_len those in fragments. With 20 linear and 30 in a fragment,
    // may_pull 30 moves 10 over, which leaves len 50 and data_len 20. While data_len is not 0 the
    // tailroom reads as 0.
    unsigned len, data_len, headroom;
    int tailroom, nr_frags, cloned, first, last;
  } rows[] = {
      {"alloc 100;reserve 16;put 40", 0, 40, 0, 16, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;push 14", 0, 54, 0, 2, 44, 0, 0, kAny, 39},
      {"alloc 100;reserve 16;put 40;pull 10", 0, 30, 0, 26, 44, 0, 0, 10, 39},
      {"alloc 100;reserve 16;put 40;pull 41", -1, 40, 0, 16, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;trim 25", 0, 25, 0, 16, 59, 0, 0, 0, 24},
      {"alloc 100;reserve 16;put 40;copy_expand 64 20", 0, 40, 0, 64, 20, 0, 0, 0, 39},
      {"alloc 64;reserve 8;put 20;frag 30;copy_expand 24 80", 0, 50, 0, 24, 80, 0, 0, 0, 49},
      {"alloc 64;reserve 8;put 20;frag 30;may_pull 30", 1, 50, 20, 8, 0, 1, 0, 0, 49},
      {"alloc 64;reserve 8;put 20;frag 30;may_pull 51", 0, 50, 30, 8, 0, 1, 0, 0, 49},
      {"alloc 64;reserve 8;put 20;frag 30;frag 10;linearize", 0, 60, 0, 8, kAny, 0, 0, 0, 59},
      {"alloc 64;reserve 8;put 20;frag 30;pskb_trim 25", 0, 25, 5, 8, 0, 1, 0, 0, 24},
      {"alloc 64;reserve 8;put 20;frag 30;pskb_trim 10", 0, 10, 0, 8, 46, 0, 0, 0, 9},
      {"alloc 100;reserve 16;put 40;clone", 0, 40, 0, 16, 44, 0, 1, 0, 39},
      {"alloc 100;reserve 16;put 40;clone;cow_head 16", 0, 40, 0, 16, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;cow_head 32", 0, 40, 0, 80, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;clone;linearize_cow", 0, 40, 0, 16, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;clone;ensure_writable 20", 0, 40, 0, 16, 44, 0, 0, 0, 39},
      {"alloc 100;reserve 16;put 40;pull_rcsum 20", 0, 20, 0, 36, 44, 0, 0, 20, 39},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    const uknet_skb_info i = run(r.script);
    EXPECT_EQ(i.ret, r.ret);
    EXPECT_EQ(i.len, r.len);
    EXPECT_EQ(i.data_len, r.data_len);
    EXPECT_EQ(i.headroom, r.headroom);
    // The field is unsigned and the table's column is int because of kAny, hence the cast.
    if (r.tailroom != kAny) {
      EXPECT_EQ(static_cast<int>(i.tailroom), r.tailroom);
    }
    EXPECT_EQ(i.nr_frags, r.nr_frags);
    EXPECT_EQ(i.cloned, r.cloned);
    if (r.first != kAny) {
      EXPECT_EQ(i.first, r.first);
    }
    EXPECT_EQ(i.last, r.last);
  }
}

TEST_F(Net, WritesIntoSharedDataAreReportedUntilTheBufferIsPrivate) {
  // The clone shares the 40 bytes, so changing the byte at offset 3 would show through both
  // buffers.
  run("alloc 100;put 40;clone;write 3 7");
  EXPECT_EQ(uk_report_take("sk_buff: data shared with a clone was written"), 1u);
  // cow_head 0 asks for no extra headroom, yet it still has to copy because the data is shared;
  // the same write then hits a private copy.
  run("alloc 100;put 40;clone;cow_head 0;write 3 7");
  EXPECT_EQ(uk_report_count(), 0u);
}

using NetDeathTest = Net;

// One byte too many in each direction: 17 pushed into a headroom of 16, and 65 put into 64 bytes.
// The suite shares the Net fixture, and its name ending in DeathTest makes googletest run it ahead
// of the ordinary suites.
TEST_F(NetDeathTest, PushPastHeadAndPutPastEndStopLikeTheKernelsBug) {
  // In this style the child process starts the test binary afresh and runs the test up to the
  // statement, SetUp and its module load included, instead of continuing from a fork. Googletest
  // restores the flag after the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run("alloc 64;reserve 16;push 17"), "skb_under_panic");
  EXPECT_DEATH(run("alloc 64;put 65"), "skb_over_panic");
}

// What a module may read of the head: the data, the headroom (a header
// pulled or pushed, a link-layer position the stack set in front of data),
// and tailroom it asked skb_tailroom for and wrote before putting it.  The
// step's result is the byte read ("put" and "frag" write 0, 1, 2 ...; fresh
// memory holds 0x5a).
TEST_F(Net, ReadsOfTheDataAndTheHeadroomAreAllowed) {
  // The fill values run on from one put to the next and are not rewound by trim: put 40 writes 0
  // to 39, trim 25 keeps 0 to 24, and put 10 writes 40 to 49 at offsets 25 to 34, so offset 34
  // reads 49. Offsets count from data, so after pull 14 the old first byte is at -14.
  const struct Row {
    const char* script;
    int byte;
  } rows[] = {
      {"alloc 100;reserve 16;put 40;read 39", 39},
      {"alloc 100;reserve 16;put 40;pull 14;read -14", 0},
      {"alloc 100;reserve 16;put 40;push 14;read 0", 0x5a},
      {"alloc 100;reserve 16;put 40;read -16", 0x5a},
      {"alloc 100;reserve 16;put 40;seal 20;read 59", 59},
      {"alloc 100;reserve 16;put 40;trim 25;put 10;read 34", 49},
      {"alloc 64;reserve 8;put 20;frag 30;may_pull 30;read 29", 29},
      {"alloc 100;reserve 16;put 40;copy_expand 64 20;read 39", 39},
      {"alloc 100;reserve 16;put 40;cow_head 32;read -32", 0x5a},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    EXPECT_EQ(run(r.script).ret, r.byte);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// A constant rather than an #if around the test, so that the test's body is compiled in each build
// and skipped at run time.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The bytes past the linear data (tailroom a module did not ask for, and
// the redzone past end) are no frame's data: in the AddressSanitizer builds
// the first access stops the process there, as the kernel's KASAN would
// stop a read past the buffer.
TEST_F(NetDeathTest, AccessesPastTheLinearDataStopUnderAddressSanitizer) {
  if (!kAddressSanitizer) GTEST_SKIP() << "the AddressSanitizer builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With 16 of 100 bytes reserved and 40 put, offsets 40 to 83 are tailroom and 84 is the first
  // byte past end, so reads at 40, 83 and 84 try both edges. With only a fragment there is no
  // linear data, and offset 0 is already outside.
  for (const char* script : {
           "alloc 100;reserve 16;put 40;read 40",
           "alloc 100;reserve 16;put 40;read 83",
           "alloc 100;reserve 16;put 40;read 84",
           "alloc 100;reserve 16;put 40;trim 25;read 25",
           "alloc 64;reserve 8;frag 30;read 0",
           "alloc 64;reserve 8;put 20;frag 30;may_pull 30;read 30",
           "alloc 100;reserve 16;put 40;copy_expand 64 20;read 40",
           "alloc 100;reserve 16;put 40;seal 20;read 60",
           "alloc 100;reserve 16;put 40;write 40 1",
       }) {
    // This is the wording AddressSanitizer uses for memory poisoned by hand, so a crash for some
    // other reason does not pass the test.
    EXPECT_DEATH(run(script), "AddressSanitizer: use-after-poison") << script;
  }
}

TEST_F(Net, DevicesTakeTheNextFreeNameAndEthernetDefaults) {
  char name[16];
  auto add = fn<uknet_netdev_add_t>("uknet_netdev_add");
  // The pattern is filled with the lowest free number and the chosen name is written back to name.
  // A fixed name is taken as it is, so asking for it twice fails.
  ASSERT_EQ(add("ha_net%d", name), 0);
  EXPECT_STREQ(name, "ha_net0");
  ASSERT_EQ(add("ha_net%d", name), 0);
  EXPECT_STREQ(name, "ha_net1");
  ASSERT_EQ(add("fixed", name), 0);
  EXPECT_STREQ(name, "fixed");
  EXPECT_EQ(add("fixed", name), -17);
  uk_netdev_info d{};
  ASSERT_EQ(uk_netdev_get("ha_net0", UK_NET_INIT, &d), 0);
  EXPECT_EQ(d.flags, 0x2u | 0x1000u);
  EXPECT_EQ(d.mtu, 1500u);
  EXPECT_EQ(d.min_mtu, 68u);
  EXPECT_EQ(d.max_mtu, 1500u);
  EXPECT_EQ(d.hard_header_len, 14u);
  EXPECT_EQ(d.addr_len, 6u);
  EXPECT_EQ(d.type, 1u);
  // The name lookup is per namespace: the same name is not found in the second one.
  EXPECT_EQ(uk_netdev_get("ha_net0", UK_NET_SECOND, &d), -19) << "other namespace";
}

TEST_F(Net, UnregisteringAHeldDeviceIsReported) {
  ASSERT_EQ(uk_netdev_add_plain("up0", UK_NET_INIT), 0);
  ASSERT_EQ(fn<uknet_dev_hold_t>("uknet_dev_hold")("up0"), 0);
  // The removal itself succeeds although the module still holds a reference; the leftover count of
  // 1 shows up only as a report.
  ASSERT_EQ(uk_netdev_remove_plain("up0", UK_NET_INIT), 0);
  EXPECT_EQ(uk_report_take("unregister_netdevice: waiting for up0 to become free. Usage count = 1"), 1u);
  // Gives the reference back, so that none is left when TearDown unloads the module.
  fn<uknet_dev_put_all_t>("uknet_dev_put_all")();
}

TEST_F(Net, DevSetMtuAppliesBoundsRecordsChangesAndWantsRtnl) {
  char name[16];
  ASSERT_EQ(fn<uknet_netdev_add_t>("uknet_netdev_add")("m%d", name), 0);
  // The last argument says whether the module takes rtnl_lock around the call.
  auto set = fn<uknet_set_mtu_t>("uknet_set_mtu");
  EXPECT_EQ(set("m0", 1400, 1), 0);
  // 67 and 1501 lie one step outside the device's range of 68 to 1500.
  EXPECT_EQ(set("m0", 67, 1), -22);
  EXPECT_EQ(set("m0", 1501, 1), -22);
  EXPECT_EQ(uk_netdev_set_mtu("m0", UK_NET_INIT, 1300), 0);
  // Without the lock the call is reported but still takes effect, so 1200 appears among the
  // changes below.
  EXPECT_EQ(set("m0", 1200, 0), 0);
  EXPECT_EQ(uk_report_take("RTNL: assertion failed: dev_set_mtu called without rtnl_lock"), 1u);
  unsigned mtus[4] = {};
  // Three changes were accepted, in this order, one of them made from the test side. The two
  // refused values leave no entry.
  ASSERT_EQ(uk_netdev_mtu_changes("m0", UK_NET_INIT, mtus, 4), 3u);
  EXPECT_EQ(mtus[0], 1400u);
  EXPECT_EQ(mtus[1], 1300u);
  EXPECT_EQ(mtus[2], 1200u);
}

// Builds a 20-byte header (0x45: version 4, five 32-bit words) and a payload counting 0, 1, 2 and
// so on. Total length and checksum stay 0, so a test can tell whether the output path filled them
// in.
Bytes ipv4(uint8_t proto, uint32_t saddr, uint32_t daddr, size_t payload) {
  Bytes p = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 255, proto, 0, 0};
  // inet_addr already gives network order, so the addresses are copied byte by byte as they lie in
  // memory; shifting the values would depend on the host's byte order.
  for (uint32_t a : {saddr, daddr})
    for (int i = 0; i < 4; ++i) p.push_back(reinterpret_cast<const unsigned char*>(&a)[i]);
  for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<unsigned char>(i));
  return p;
}

TEST_F(Net, LocalOutputFillsLengthAndChecksumFollowsRoutesAndCountsReallocations) {
  ASSERT_EQ(uk_netdev_add_plain("up0", UK_NET_INIT), 0);
  uk_netdev_info up{};
  ASSERT_EQ(uk_netdev_get("up0", UK_NET_INIT, &up), 0);
  const uint32_t src = inet_addr("10.0.0.1"), dst = inet_addr("10.0.0.2");
  ASSERT_EQ(uk_net_route_add(UK_NET_INIT, up.ifindex, src, dst, "up0", 0), 0);
  // A route with nothing but zeros and a device, in the other namespace. The -101 results below
  // show that lookups in the first namespace do not fall back on it.
  ASSERT_EQ(uk_net_route_add(UK_NET_SECOND, 0, 0, 0, "up0", 0), 0);
  auto send = fn<uknet_send_ip_t>("uknet_send_ip");
  // 20 bytes of header and 33 of payload make 53 in all, the length looked for in bytes 2 and 3 of
  // the output.
  const Bytes pkt = ipv4(47, src, dst, 33);
  EXPECT_EQ(send(pkt.data(), pkt.size(), 16, up.ifindex, src, dst), 0);
  ASSERT_EQ(uk_net_capture_count(), 1u);
  uk_capture cap{};
  Bytes out(pkt.size());
  ASSERT_EQ(uk_net_capture_get(0, &cap, out.data(), out.size()), static_cast<long>(pkt.size()));
  EXPECT_EQ(cap.kind, UK_CAPTURE_IP_LOCAL_OUT);
  EXPECT_STREQ(cap.dev, "up0");
  EXPECT_EQ((out[2] << 8) | out[3], static_cast<int>(pkt.size()));
  EXPECT_EQ(rfc1071(out.data(), 20), 0) << "the header sums to zero with its checksum";
  // Only the payload is compared, since the header has gained its length and checksum.
  EXPECT_EQ(Bytes(out.begin() + 20, out.end()), Bytes(pkt.begin() + 20, pkt.end()));
  EXPECT_FALSE(cap.realloc);
  EXPECT_EQ(uk_net_ip_local_out_reallocs(), 0u);
  EXPECT_EQ(send(pkt.data(), pkt.size(), 8, up.ifindex, src, dst), 0);
  EXPECT_EQ(uk_net_ip_local_out_reallocs(), 1u) << "8 bytes are short of LL_RESERVED_SPACE (16)";
  // A header length (IHL 15: 60 bytes) past the packet's 53 linear bytes.
  Bytes long_header = pkt;
  long_header[0] = 0x4F;
  EXPECT_EQ(send(long_header.data(), long_header.size(), 16, up.ifindex, src, dst), -22);
  EXPECT_EQ(uk_report_take("ip_local_out: the IPv4 header is not at data, linear"), 1u);
  uk_net_script_result(UK_CAPTURE_IP_LOCAL_OUT, 2);
  // A positive result from the output step has to reach the caller unchanged, not be turned into 0
  // or an error.
  EXPECT_EQ(send(pkt.data(), pkt.size(), 16, up.ifindex, src, dst), 2);
  // The route names both an interface and a destination, so a mismatch in either one alone, here
  // and in the next call, leaves the packet without a route.
  EXPECT_EQ(send(pkt.data(), pkt.size(), 16, up.ifindex + 1, src, dst), -101);
  EXPECT_EQ(send(pkt.data(), pkt.size(), 16, up.ifindex, src, inet_addr("10.0.0.3")), -101);
  // A route without a device stands for a failing lookup: its last argument, -113, is what the
  // sender gets back.
  ASSERT_EQ(uk_net_route_add(UK_NET_INIT, 0, 0, inet_addr("10.0.0.9"), nullptr, -113), 0);
  EXPECT_EQ(send(pkt.data(), pkt.size(), 16, 0, src, inet_addr("10.0.0.9")), -113);
  // A reference to the device left behind by one of the sends would be reported here, as in the
  // test with the held device.
  ASSERT_EQ(uk_netdev_remove_plain("up0", UK_NET_INIT), 0);
}

TEST_F(Net, ProtocolHandlersRunInSoftirqWithTheOuterHeaderPulled) {
  auto add = fn<uknet_proto_add_t>("uknet_proto_add");
  auto last = fn<uknet_last_rx_t>("uknet_last_rx");
  ASSERT_EQ(add(47, 0), 0);
  EXPECT_EQ(add(47, 1), -1) << "a second handler for the protocol is refused";
  const Bytes pkt = ipv4(47, inet_addr("10.0.0.2"), inet_addr("10.0.0.1"), 24);
  // The handler was added once and must serve both namespaces; ns in the record shows that the
  // packet arrived in the one it was sent to.
  for (int ns : {UK_NET_INIT, UK_NET_SECOND}) {
    SCOPED_TRACE(ns);
    EXPECT_EQ(uk_net_deliver_ip(ns, pkt.data(), pkt.size(), 0), 0);
    uknet_rx_record r{};
    last(&r);
    EXPECT_TRUE(r.in_softirq);
    // The 20 header bytes are already pulled when the handler runs, so it sees a len of 24, the
    // payload alone. The route and the conntrack entry are still attached at that point.
    EXPECT_EQ(r.pulled, 20);
    EXPECT_EQ(r.ip_proto, 47);
    EXPECT_TRUE(r.has_dst);
    EXPECT_TRUE(r.has_ct);
    EXPECT_EQ(r.len, 24u);
    EXPECT_EQ(r.ns, ns);
  }
  // The error goes to the handler's error callback, which receives 1400 as its info value; the
  // earlier deliveries did not count as errors.
  EXPECT_EQ(uk_net_deliver_icmp_error(UK_NET_INIT, pkt.data(), pkt.size(), 1400), 0);
  uknet_rx_record r{};
  last(&r);
  EXPECT_EQ(r.errors, 1);
  EXPECT_EQ(r.err_info, 1400u);
  EXPECT_EQ(fn<uknet_proto_del_t>("uknet_proto_del")(47), 0);
  // Once the handler is gone, the same packet is refused with an error instead of being dropped
  // silently.
  EXPECT_EQ(uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0), -93);
}

TEST_F(Net, DeliveryWithTheOuterPacketsStateAttachedIsReported) {
  ASSERT_EQ(fn<uknet_proto_add_t>("uknet_proto_add")(47, 0), 0);
  const Bytes pkt = ipv4(47, inet_addr("10.0.0.2"), inet_addr("10.0.0.1"), 24);
  // Mode 1 makes the module's handler pass the packet on with the outer state still attached. Each
  // leftover has its own report, so all three are taken.
  fn<uknet_set_mode_t>("uknet_set_mode")(1);
  uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0);
  EXPECT_EQ(uk_report_take("a route is still attached (a stale dst from an outer packet)"), 1u);
  EXPECT_EQ(uk_report_take("a conntrack entry is still attached"), 1u);
  EXPECT_EQ(uk_report_take("the network header is not at data"), 1u);
  fn<uknet_set_mode_t>("uknet_set_mode")(2);
  // Drops the capture of the faulty delivery, so that index 0 below is the packet from mode 2.
  uk_net_capture_clear();
  EXPECT_EQ(uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 1), 0);
  uk_capture cap{};
  // With no buffer given, the call still returns the packet's length: 24 bytes, the outer header
  // gone.
  ASSERT_EQ(uk_net_capture_get(0, &cap, nullptr, 0), 24);
  EXPECT_EQ(cap.kind, UK_CAPTURE_NETIF_RECEIVE_SKB);
  EXPECT_FALSE(cap.has_dst);
  EXPECT_FALSE(cap.has_ct);
  EXPECT_TRUE(cap.in_softirq);
  Bytes kept(24);
  // The last argument of the delivery, 1, asks for an original to be kept. It must still hold the
  // payload as sent, so the handler's work on its packet may not have changed it.
  EXPECT_EQ(uk_net_kept_original(kept.data(), kept.size()), 24u);
  EXPECT_EQ(kept, Bytes(pkt.begin() + 20, pkt.end()));
  EXPECT_EQ(fn<uknet_proto_del_t>("uknet_proto_del")(47), 0);
}

// A complete checksum kept up to date over a pull may end as the other zero
// of one's complement (0x0000 for bytes that sum to 0xffff): that is the
// same checksum.  A byte changed without the checksum is still reported.
TEST_F(Net, ReceivedChecksumAcceptsEitherZero) {
  ASSERT_EQ(fn<uknet_proto_add_t>("uknet_proto_add")(47, 0), 0);
  Bytes pkt = ipv4(47, inet_addr("10.0.0.2"), inet_addr("10.0.0.1"), 44);
  // 44 bytes of 0xff are 22 words of 0xffff, whose one's complement sum is 0xffff and whose
  // complement is 0, the value with two forms.
  std::fill(pkt.begin() + 20, pkt.end(), 0xff);
  fn<uknet_set_mode_t>("uknet_set_mode")(3);
  EXPECT_EQ(uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0), 0);
  EXPECT_EQ(uk_report_take("the checksum state does not match"), 0u);
  fn<uknet_set_mode_t>("uknet_set_mode")(4);
  // The return value is ignored: the mismatch shows in the report, not in the result.
  uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), 0);
  EXPECT_EQ(uk_report_take("the checksum state does not match"), 1u);
  EXPECT_EQ(fn<uknet_proto_del_t>("uknet_proto_del")(47), 0);
}

// A known-answer vector in hex. plain and cipher must have the same length, a multiple of the
// 16-byte AES block; the one below has 64 bytes, four blocks.
struct Cbc {
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};
// NIST SP 800-38A F.2.1 / F.2.2 (CBC-AES128).
const Cbc kCbc = {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
                  "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                  "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
                  "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                  "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"};

TEST_F(Net, CbcAesMatchesSp800_38a) {
  auto cbc = fn<uknet_cbc_t>("uknet_cbc");
  const Bytes key = unhex(kCbc.key), iv = unhex(kCbc.iv);
  Bytes buf = unhex(kCbc.plain);
  // buf is encrypted in place and then decrypted from that result, so the second call also depends
  // on the first. The 1 or 0 after the size selects encryption or decryption.
  ASSERT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), buf.size(), 1, 0), 0);
  EXPECT_EQ(buf, unhex(kCbc.cipher));
  ASSERT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), buf.size(), 0, 0), 0);
  EXPECT_EQ(buf, unhex(kCbc.plain));
  // 20 bytes are not a whole number of 16-byte blocks, and CBC without padding has to refuse them.
  EXPECT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), 20, 1, 0), -22);
}

TEST_F(Net, HmacSha256MatchesRfc4231) {
  // Parentheses matter in the rows: Bytes(20, 0x0b) is 20 equal bytes, while braces would make a
  // vector of two. The text goes through std::string so that its terminating zero is not part of
  // the message.
  const struct {
    Bytes key, data;
    const char* mac;
  } cases[] = {
      {Bytes(20, 0x0b), Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'},
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes{'J', 'e', 'f', 'e'},
       [] { const std::string s = "what do ya want for nothing?"; return Bytes(s.begin(), s.end()); }(),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
  };
  auto hmac = fn<uknet_hmac_t>("uknet_hmac");
  int tc = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(tc++);
    Bytes out(32);
    // Digests are fine with bottom halves off; only allocation may sleep.
    ASSERT_EQ(hmac(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out.data(), 1), 0);
    EXPECT_EQ(out, unhex(c.mac));
  }
}

// One transform of each kind, keyed once, serves threads at once: every
// request starts from its own IV, every MAC from the key alone.
TEST_F(Net, KeyedTransformsServeConcurrentCallers) {
  const Bytes key = unhex(kCbc.key), iv = unhex(kCbc.iv), plain = unhex(kCbc.plain),
              cipher = unhex(kCbc.cipher);
  // The same key, message and MAC as the third case above, so a wrong MAC here points at the
  // sharing and not at the algorithm.
  const Bytes mac_key(20, 0xaa), data(50, 0xdd);  // RFC 4231 test case 3
  const Bytes mac = unhex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
  ASSERT_EQ(fn<uknet_keep_t>("uknet_keep")(key.data(), 16, mac_key.data(), mac_key.size()), 0);
  auto cbc = fn<uknet_kept_cbc_t>("uknet_kept_cbc");
  auto hmac = fn<uknet_kept_hmac_t>("uknet_kept_hmac");
  // The threads only count mismatches, and the one check is made after they have joined. Each pass
  // can add up to three.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // buf and out belong to one pass of one thread; the transforms are what the threads share.
        Bytes buf = plain, out(32);
        wrong += cbc(iv.data(), buf.data(), buf.size(), 1) != 0 || buf != cipher;
        // The third argument splits the 50-byte message in two and runs from 0 to 50, so either
        // part may be empty. Adding t makes the threads use different splits at the same pass.
        wrong += hmac(data.data(), data.size(), (i + t) % 51, out.data()) != 0 || out != mac;
        wrong += cbc(iv.data(), buf.data(), buf.size(), 0) != 0 || buf != plain;
      }
    });
  // All callers have to be done before uknet_drop releases the transforms they use.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  fn<uknet_drop_t>("uknet_drop")();
}

// The Internet checksum of every length at every alignment, whole and
// continued from a partial sum, against RFC 1071 over big-endian words.
TEST_F(Net, ChecksumsMatchRfc1071AtEveryAlignmentAndSplit) {
  // 88 bytes cover the furthest read: offset 7 plus length 80 ends at 87.
  Bytes noise(88);
  uint32_t x = 1;
  // A fixed generator, so a failure repeats on the next run. The top byte of each 32-bit state is
  // used: the first state is 0x41c67ea6, giving 0x41.
  for (auto& b : noise) b = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 24);
  // All ones make nearly every addition carry, which random bytes do less often.
  const Bytes ones(88, 0xff);
  auto csum = fn<uknet_csum_t>("uknet_csum");
  int wrong = 0;
  const Bytes* const inputs[] = {&noise, &ones};
  for (const Bytes* d : inputs)
    for (int off = 0; off < 8; ++off)
      for (int len = 0; len <= 80; ++len)
        for (const int split : {0, (len / 2) & ~1, len & ~1}) {
          const unsigned short got = csum(d->data() + off, len, split);
          unsigned char b[2];
          // The checksum is read as it would lie in a header, byte by byte, so the comparison
          // holds on hosts of either byte order.
          std::memcpy(b, &got, 2);
          // Every mismatch is counted, but only the first five are printed.
          if ((b[0] << 8 | b[1]) != rfc1071(d->data() + off, len) && wrong++ < 5)
            ADD_FAILURE() << "offset " << off << " length " << len << " split " << split;
        }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Net, CryptoAllocationSleepsCanFailAndKnowsItsAlgorithms) {
  auto cbc = fn<uknet_cbc_t>("uknet_cbc");
  const Bytes key = unhex(kCbc.key), iv = unhex(kCbc.iv);
  Bytes buf(16);
  // The last argument makes the module allocate where sleeping is not allowed. The call still
  // succeeds; only the report tells.
  EXPECT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), 16, 1, 1), 0);
  EXPECT_EQ(uk_report_take("BUG: sleeping function called from invalid context"), 1u);
  // Each failure is used up by the next call: the one after it fails with the setkey error, -22,
  // and no longer with -12. A setkey failure comes after the transform was allocated, so it takes
  // the module through a different exit.
  uk_crypto_fail_next(UK_CRYPTO_FAIL_ALLOC, -12);
  EXPECT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), 16, 1, 0), -12);
  uk_crypto_fail_next(UK_CRYPTO_FAIL_SETKEY, -22);
  EXPECT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), 16, 1, 0), -22);
  // Fails the next memory allocation itself rather than the crypto call, and the error must come
  // through as -12 all the same.
  uk_fail_alloc_nth(1);
  EXPECT_EQ(cbc(key.data(), 16, iv.data(), buf.data(), 16, 1, 0), -12);
  EXPECT_EQ(fn<uknet_alloc_name_t>("uknet_alloc_name")("hmac(md5)"), -2);
  EXPECT_EQ(fn<uknet_alloc_name_t>("uknet_alloc_name")("hmac(sha256)"), 0);
}

TEST_F(Net, WatchedKeysMustNotOutliveTheirUse) {
  const Bytes key = unhex("00112233445566778899aabbccddeeff");
  // Registered before the module sees the key. The test's own copy in key also matches but is
  // still in use, and the count of 0 below shows that it is not reported.
  uk_watch_pattern(key.data(), key.size());
  auto keep = fn<uknet_key_t>("uknet_key");
  // The last argument picks what happens to the module's copy: 1 wipes it before the free, 0 frees
  // it as it is, and 2 leaves it in the module's data.
  keep(key.data(), key.size(), 1);
  EXPECT_EQ(uk_report_count(), 0u) << "wiped before it was freed";
  keep(key.data(), key.size(), 0);
  EXPECT_EQ(uk_report_take("a watched pattern (16 bytes) outlived its use: still in a freed block"), 1u);
  keep(key.data(), key.size(), 2);
  // The module's data is checked when it unloads, so the test unloads it here to take the report
  // itself; TearDown then finds no module to remove.
  EXPECT_EQ(uk_rmmod("uknet"), 0);
  EXPECT_EQ(uk_report_take("a watched pattern (16 bytes) is still in the module's data"), 1u);
}

}  // namespace
