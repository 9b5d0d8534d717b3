// ferrel's /proc writes and /dev/ferrel ioctls: any text written to the
// three tunnel files and fips_kova, any command word and record (keys,
// chassis numbers, entropy, the sealing mode, the MTU query) from a caller
// with or without CAP_NET_ADMIN and with records that cannot be read, and
// virtual time moving between them.  A model of the control side says what
// each request returns and what it changes; the changes are checked where
// they show: each file's text, fips_kova, the MTU the query returns, the
// outer addresses and next device of a frame sent on ha_net0, the keys,
// chassis and number it is sealed with (slow start included), and the
// result of opening a frame the peer sealed with the current, the previous
// or other keys (grace included).
//
// Input: a header (this RP's chassis byte and the active one's), then
// requests until the input ends, each a kind byte and its fields:
//   kind % 8 == 0: a write to tun_local_ip, tun_remote_ip or tun_next_dev
//     (next byte % 3), a length byte (% 20) and the text;
//   kind % 8 == 1: an ioctl: the command (next byte % 6: mode, keys,
//     chassis, entropy, MTU query, or a u32 word that follows), flags (bit 0:
//     no CAP_NET_ADMIN; bits 1-2: the record, NULL or an unmapped record;
//     bit 3: K1 unmapped; bit 4: K2 unmapped; bit 5: the entropy
//     unmapped), then the command's fields: mode and ready bytes; two key
//     lengths (a byte each: 0 stands for 16, else the byte as a signed
//     number) and 32 key bytes; two chassis bytes; an entropy length (i16)
//     and its bytes;
//   kind % 8 == 2: a frame sent on ha_net0: its type (u16), a length byte
//     and the bytes;
//   kind % 8 == 3: virtual time moves on by a u16 of jiffies;
//   kind % 8 == 4: `ip link set ha_net0 mtu` with a u16;
//   kind % 8 == 5: fips_kova read, then written to;
//   kind % 8 == 6: /dev/ferrel read and written to;
//   kind % 8 == 7: a frame the peer sealed: keys (next byte % 3: current,
//     previous, other), chassis (% 18), number (u32), a length byte and the
//     plain bytes.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "ferrel_bench.h"

namespace {

using namespace ferrel_fuzz;

constexpr unsigned kTableCmds[] = {FERREL_IOCTL_KOVA_MODE, FERREL_IOCTL_KOVA_KEYS,
                                   FERREL_IOCTL_SYSTEM_INFO, FERREL_IOCTL_KOVA_ENTROPY,
                                   FERREL_IOCTL_MTU_INFO};
constexpr const char* kFiles[] = {"tun_local_ip", "tun_remote_ip", "tun_next_dev"};
constexpr const char* kLabels[] = {"Tun Local IP", "Tun Remote IP", "Tun Next Device"};
constexpr unsigned kTunMtu = 1476;

unsigned long jiffies_of_ms(unsigned long ms) { return (ms * uk_hz() + 999) / 1000; }

// The control side as the model keeps it.
struct Model {
  KeyState keys;
  unsigned long slow_start_ends = 0, grace_ends = 0;
  uint8_t my = 0, active = 0, mode = 0, ready = 0;
  unsigned mtu = kTunMtu;
  uint32_t tx_seq = 1;
  std::string text[3];
  std::optional<uint32_t> addr[2];
  const char* next_dev = "eth0";
  Windows windows;

  void advance(unsigned long n) {
    const unsigned long until = uk_jiffies() + n;
    uk_advance_jiffies(n);
    if (keys.slow_start && slow_start_ends <= until) {
      keys.slow_start = false;
      keys.grace = true;
      grace_ends = slow_start_ends + jiffies_of_ms(14000);
    }
    if (keys.grace && grace_ends <= until) keys.grace = false;
  }

  void installed(const Keys& k) {
    const unsigned long now = uk_jiffies();
    const bool ready_before = keys.cur.has_value();
    keys.prev = keys.cur;
    keys.cur = k;
    if (!ready_before) return;
    if (my == active) {
      keys.slow_start = true;
      slow_start_ends = now + jiffies_of_ms(1000);
    } else {
      keys.grace = true;
      grace_ends = now + jiffies_of_ms(14000);
    }
  }

