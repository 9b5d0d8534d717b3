// wirelet's frames: frames sent on the device (to the dual-stack stub's
// handler, whose result the input scripts) and packets handed to the
// device's extra receive hook, at any headroom, tailroom, paged part and
// link-layer position, as clones or owned by a socket.  The model: a frame
// is dropped or delivered, and each counter moves by what that frame says;
// a sent frame reaches the handler as protocol 17 without its Ethernet
// header, released from its socket; a hooked packet reaches netif_rx with a
// zero Ethernet header of its IP version at its link-layer position, its
// other bytes as handed over; a clone's original never changes and no
// frame outlives its input.
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 3 == 0: a frame sent on the device;
//   kind % 3 == 1: a packet through the receive hook;
//   both: a flags byte (bit 0: a clone whose original the caller keeps;
//     bit 1: owned by a socket; bit 2: some bytes in page fragments; bit 3,
//     hook only: the link-layer position given, not 14 bytes in front),
//     the headroom and tailroom (a byte each), the length (u16, up to
//     kMaxLen), then the paged bytes (u16, when bit 2) and how far in
//     front of the data the position lies (a byte, when bit 3; a position
//     outside the headroom is refused by the stand-in), then the frame's
//     bytes;
//   kind % 3 == 2: the result the handler gives from now (a signed byte).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fuzz.h"
#include "uk_net_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kDev = "wirelet";
constexpr const char* kStub = "/proc/dualstack_stub";
constexpr size_t kEthHlen = 14;
constexpr size_t kMaxLen = 4096;
constexpr size_t kStubBytes = 2048;  // what the stub keeps of a frame
constexpr uint16_t kIPv4 = 0x0800, kIPv6 = 0x86DD;

struct Bench {
  Bench() {
    kfuzz::load("dualstack_stub");
    kfuzz::load("wirelet");
    if (uk_netdev_up(kDev, UK_NET_INIT)) kfuzz::fail("wirelet cannot be brought up");
    uk_log_clear();
  }
};

void bench() { static Bench b; }

uk_netdev_counters stats() {
  uk_netdev_counters s{};
  if (uk_netdev_stats(kDev, UK_NET_INIT, &s)) kfuzz::fail("no counters of %s", kDev);
  return s;
}

void stub_command(const std::string& cmd) {
  if (uk_write_file(kStub, cmd.c_str()) != static_cast<long>(cmd.size()))
    kfuzz::fail("the stub refused '%s'", cmd.c_str());
}

// The stub's record: "key value" lines.
std::string stub_field(const std::string& text, const std::string& key) {
  size_t at = text.rfind(key + " ", 0) == 0 ? 0 : text.find("\n" + key + " ");
  if (at == std::string::npos) kfuzz::fail("the stub shows no %s", key.c_str());
  if (at) ++at;
  at += key.size() + 1;
  return text.substr(at, text.find('\n', at) - at);
}

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

struct Frame {
  uk_frame_opts opts{};
  bool at = false;  // the link-layer position given
  long mac = 0;
  Bytes bytes;
};

Frame read_frame(kfuzz::Reader& in, bool hook) {
  Frame f;
  const uint8_t flags = in.u8();
  f.opts.keep_original = flags & 1;
  f.opts.with_owner = (flags >> 1) & 1;
  f.opts.headroom = in.u8();
  f.opts.tailroom = in.u8();
  const size_t len = in.u16() % (kMaxLen + 1);
  if (flags & 4) f.opts.paged = in.u16() % (len + 1);
  if (hook && (flags & 8)) {
    f.at = true;
    f.mac = -static_cast<long>(in.u8());
  }
  f.bytes = in.bytes(len);
  f.bytes.resize(len);  // zeros past the input's end
  if (f.opts.paged > len) f.opts.paged = len;
  return f;
}

int scripted = 0;

void sent_frame(kfuzz::Reader& in) {
  const Frame f = read_frame(in, false);
  const size_t len = f.bytes.size();
  const uk_netdev_counters before = stats();
  const unsigned long released = uk_net_owner_releases();
  stub_command("reset");
  uk_net_capture_clear();
  const long ret = uk_netdev_xmit(kDev, UK_NET_INIT, f.bytes.data(), len, &f.opts);
  const uk_netdev_counters after = stats();
  if (ret != 0) kfuzz::fail("transmit of %zu bytes gave %ld", len, ret);
  if (uk_net_owner_releases() != released + (f.opts.with_owner ? 1 : 0))
    kfuzz::fail("the frame's socket was released %lu times",
                uk_net_owner_releases() - released);
  if (uk_net_capture_count()) kfuzz::fail("a sent frame reached the stack");

  char text[2 * kStubBytes + 256];
  if (uk_read_file(kStub, text, sizeof text) < 0) kfuzz::fail("the stub cannot be read");
  const std::string rec = text;
  const bool runt = len < kEthHlen;
  const std::string calls = stub_field(rec, "calls");
  if (calls != (runt ? "0" : "1"))
    kfuzz::fail("a %zu-byte frame made %s calls of the handler", len, calls.c_str());
  const bool ok = !runt && scripted == 0;
  const unsigned long long body = runt ? 0 : len - kEthHlen;
  if (after.tx_packets - before.tx_packets != (ok ? 1u : 0u) ||
      after.tx_bytes - before.tx_bytes != (ok ? body : 0) ||
      after.tx_errors - before.tx_errors != (ok ? 0u : 1u))
    kfuzz::fail("a %zu-byte frame, handler result %d: tx_packets +%llu, tx_bytes +%llu, "
                "tx_errors +%llu", len, scripted, after.tx_packets - before.tx_packets,
                after.tx_bytes - before.tx_bytes, after.tx_errors - before.tx_errors);
  if (after.rx_packets != before.rx_packets || after.rx_bytes != before.rx_bytes ||
      after.rx_dropped != before.rx_dropped)
    kfuzz::fail("a sent frame moved a receive counter");
  if (!runt) {
    if (stub_field(rec, "proto") != "17") kfuzz::fail("the handler got another protocol");
    if (stub_field(rec, "len") != std::to_string(body))
      kfuzz::fail("the handler got %s bytes of %llu", stub_field(rec, "len").c_str(), body);
    if (stub_field(rec, "dev") != kDev) kfuzz::fail("the handler got another device");
    if (stub_field(rec, "orphaned") != "1") kfuzz::fail("the frame still had its socket");
    const size_t shown = body < kStubBytes ? body : kStubBytes;
    if (stub_field(rec, "data") != hex(f.bytes.data() + kEthHlen, shown))
      kfuzz::fail("the handler got other bytes than those behind the Ethernet header");
  }
  if (f.opts.keep_original) {
    Bytes kept(len);
    if (uk_net_kept_original(kept.data(), len) != len || kept != f.bytes)
      kfuzz::fail("the original of a sent clone changed");
  }
}

