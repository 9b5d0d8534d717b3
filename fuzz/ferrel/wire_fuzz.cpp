// ferrel's packets from the wire: GRE packets of any content delivered to
// the tunnel, payloads sealed by the peer (the independent OpenSSL
// reference) and then spoiled field by field, frames sent on ha_net0 at any
// headroom, and ICMP errors about GRE packets.  Every packet is checked
// against the model: counters, the one packet handed up on ha_net0 and its
// bytes, the refusal code of opening (the receive window of each chassis
// modelled across the input), and every frame sent opens in the reference
// with the right chassis and number.
//
// Input: a header (bit 0 of the first byte: sealing on; bit 1: debug dumps
// on; then this RP's chassis byte and a u32 at which every chassis's window
// starts), then requests until the input ends, each a kind byte and its
// fields:
//   kind % 4 == 0: a GRE packet: flags (bit 0: from another source; bit 1:
//     a packet socket holds it too), a length (u16 % 2048) and its bytes
//     from the GRE header on;
//   kind % 4 == 1: a payload sealed by the peer: flags (bit 0: other keys;
//     bit 1: held by a packet socket too; bit 2: a pad byte follows; bit 3:
//     a wrong class marker; bit 4: a wrong IV length; bit 5: cut or extend
//     by a signed byte that follows; bit 6: flip the byte at a u16 that
//     follows; bit 7: the number is relative to the chassis's window),
//     chassis, number (u32), protocol (u16), a length (u16 % 1500) and the
//     plain bytes, then the optional fields in that order;
//   kind % 4 == 2: a frame sent on ha_net0: its type (u16), flags (bit 0:
//     shorter than an Ethernet header; bit 1: the sender keeps it; bit 2:
//     its last bytes in pages), headroom (% 64), tailroom, a length
//     (u16 % 1600) and the bytes behind the Ethernet header;
//   kind % 4 == 3: an ICMP error quoting a GRE packet: flags (bit 0: the
//     quote partly in pages), a length (u16 % 512) and the GRE bytes.
#include <cstdint>
#include <optional>

#include "ferrel_bench.h"

