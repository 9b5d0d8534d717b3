// tesselbus's requests: /dev/tessel's ioctl with any command word, record,
// caller and buffer, over a simulated window that reports any access
// outside the trust-anchor chip's nine ranges.  A model of the window (the
// translation table, the entry checks in their order) says what each
// request returns and which bytes it moves; the window's bytes and the
// caller's buffer are compared with it after every request.
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 4 == 0, 1: IOCTL_TESSEL_RW through the ioctl (0) or the 32-bit
//     entry (1); a flags byte (bit 0: another command word, u32, follows;
//     bit 1: no CAP_SYS_ADMIN; bits 2-3: the argument is the record, NULL,
//     an address above user space or an unmapped record; bit 4: the data
//     buffer is unmapped; bit 5: only its second half is), op, address and
//     count (u32 each), then for a write the data bytes;
//   kind % 4 == 2: a second open, which must fail with ERESTARTSYS;
//   kind % 4 == 3: close and open again.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "kernel_fuzz.h"
#include "sim_memwin.h"
#include "tessel_chip.h"

namespace {

using namespace tessel_chip;

constexpr uint32_t kWindow = 4096;
constexpr uint32_t kMaxCount = 0x800;
constexpr uint64_t kUserLimit = 0x00007ffffffff000ULL;

// The window offset of the request, if one range holds it all.
std::optional<uint32_t> translate(uint32_t addr, uint32_t count) {
  const uint32_t end = addr + count;
  if (end <= addr) return std::nullopt;
  for (const Region& r : kRegions)
    if (r.chip <= addr && uint64_t{r.chip} + r.size >= end) return addr - r.chip + r.offset;
  return std::nullopt;
}

bool user_range_ok(uint64_t addr, uint64_t size) {
  return size <= kUserLimit && addr <= kUserLimit - size;
}

struct Bench {
  sim_mem_window* win = nullptr;
  std::vector<uint8_t> shadow = std::vector<uint8_t>(kWindow);
  int fd = -1;

  Bench() {
    win = sim_mem_window_create(kBase, kWindow);
    if (!win) kfuzz::fail("the window cannot be made");
    for (const Region& r : kRegions) sim_mem_window_allow(win, r.offset, r.size);
    for (uint32_t i = 0; i < kWindow; ++i) shadow[i] = static_cast<uint8_t>(i * 7 + 3);
    sim_mem_window_fill(win, 0, shadow.data(), kWindow);
    kfuzz::load("tesselbus");
    fd = uk_open("/dev/tessel", UK_O_RDWR);
    if (fd < 0) kfuzz::fail("open: %d", fd);
  }

