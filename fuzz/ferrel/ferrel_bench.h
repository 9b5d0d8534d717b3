// ferrel under the fuzzer: the tunnel set up once in the kernel stand-in
// (ferrel_hooked, whose hooks put a chassis's receive window back at the
// start of an input), and the models the targets check it against: the
// receive window, opening a sealed payload with OpenSSL (the independent
// reference of ferrel's tests), and what a frame sent on ha_net0 must
// leave as.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ferrel_packets.h"
#include "ferrel_ref.h"
#include "ferrel_uapi.h"
#include "kernel_fuzz.h"
#include "uk_net_harness.h"

namespace ferrel_fuzz {

using ferrel_ref::Bytes;
using ferrel_ref::Keys;

inline constexpr const char* kDev = "ha_net0";
inline constexpr size_t kChassis = 18;
inline constexpr size_t kEthHlen = 14;
inline constexpr uint16_t kIpv6 = 0x86DD;
inline const uint32_t kLocal = inet_addr("192.0.2.1");
inline const uint32_t kRemote = inet_addr("192.0.2.2");
// Next devices the tunnel may be pointed at; each has its own route.
inline constexpr std::array<const char*, 3> kNextDevs = {"eth0", "eth1", "ha_net0"};

// The three tunnel files and the text each is given at the start.
inline constexpr std::array<std::pair<const char*, const char*>, 3> kStartTexts = {
    {{"tun_local_ip", "192.0.2.1"}, {"tun_remote_ip", "192.0.2.2"}, {"tun_next_dev", "eth0"}}};

class Bench {
 public:
  static Bench& get() {
    static Bench b;
    return b;
  }

  int fd() const { return fd_; }
  long ioctl(unsigned int cmd, unsigned long arg) const { return uk_ioctl(fd_, cmd, arg); }
  long set_mode(uint8_t mode) const {
    const ferrel_kova_mode rec{mode, 0};
    return ioctl(FERREL_IOCTL_KOVA_MODE, reinterpret_cast<unsigned long>(&rec));
  }
  long set_chassis(uint8_t my, uint8_t active) const {
    const ferrel_system_info_rec rec{my, active};
    return ioctl(FERREL_IOCTL_SYSTEM_INFO, reinterpret_cast<unsigned long>(&rec));
  }
  long install(const Keys& k) const {
    ferrel_kova_keys rec{};
    rec.k1 = reinterpret_cast<uintptr_t>(k.k1.data());
    rec.k1_len = 16;
    rec.k2 = reinterpret_cast<uintptr_t>(k.k2.data());
    rec.k2_len = 16;
    return ioctl(FERREL_IOCTL_KOVA_KEYS, reinterpret_cast<unsigned long>(&rec));
  }
  // Puts chassis ch's window at l with nothing recorded (the hooked build).
  void set_window(unsigned ch, uint32_t l) const {
    if (set_window_(ch, l) != 0) kfuzz::fail("the window hook refused chassis %u", ch);
  }
  void set_debug(bool on) const { set_debug_(on ? 1 : 0); }

  static long write_proc(const std::string& file, const Bytes& text) {
    const int fd = uk_open(("/proc/ferrel/" + file).c_str(), UK_O_WRONLY);
    if (fd < 0) return fd;
    const long n = uk_write(fd, text.data(), text.size());
    uk_close(fd);
    return n;
  }
  static std::string read_proc(const std::string& file) {
    char buf[256];
    const long n = uk_read_file(("/proc/ferrel/" + file).c_str(), buf, sizeof buf);
    if (n < 0) kfuzz::fail("reading /proc/ferrel/%s: %ld", file.c_str(), n);
    return std::string(buf, static_cast<size_t>(n));
  }
  static uk_netdev_counters stats() {
    uk_netdev_counters s{};
    if (uk_netdev_stats(kDev, UK_NET_INIT, &s)) kfuzz::fail("no counters of %s", kDev);
    return s;
  }
  static uk_netdev_info info(const char* name) {
    uk_netdev_info d{};
    if (uk_netdev_get(name, UK_NET_INIT, &d)) kfuzz::fail("no device %s", name);
    return d;
  }