void hooked_packet(kfuzz::Reader& in) {
  const Frame f = read_frame(in, true);
  const size_t len = f.bytes.size();
  const size_t linear = len - f.opts.paged;
  const uk_netdev_counters before = stats();
  const unsigned long released = uk_net_owner_releases();
  uk_net_capture_clear();
  const long ret = f.at ? uk_netdev_hook_rx_at(kDev, UK_NET_INIT, f.bytes.data(), len, &f.opts,
                                               f.mac)
                        : uk_netdev_hook_rx(kDev, UK_NET_INIT, f.bytes.data(), len, &f.opts);
  if (f.at && f.mac < -static_cast<long>(f.opts.headroom)) {
    // Outside the buffer: the platform kernel never hands such a packet.
    if (ret != -22) kfuzz::fail("a position outside the buffer gave %ld", ret);
    return;
  }
  const uk_netdev_counters after = stats();
  if (ret != 0) kfuzz::fail("the hook gave %ld", ret);

  // The header must lie in the linear part, at a set position.
  const bool has_mac = f.at || f.opts.headroom >= kEthHlen;
  const long mac = f.at ? f.mac : -static_cast<long>(kEthHlen);
  const bool delivered = has_mac && mac + static_cast<long>(kEthHlen) <= static_cast<long>(linear);
  if (after.rx_packets - before.rx_packets != (delivered ? 1u : 0u) ||
      after.rx_bytes - before.rx_bytes != (delivered ? len : 0u) ||
      after.rx_dropped - before.rx_dropped != (delivered ? 0u : 1u))
    kfuzz::fail("a %zu-byte packet (%zu linear, position %ld%s): rx_packets +%llu, rx_bytes "
                "+%llu, rx_dropped +%llu", len, linear, mac, has_mac ? "" : " unset",
                after.rx_packets - before.rx_packets, after.rx_bytes - before.rx_bytes,
                after.rx_dropped - before.rx_dropped);
  if (after.tx_packets != before.tx_packets || after.tx_errors != before.tx_errors)
    kfuzz::fail("a hooked packet moved a transmit counter");
  if (uk_net_owner_releases() != released + (f.opts.with_owner ? 1 : 0))
    kfuzz::fail("the packet's socket was released %lu times", uk_net_owner_releases() - released);
  if (uk_net_capture_count() != (delivered ? 1u : 0u))
    kfuzz::fail("%zu frames reached the stack", uk_net_capture_count());
  if (delivered) {
    const uint16_t type = len && f.bytes[0] >> 4 == 6 ? kIPv6 : kIPv4;
    uint8_t header[kEthHlen] = {};
    header[12] = type >> 8;
    header[13] = type & 0xff;
    Bytes want = f.bytes;
    for (long i = 0; i < static_cast<long>(kEthHlen); ++i)
      if (mac + i >= 0 && mac + i < static_cast<long>(len)) want[mac + i] = header[i];
    uk_capture cap{};
    Bytes got(len);
    if (uk_net_capture_get(0, &cap, got.data(), got.size()) != static_cast<long>(len))
      kfuzz::fail("the stack got another length than %zu", len);
    if (cap.kind != UK_CAPTURE_NETIF_RX || !cap.bh_disabled)
      kfuzz::fail("the packet did not enter through netif_rx with bottom halves off");
    if (cap.protocol != type || cap.pkt_type != 0 || std::string(cap.dev) != kDev)
      kfuzz::fail("protocol %#x, packet type %u, device %s", cap.protocol, cap.pkt_type, cap.dev);
    if (!cap.mac_set || cap.mac_offset != mac || std::memcmp(cap.mac, header, kEthHlen))
      kfuzz::fail("the Ethernet header at %ld is not the zero header of type %#x",
                  cap.mac_offset, type);
    if (got != want) kfuzz::fail("the packet's own bytes changed");
  }
  if (f.opts.keep_original) {
    Bytes kept(len);
    if (uk_net_kept_original(kept.data(), len) != len || kept != f.bytes)
      kfuzz::fail("the original of a hooked clone changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bench();
  scripted = 0;
  stub_command("result 0");
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    switch (in.u8() % 3) {
      case 0:
        sent_frame(in);
        break;
      case 1:
        hooked_packet(in);
        break;
      default:
        scripted = static_cast<int8_t>(in.u8());
        stub_command("result " + std::to_string(scripted));
        break;
    }
  }
  uk_net_capture_clear();
  if (uk_skb_live() != 0) kfuzz::fail("%zu frames still alive after the input", uk_skb_live());
  kfuzz::end_input();
  return 0;
}