  std::vector<uint8_t> window() {
    std::vector<uint8_t> bytes(kWindow);
    sim_mem_window_peek(win, 0, bytes.data(), kWindow);
    return bytes;
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// The result the request must give before any byte moves, or nullopt when
// it reaches the transfer.
std::optional<long> refusal(uint32_t cmd, bool cap, uint64_t arg, bool record_readable,
                            const Request& rec) {
  const uint32_t dir = cmd >> 30, size = (cmd >> 16) & 0x3FFF;
  if (((cmd >> 8) & 0xFF) != 'x') return -ENOTTY;
  if (!cap) return -EPERM;
  if ((dir & 2) && !user_range_ok(arg, size)) return -EFAULT;
  if ((dir & 1) && !user_range_ok(arg, size)) return -EFAULT;
  if (!(dir & 1) || cmd != kRw) return -EINVAL;
  if (!record_readable) return -EFAULT;
  if (rec.op > 1) return -EINVAL;
  if (!translate(rec.addr, rec.count)) return -EINVAL;
  return std::nullopt;
}

void request(kfuzz::Reader& in, bool compat) {
  Bench& b = bench();
  const uint8_t flags = in.u8();
  const uint32_t cmd = (flags & 1) ? in.u32() : kRw;
  const bool cap = !(flags & 2);
  const unsigned arg_kind = (flags >> 2) & 3;
  const bool buf_unmapped = flags & 0x10, buf_half = flags & 0x20;
  Request rec{};
  rec.op = in.u32() % 3;
  rec.addr = in.u32();
  rec.count = in.u32();

  const size_t n = rec.count <= kMaxCount ? rec.count : kMaxCount;
  kfuzz::Guarded data(n);
  if (rec.op == 1) {
    const auto bytes = in.bytes(n);
    std::copy(bytes.begin(), bytes.end(), data.data());
  }
  const std::vector<uint8_t> sent(data.data(), data.data() + n);
  rec.buf = data.arg();
  if (buf_unmapped)
    uk_user_poison(data.data() + (buf_half ? n / 2 : 0), n - (buf_half ? n / 2 : 0));
  const bool buf_ok = !buf_unmapped || (buf_half && n - n / 2 == 0);

  Request user = rec;
  uint64_t arg = reinterpret_cast<uint64_t>(&user);
  bool record_readable = true;
  if (arg_kind == 1) {
    arg = 0;
    record_readable = false;
  } else if (arg_kind == 2) {
    arg = 0xFFFF888000000000ULL;
    record_readable = false;
  } else if (arg_kind == 3) {
    uk_user_poison(&user, sizeof user);
    record_readable = false;
  }

  uk_set_capabilities(cap ? UK_ALL_CAPABILITIES
                          : UK_ALL_CAPABILITIES & ~(uint64_t{1} << UK_CAP_SYS_ADMIN));
  const long got = compat ? uk_compat_ioctl(b.fd, cmd, arg) : uk_ioctl(b.fd, cmd, arg);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  uk_user_unpoison_all();

  const std::vector<uint8_t> now = b.window();
  if (!data.guard_intact()) kfuzz::fail("a request wrote past the caller's %zu bytes", n);
  if (const auto refused = refusal(cmd, cap, arg, record_readable, rec)) {
    if (got != *refused)
      kfuzz::fail("command %#x op %u at %#x count %u: %ld, the model says %ld", cmd, rec.op,
                  rec.addr, rec.count, got, *refused);
    if (now != b.shadow) kfuzz::fail("a refused request changed the window");
    return;
  }
  const uint32_t off = *translate(rec.addr, rec.count);
  if (got != (buf_ok ? 0 : -EFAULT))
    kfuzz::fail("%s of %u bytes at %#x (buffer %s): %ld", rec.op ? "write" : "read", rec.count,
                rec.addr, buf_ok ? "mapped" : "unmapped", got);
  for (uint32_t i = 0; i < kWindow; ++i) {
    if (now[i] == b.shadow[i]) continue;
    // A write moves the caller's bytes to the translated position; one
    // whose buffer faults may leave those copied before the fault.
    if (rec.op != 1 || i < off || i >= off + rec.count || now[i] != sent[i - off])
      kfuzz::fail("window byte %#x is %#x, the model says %#x", i, now[i], b.shadow[i]);
  }
  if (rec.op == 1 && buf_ok && std::memcmp(now.data() + off, sent.data(), rec.count) != 0)
    kfuzz::fail("a write of %u bytes at %#x did not land at window offset %#x", rec.count, rec.addr,
                off);
  if (rec.op == 0 && buf_ok && std::memcmp(data.data(), b.shadow.data() + off, rec.count) != 0)
    kfuzz::fail("a read of %u bytes at %#x did not give window offset %#x", rec.count, rec.addr,
                off);
  b.shadow = now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench& b = bench();
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    const uint8_t kind = in.u8() % 4;
    if (kind <= 1) {
      request(in, kind == 1);
    } else if (kind == 2) {
      const int fd = uk_open("/dev/tessel", UK_O_RDWR);
      if (fd != -kERESTARTSYS) kfuzz::fail("a second open gave %d", fd);
    } else {
      if (uk_close(b.fd) != 0) kfuzz::fail("close failed");
      b.fd = uk_open("/dev/tessel", UK_O_RDWR);
      if (b.fd < 0) kfuzz::fail("open after close: %d", b.fd);
    }
  }
  sim_mem_window_clear_record(b.win);
  kfuzz::end_input();
  return 0;
}