 private:
  Bench() {
    for (const char* dev : {"eth0", "eth1"})
      if (uk_netdev_add_plain(dev, UK_NET_INIT)) kfuzz::fail("cannot add %s", dev);
    kfuzz::load("ferrel_hooked");
    set_window_ = reinterpret_cast<int (*)(unsigned, uint32_t)>(
        uk_module_symbol("ferrel_hooked", "ferrel_test_set_window"));
    set_debug_ =
        reinterpret_cast<void (*)(int)>(uk_module_symbol("ferrel_hooked", "ferrel_test_set_debug"));
    if (!set_window_ || !set_debug_) kfuzz::fail("the hooks of ferrel_hooked are missing");
    for (const char* dev : kNextDevs)
      uk_net_route_add(UK_NET_INIT, info(dev).ifindex, 0, 0, dev, 0);
    // The tunnel from 192.0.2.1 to 192.0.2.2 out of eth0.
    for (const auto& [file, text] : kStartTexts)
      if (write_proc(file, Bytes(text, text + std::strlen(text))) !=
          static_cast<long>(std::strlen(text)))
        kfuzz::fail("%s cannot be written", file);
    if (uk_netdev_up(kDev, UK_NET_INIT)) kfuzz::fail("%s does not come up", kDev);
    fd_ = uk_open("/dev/ferrel", UK_O_RDWR);
    if (fd_ < 0) kfuzz::fail("open /dev/ferrel: %d", fd_);
    uk_log_clear();
  }

  int fd_ = -1;
  int (*set_window_)(unsigned, uint32_t) = nullptr;
  void (*set_debug_)(int) = nullptr;
};

// The receive window of one sending chassis: l, the numbers accepted
// within 1024 behind it and whether a frame was accepted since load.
// check() applies the rule to s: true to accept.
struct Window {
  uint32_t last = 0;
  std::set<uint32_t> seen;
  bool anchored = false;

  bool check(uint32_t s) {
    const bool ok = rule(s);
    anchored = anchored || ok;
    return ok;
  }