  const Keys* sealing_keys() const {
    if (!keys.cur) return nullptr;
    return keys.slow_start ? &*keys.prev : &*keys.cur;
  }
};

Model& model() {
  static Model m;
  return m;
}

// "%d.%d.%d.%d" where each number is plainly written: the address it gives.
std::optional<uint32_t> plain_address(const std::string& t) {
  uint8_t bytes[4];
  size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    const bool neg = i < t.size() && t[i] == '-';
    i += neg;
    const size_t start = i;
    long v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i++] - '0');
    if (i == start || i - start > 9) return std::nullopt;
    bytes[k] = static_cast<uint8_t>(neg ? -v : v);
    if (k < 3 && (i >= t.size() || t[i++] != '.')) return std::nullopt;
  }
  uint32_t a;
  std::memcpy(&a, bytes, 4);
  return a;
}

void proc_write(kfuzz::Reader& in) {
  Model& m = model();
  const unsigned which = in.u8() % 3;
  const Bytes text = in.bytes(in.u8() % 20);
  const long got = Bench::write_proc(kFiles[which], text);
  const std::string shown(text.begin(), std::find(text.begin(), text.end(), 0));
  if (text.size() > 15) {
    if (got != -EFAULT)
      kfuzz::fail("a write of %zu bytes to %s gave %ld", text.size(), kFiles[which], got);
  } else {
    m.text[which] = shown;
    if (which == 2) {
      const char* dev = nullptr;
      for (const char* d : kNextDevs)
        if (shown == d) dev = d;
      if (got != (dev ? static_cast<long>(text.size()) : -EFAULT))
        kfuzz::fail("naming \"%s\" the next device gave %ld", shown.c_str(), got);
      if (dev) m.next_dev = dev;
    } else if (const auto a = plain_address(shown)) {
      if (got != static_cast<long>(text.size()))
        kfuzz::fail("the address \"%s\" gave %ld", shown.c_str(), got);
      m.addr[which] = a;
    } else if (got == static_cast<long>(text.size())) {
      m.addr[which].reset();  // taken, with an address the model does not know
    } else if (got != -EFAULT) {
      kfuzz::fail("the text \"%s\" gave %ld", shown.c_str(), got);
    }
  }
  const std::string want = std::string(kLabels[which]) + ": " + m.text[which] + " \n";
  const std::string now = Bench::read_proc(kFiles[which]);
  if (now != want)
    kfuzz::fail("%s shows \"%s\", the model \"%s\"", kFiles[which], now.c_str(), want.c_str());
}

struct KeysRecord {
  ferrel_kova_keys rec{};
  Keys keys;
};