namespace {

using namespace ferrel_fuzz;

Keys keys_of(uint8_t seed) {
  Keys k;
  for (size_t i = 0; i < 16; ++i) {
    k.k1[i] = static_cast<uint8_t>(seed * 31 + i);
    k.k2[i] = static_cast<uint8_t>(seed * 17 + 0x80 + i);
  }
  return k;
}

struct State {
  KeyState keys;
  Windows windows;
  uint32_t tx_seq = 1;
  uint8_t chassis = 0;
  bool sealing = false;
};

State& state() {
  static State s = [] {
    State st;
    st.keys.cur = keys_of(1);
    if (Bench::get().install(*st.keys.cur) != 0) kfuzz::fail("the keys were not installed");
    return st;
  }();
  return s;
}

RxModel rx_model() {
  State& s = state();
  return {s.sealing, &s.keys, &s.windows};
}

void raw_packet(kfuzz::Reader& in) {
  const uint8_t flags = in.u8();
  const Bytes gre = in.bytes(in.u16() % 2048);
  receive((flags & 1) ? inet_addr("192.0.2.9") : kRemote, gre, flags & 2, rx_model());
}

void sealed_packet(kfuzz::Reader& in) {
  State& s = state();
  const uint8_t flags = in.u8();
  ferrel_ref::SealParams p;
  p.keys = (flags & 1) ? keys_of(2) : *s.keys.cur;
  p.chassis = in.u8();
  uint32_t seq = in.u32();
  if ((flags & 0x80) && p.chassis < kChassis)
    seq = s.windows[p.chassis].last + static_cast<uint32_t>(static_cast<int16_t>(seq));
  p.seq = seq;
  for (size_t i = 0; i < p.iv.size(); ++i) p.iv[i] = static_cast<uint8_t>(seq * 13 + i);
  const uint16_t proto = in.u16();
  const Bytes plain = in.bytes(in.u16() % 1500);
  if (flags & 4) p.pad_byte = in.u8();
  if (flags & 8) p.marker[3] ^= 0x01;
  if (flags & 0x10) p.iv_len = 0x000100 | (in.u8() & 0x0F);
  Bytes sealed = ferrel_ref::seal(plain, p);
  if (flags & 0x20) {
    const auto by = static_cast<int8_t>(in.u8());
    if (by < 0)
      sealed.resize(sealed.size() - std::min<size_t>(sealed.size(), static_cast<size_t>(-by)));
    else
      sealed.insert(sealed.end(), static_cast<size_t>(by), 0x5A);
  }
  if ((flags & 0x40) && !sealed.empty()) {
    const size_t at = in.u16() % sealed.size();
    sealed[at] ^= static_cast<uint8_t>(in.u8() | 1);
  }
  receive(kRemote, ferrel_packets::gre_header(proto, sealed), flags & 2, rx_model());
}

void sent_frame(kfuzz::Reader& in) {
  State& s = state();
  TxFrame f;
  f.type = in.u16();
  const uint8_t flags = in.u8();
  f.short_frame = flags & 1;
  f.opts.keep_original = (flags & 2) ? 1 : 0;
  f.opts.headroom = in.u8() % 64;
  f.opts.tailroom = in.u8();
  f.payload = in.bytes(in.u16() % 1600);
  if (flags & 4) f.opts.paged = f.payload.size() / 2;
  TxModel m;
  m.sealing = s.sealing;
  m.seal_keys = &*s.keys.cur;
  m.chassis = s.chassis;
  m.tx_seq = &s.tx_seq;
  std::optional<uint32_t> saddr = kLocal, daddr = kRemote;
  m.saddr = &saddr;
  m.daddr = &daddr;
  transmit(f, m);
}

void icmp_error(kfuzz::Reader& in) {
  const uint8_t flags = in.u8();
  const Bytes quoted = ferrel_packets::ipv4(kLocal, kRemote, 47, in.bytes(in.u16() % 512));
  const uk_netdev_counters before = Bench::stats();
  const long ret = (flags & 1)
                       ? uk_net_deliver_icmp_error_paged(UK_NET_INIT, quoted.data(), quoted.size(),
                                                         0, (quoted.size() - 20) / 2)
                       : uk_net_deliver_icmp_error(UK_NET_INIT, quoted.data(), quoted.size(), 0);
  const uk_netdev_counters after = Bench::stats();
  if (ret != 0 || after.rx_errors != before.rx_errors + 1)
    kfuzz::fail("an ICMP error gave %ld and counted %llu errors", ret,
                after.rx_errors - before.rx_errors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench& b = Bench::get();
  State& s = state();
  kfuzz::Reader in(data, size);
  const uint8_t mode = in.u8();
  s.sealing = mode & 1;
  s.chassis = in.u8();
  const uint32_t base = in.u32();
  if (b.set_mode(s.sealing ? 2 : 0) || b.set_chassis(s.chassis, s.chassis))
    kfuzz::fail("the mode or the chassis numbers were refused");
  b.set_debug(mode & 2);
  for (unsigned ch = 0; ch < kChassis; ++ch) {
    b.set_window(ch, base);
    s.windows[ch] = Window{base, {}, base != 0};
  }
  while (!in.done()) {
    switch (in.u8() % 4) {
      case 0:
        raw_packet(in);
        break;
      case 1:
        sealed_packet(in);
        break;
      case 2:
        sent_frame(in);
        break;
      default:
        icmp_error(in);
        break;
    }
  }
  uk_net_capture_clear();
  if (uk_skb_live() != 0) kfuzz::fail("%zu packets still alive after the input", uk_skb_live());
  kfuzz::end_input();
  return 0;
}