 private:
  bool rule(uint32_t s) {
    const uint64_t l = last;
    if (s > l + 1024) {
      if (!anchored) {
        seen = {s};
        last = s;
      }
    } else if (s > l) {
      seen.insert(s);
      last = s;
      seen.erase(seen.begin(), seen.lower_bound(s >= 1024 ? s - 1024 : 0));
    } else if (s == 1) {
      seen.clear();
      last = 1;
    } else if (uint64_t{s} + 1024 < l || seen.count(s)) {
      return false;
    } else {
      seen.insert(s);
    }
    return true;
  }
};
using Windows = std::array<Window, kChassis>;

// The key sets a receiver holds and whether it still takes the previous one.
struct KeyState {
  std::optional<Keys> cur, prev;
  bool grace = false, slow_start = false;
  bool takes_prev() const { return grace || slow_start; }
};

// Opening a sealed payload of L bytes as the receiver must: the code of the
// refusal (0 when opened) and the plain bytes.
struct Opened {
  int code = 0;
  Bytes plain;
};

inline uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline bool hmac_matches(const Keys& k, const Bytes& b) {
  const size_t l = b.size();
  const auto mac = ferrel_ref::hmac_sha256(k.k2, std::span<const uint8_t>(b.data(), l - 32));
  return std::equal(mac.begin(), mac.end(), b.end() - 32);
}

inline Opened open_sealed(const Bytes& b, const KeyState& keys, Windows& windows) {
  const size_t l = b.size();
  if (!keys.cur) return {8, {}};
  if (l < ferrel_ref::kMinSealed) return {10, {}};
  if (!std::equal(ferrel_ref::kMarker.begin(), ferrel_ref::kMarker.end(), b.end() - 36))
    return {10, {}};
  const Keys* k = &*keys.cur;
  if (!hmac_matches(*k, b)) {
    if (!keys.takes_prev()) return {5, {}};
    if (!keys.prev) return {7, {}};
    if (!hmac_matches(*keys.prev, b)) return {6, {}};
    k = &*keys.prev;
  }
  const uint8_t* t = b.data() + l - 44;
  if (t[0] >= kChassis) return {10, {}};
  if (t[1] || t[2] || t[3] != 16) return {10, {}};
  if (!windows[t[0]].check(be32(t + 4))) return {9, {}};
  const size_t c = (l - 60) & ~size_t{15};
  std::array<uint8_t, 16> iv;
  std::copy(b.end() - 60, b.end() - 44, iv.begin());
  const Bytes dec = ferrel_ref::aes128_cbc(k->k1, iv, std::span<const uint8_t>(b.data(), c), false);
  const size_t p = dec[c - 2];
  if (p > c - 4) return {10, {}};
  return {0, Bytes(dec.begin(), dec.begin() + static_cast<std::ptrdiff_t>(c - 4 - p))};
}

// What a GRE packet arriving from the wire must do: the tunnel's counters,
// the one packet delivered on ha_net0 (its protocol and bytes) or the
// refusal, with the code of the sealing's refusal in the log.
struct RxModel {
  bool sealing = false;
  const KeyState* keys = nullptr;
  Windows* windows = nullptr;
  uint32_t remote = kRemote;  // tun_remote_ip
};

inline void receive(uint32_t src, const Bytes& gre, bool clone, const RxModel& m) {
  const Bytes pkt = ferrel_packets::ipv4(src, kLocal, 47, gre);
  uk_net_capture_clear();
  uk_log_clear();
  const uk_netdev_counters before = Bench::stats();
  const long ret = uk_net_deliver_ip(UK_NET_INIT, pkt.data(), pkt.size(), clone ? 1 : 0);
  const uk_netdev_counters after = Bench::stats();

  Bytes want;
  bool deliver = false, drop = true;
  const char* line = nullptr;
  std::string refusal;
  if (src != m.remote) {
  } else if (gre.size() < 4) {
    line = "FERREL: cannot pull GRE header from skb buffer";
  } else if (const uint16_t proto = static_cast<uint16_t>(gre[2] << 8 | gre[3]); proto == kIpv6) {
    drop = false;
  } else {
    want.assign(gre.begin() + 4, gre.end());
    int code = 0;
    if (m.sealing) {
      Opened o = open_sealed(want, *m.keys, *m.windows);
      code = o.code;
      want = std::move(o.plain);
      if (code)
        refusal = "FERREL: decrypt failed " + std::to_string(code) +
                  ", len=" + std::to_string(gre.size() - 4);
    }
    if (!code && !proto) line = "FERREL: Rx failed - next protocol 0";
    deliver = !code && proto;
    drop = !deliver;
  }
  if (after.rx_packets != before.rx_packets + 1 || after.rx_bytes != before.rx_bytes + gre.size())
    kfuzz::fail("a packet of %zu bytes counted %llu packets, %llu bytes", gre.size(),
                after.rx_packets - before.rx_packets, after.rx_bytes - before.rx_bytes);
  if (after.rx_dropped != before.rx_dropped + (drop ? 1 : 0))
    kfuzz::fail("a packet of %zu bytes from %#x: %llu dropped, the model says %d", gre.size(), src,
                after.rx_dropped - before.rx_dropped, drop ? 1 : 0);
  if (after.tx_packets != before.tx_packets || after.tx_dropped != before.tx_dropped)
    kfuzz::fail("receiving moved a transmit counter");
  if (ret != (deliver ? 0 : 1)) kfuzz::fail("the handler gave %ld", ret);
  if (line && uk_log_count(line, -1) != 1) kfuzz::fail("no line \"%s\"", line);
  if (!refusal.empty() && uk_log_count(refusal.c_str(), 4) != 1)
    kfuzz::fail("the packet was not refused with \"%s\"", refusal.c_str());

  size_t got = 0;
  for (size_t i = 0; i < uk_net_capture_count(); ++i) {
    uk_capture rec{};
    const long len = uk_net_capture_get(i, &rec, nullptr, 0);
    if (len < 0) continue;
    ++got;
    Bytes bytes(static_cast<size_t>(len));
    uk_net_capture_get(i, &rec, bytes.data(), bytes.size());
    if (!deliver || rec.kind != UK_CAPTURE_NETIF_RECEIVE_SKB || std::string(rec.dev) != kDev ||
        rec.protocol != (gre[2] << 8 | gre[3]) || bytes != want)
      kfuzz::fail("a packet of %zu bytes was handed up other than the model says", gre.size());
  }
  if (got != (deliver ? 1u : 0u)) kfuzz::fail("%zu packets handed up, not %d", got, deliver);
}

// What a frame sent on ha_net0 must leave as.
struct TxModel {
  bool sealing = false;
  const Keys* seal_keys = nullptr;  // nullptr: no keys installed yet
  uint8_t chassis = 0;
  uint32_t* tx_seq = nullptr;  // the next sealed frame's number
  // The outer addresses; one the model does not know is taken from the
  // packet (and given back).
  std::optional<uint32_t>* saddr = nullptr;
  std::optional<uint32_t>* daddr = nullptr;
  const char* next_dev = "eth0";  // nullptr: none set
};

struct TxFrame {
  uint16_t type = 0x0800;
  Bytes payload;             // behind the Ethernet header
  bool short_frame = false;  // only the first bytes of the Ethernet header
  uk_frame_opts opts{};
};

inline void transmit(const TxFrame& f, const TxModel& m) {
  Bytes frame = ferrel_packets::ether(f.type, f.payload);
  if (f.short_frame) frame.resize(frame.size() % kEthHlen);
  uk_frame_opts opts = f.opts;
  opts.paged = std::min(opts.paged, frame.size());
  uk_net_capture_clear();
  uk_log_clear();
  const uk_netdev_counters before = Bench::stats();
  const long ret = uk_netdev_xmit(kDev, UK_NET_INIT, frame.data(), frame.size(), &opts);
  const uk_netdev_counters after = Bench::stats();
  if (ret != 0) kfuzz::fail("transmit gave %ld", ret);
  if (after.rx_packets != before.rx_packets || after.rx_dropped != before.rx_dropped)
    kfuzz::fail("transmit moved a receive counter");

  std::vector<Bytes> out;
  for (size_t i = 0; i < uk_net_capture_count(); ++i) {
    uk_capture rec{};
    const long len = uk_net_capture_get(i, &rec, nullptr, 0);
    if (len < 0 || rec.kind != UK_CAPTURE_IP_LOCAL_OUT) continue;
    Bytes bytes(static_cast<size_t>(len));
    uk_net_capture_get(i, &rec, bytes.data(), bytes.size());
    if (!m.next_dev || std::string(rec.dev) != m.next_dev)
      kfuzz::fail("the frame left through %s", rec.dev);
    out.push_back(std::move(bytes));
  }
  const auto dropped = after.tx_dropped - before.tx_dropped;
  const auto sent = after.tx_packets - before.tx_packets;
  // A frame shorter than its Ethernet header is dropped, an IPv6 frame left
  // alone; any other is sealed (when sealing is on) before it is routed.
  const bool short_frame = frame.size() < kEthHlen;
  const bool sealed = !short_frame && f.type != kIpv6 && m.sealing && m.seal_keys;
  const uint32_t seq = sealed ? (*m.tx_seq)++ : 0;
  if (short_frame || f.type == kIpv6 || (m.sealing && !m.seal_keys) || !m.next_dev) {
    const uint64_t want_drop = (f.type == kIpv6 && !short_frame) ? 0 : 1;
    if (!out.empty() || sent || dropped != want_drop)
      kfuzz::fail("a frame of type %#x (%zu bytes) left %zu packets, %llu dropped", f.type,
                  frame.size(), out.size(), static_cast<unsigned long long>(dropped));
    if (m.sealing && m.seal_keys == nullptr && !short_frame && f.type != kIpv6 &&
        uk_log_count("FERREL: encrypt failed 8,", 4) != 1)
      kfuzz::fail("sealing without keys was not refused with 8");
    return;
  }
  if (out.size() != 1 || sent != 1 || dropped)
    kfuzz::fail("a frame of %zu bytes left %zu packets, %llu counted, %llu dropped", frame.size(),
                out.size(), static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(dropped));
  const Bytes& pkt = out[0];
  if (after.tx_bytes - before.tx_bytes != pkt.size())
    kfuzz::fail("tx_bytes grew by %llu for a packet of %zu",
                static_cast<unsigned long long>(after.tx_bytes - before.tx_bytes), pkt.size());
  if (pkt.size() < 24) kfuzz::fail("an outer packet of %zu bytes", pkt.size());
  const Bytes rest(pkt.begin() + 24, pkt.end());
  uint32_t addr[2];
  std::memcpy(addr, pkt.data() + 12, sizeof addr);
  std::optional<uint32_t>* const known[2] = {m.saddr, m.daddr};
  for (size_t i = 0; i < 2; ++i) {
    if (*known[i])
      addr[i] = **known[i];
    else
      *known[i] = addr[i];
  }
  const Bytes head = ferrel_packets::outer_packet(addr[0], addr[1], f.type, rest);
  if (!std::equal(head.begin(), head.begin() + 24, pkt.begin()))
    kfuzz::fail(
        "the outer headers are not IPv4 (id 0, DF, TTL 255, GRE) and a basic GRE "
        "header of type %#x",
        f.type);
  if (!m.sealing) {
    if (rest != f.payload) kfuzz::fail("the payload did not leave as it was sent");
    return;
  }
  const auto o = ferrel_ref::open(rest, *m.seal_keys);
  if (!o || !o->hmac_ok || o->marker != ferrel_ref::kMarker || o->iv_len != 16 ||
      o->chassis != m.chassis || o->seq != seq || !o->pad_fits || !o->pad_zero ||
      o->end_byte != 0xFD || !o->checksum_ok || o->plain != f.payload ||
      rest.size() != f.payload.size() + ferrel_ref::pad_of(f.payload.size()) + 64)
    kfuzz::fail(
        "a sealed payload of %zu bytes does not open in the reference as sealed "
        "with chassis %u and number %u",
        f.payload.size(), m.chassis, seq);
}

}  // namespace ferrel_fuzz