void ioctl_request(kfuzz::Reader& in) {
  Model& m = model();
  Bench& b = Bench::get();
  const unsigned which = in.u8() % 6;
  const unsigned cmd = which < 5 ? kTableCmds[which] : in.u32();
  const uint8_t flags = in.u8();
  const bool cap = !(flags & 1);
  const unsigned arg_kind = ((flags >> 1) & 3) % 3;

  union {
    ferrel_kova_mode mode;
    ferrel_kova_keys keys;
    ferrel_system_info_rec system;
    ferrel_kova_entropy entropy;
  } rec{};
  Keys keys;
  kfuzz::Guarded entropy(1024);
  bool handler_copies_ok = true;
  if (cmd == FERREL_IOCTL_KOVA_MODE) {
    rec.mode.mode = in.u8();
    rec.mode.ready = in.u8();
  } else if (cmd == FERREL_IOCTL_KOVA_KEYS) {
    const auto len = [&] {
      const auto v = static_cast<int8_t>(in.u8());
      return v ? int32_t{v} : 16;
    };
    rec.keys.k1_len = len();
    rec.keys.k2_len = len();
    const Bytes kb = in.bytes(32);
    for (size_t i = 0; i < kb.size(); ++i) (i < 16 ? keys.k1[i] : keys.k2[i - 16]) = kb[i];
    rec.keys.k1 = reinterpret_cast<uintptr_t>(keys.k1.data());
    rec.keys.k2 = reinterpret_cast<uintptr_t>(keys.k2.data());
    if (flags & 8) uk_user_poison(keys.k1.data(), keys.k1.size());
    if (flags & 0x10) uk_user_poison(keys.k2.data(), keys.k2.size());
    handler_copies_ok = !(flags & 0x18);
  } else if (cmd == FERREL_IOCTL_SYSTEM_INFO) {
    rec.system.my_chassis = in.u8();
    rec.system.active_chassis = in.u8();
  } else if (cmd == FERREL_IOCTL_KOVA_ENTROPY) {
    rec.entropy.len = static_cast<int16_t>(in.u16());
    if (rec.entropy.len > 0) {
      const Bytes e = in.bytes(static_cast<size_t>(std::min<int32_t>(rec.entropy.len, 1024)));
      std::copy(e.begin(), e.end(), entropy.data());
    }
    rec.entropy.addr = entropy.arg();
    if (flags & 0x20) uk_user_poison(entropy.data(), entropy.size());
    handler_copies_ok = !(flags & 0x20) || rec.entropy.len <= 0;
  }
  unsigned long arg = reinterpret_cast<unsigned long>(&rec);
  if (arg_kind == 1) arg = 0;
  if (arg_kind == 2) uk_user_poison(&rec, sizeof rec);

  uk_set_capabilities(cap ? UK_ALL_CAPABILITIES
                          : UK_ALL_CAPABILITIES & ~(uint64_t{1} << UK_CAP_NET_ADMIN));
  const long got = b.ioctl(cmd, arg);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  uk_user_unpoison_all();

  long want = 0;
  const bool in_table =
      std::find(std::begin(kTableCmds), std::end(kTableCmds), cmd) != std::end(kTableCmds);
  const bool has_record = ((cmd >> 16) & 0x3FFF) != 0;
  if (((cmd >> 8) & 0xFF) != FERREL_IOC_MAGIC) {
    want = -ENOTTY;
  } else if (!in_table) {
    want = 0;
  } else if (has_record && !cap) {
    want = -EPERM;
  } else if (has_record && arg_kind != 0) {
    want = -EFAULT;
  } else if (cmd == FERREL_IOCTL_KOVA_MODE) {
    if (rec.mode.mode == 1 && m.mode == 0) {
      const unsigned min_mtu = Bench::info(kDev).min_mtu;
      if (m.mtu >= 80 + 60 && m.mtu - 80 >= min_mtu) m.mtu -= 80;
    }
    m.mode = rec.mode.mode;
    m.ready = rec.mode.ready;
  } else if (cmd == FERREL_IOCTL_KOVA_KEYS) {
    if (rec.keys.k1_len != 16 || rec.keys.k2_len != 16 || !handler_copies_ok)
      want = -EFAULT;
    else
      m.installed(keys);
  } else if (cmd == FERREL_IOCTL_SYSTEM_INFO) {
    m.my = rec.system.my_chassis;
    m.active = rec.system.active_chassis;
  } else if (cmd == FERREL_IOCTL_KOVA_ENTROPY) {
    if (rec.entropy.len > 1024 || rec.entropy.len < 0 || !handler_copies_ok) want = -EFAULT;
  } else {
    want = m.mtu;
  }
  if (got != want) kfuzz::fail("command %#x gave %ld, the model says %ld", cmd, got, want);
  if (Bench::info(kDev).mtu != m.mtu)
    kfuzz::fail("ha_net0's MTU is %u, the model's %u", Bench::info(kDev).mtu, m.mtu);
}

void probe_frame(kfuzz::Reader& in) {
  Model& m = model();
  TxFrame f;
  f.type = in.u16();
  f.payload = in.bytes(in.u8());
  TxModel t;
  t.sealing = m.mode != 0;
  t.seal_keys = m.sealing_keys();
  t.chassis = m.my;
  t.tx_seq = &m.tx_seq;
  t.next_dev = m.next_dev;
  t.saddr = &m.addr[0];
  t.daddr = &m.addr[1];
  transmit(f, t);
}

void peer_frame(kfuzz::Reader& in) {
  Model& m = model();
  const unsigned which = in.u8() % 3;
  ferrel_ref::SealParams p;
  Keys other;
  other.k1.fill(0xEE);
  other.k2.fill(0x77);
  p.keys = which == 0 && m.keys.cur    ? *m.keys.cur
           : which == 1 && m.keys.prev ? *m.keys.prev
                                       : other;
  p.chassis = in.u8() % kChassis;
  p.seq = in.u32();
  const Bytes plain = in.bytes(in.u8());
  if (!m.addr[1]) return;  // the peer's address is not known
  RxModel r{m.mode != 0, &m.keys, &m.windows, *m.addr[1]};
  receive(*m.addr[1], ferrel_packets::gre_header(0x0800, ferrel_ref::seal(plain, p)), false, r);
}

void fips_kova() {
  const Model& m = model();
  const std::string want = std::string("fips_mode: ") + (m.mode ? "TRUE" : "FALSE") +
                           " ready: " + (m.ready ? "TRUE" : "FALSE") + "\n";
  const std::string shown = Bench::read_proc("fips_kova");
  if (shown != want)
    kfuzz::fail("fips_kova shows \"%s\", the model \"%s\"", shown.c_str(), want.c_str());
  const long got = Bench::write_proc("fips_kova", {'1'});
  if (got != -EROFS) kfuzz::fail("a write to fips_kova gave %ld", got);
}

void node_read_write() {
  char buf[8] = "abc";
  if (uk_read(Bench::get().fd(), buf, sizeof buf) != 0 || uk_write(Bench::get().fd(), buf, 3) != 0)
    kfuzz::fail("/dev/ferrel moved bytes");
}

void netdev_mtu(kfuzz::Reader& in) {
  Model& m = model();
  const unsigned v = in.u16();
  const uk_netdev_info d = Bench::info(kDev);
  const long got = uk_netdev_set_mtu(kDev, UK_NET_INIT, v);
  const bool ok = v == m.mtu || (v >= d.min_mtu && (!d.max_mtu || v <= d.max_mtu));
  if (got != (ok ? 0 : -EINVAL)) kfuzz::fail("setting the MTU to %u gave %ld", v, got);
  if (ok) m.mtu = v;
}

// Each input starts from the same control state, but for the keys and the
// transmit number, which nothing but a reload puts back.
void start_input(kfuzz::Reader& in) {
  Model& m = model();
  Bench& b = Bench::get();
  m.advance(jiffies_of_ms(16000));
  if (b.set_mode(0) != 0 || uk_netdev_set_mtu(kDev, UK_NET_INIT, kTunMtu) != 0)
    kfuzz::fail("the mode or the MTU cannot be put back");
  m.mode = m.ready = 0;
  m.mtu = kTunMtu;
  for (size_t i = 0; i < kStartTexts.size(); ++i) {
    const char* text = kStartTexts[i].second;
    if (Bench::write_proc(kFiles[i], Bytes(text, text + std::strlen(text))) !=
        static_cast<long>(std::strlen(text)))
      kfuzz::fail("%s cannot be put back", kFiles[i]);
    m.text[i] = text;
  }
  m.addr[0] = kLocal;
  m.addr[1] = kRemote;
  m.next_dev = "eth0";
  m.my = in.u8();
  m.active = in.u8();
  if (b.set_chassis(m.my, m.active) != 0) kfuzz::fail("the chassis numbers were refused");
  for (unsigned ch = 0; ch < kChassis; ++ch) {
    b.set_window(ch, 0);
    m.windows[ch] = Window{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::Reader in(data, size);
  start_input(in);
  while (!in.done()) {
    switch (in.u8() % 8) {
      case 0:
        proc_write(in);
        break;
      case 1:
        ioctl_request(in);
        break;
      case 2:
        probe_frame(in);
        break;
      case 3:
        model().advance(in.u16());
        break;
      case 4:
        netdev_mtu(in);
        break;
      case 5:
        fips_kova();
        break;
      case 6:
        node_read_write();
        break;
      default:
        peer_frame(in);
        break;
    }
  }
  uk_net_capture_clear();
  if (uk_skb_live() != 0) kfuzz::fail("%zu packets still alive after the input", uk_skb_live());
  kfuzz::end_input();
  return 0;
}
