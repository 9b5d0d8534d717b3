// boardctl's ioctls: /dev/cpld with any command word, argument and caller,
// between causes the board raises on the card and local interrupt lines,
// over the simulated CPLD (which reports every access the hardware would
// not take).  The model: the entry checks in their order (type 'z', number
// from 0x6B, CAP_SYS_ADMIN, the argument's range over the command's size
// below the user limit), each refusal of the type and of the number with
// its error line (a handler's or the legacy switch's -ENOTTY has none, so a
// word refused at the entry is told from an unknown one); past them a
// handler answers 0 or a negative errno, and writes the caller's memory
// only inside the command's size (words without direction and size bits
// are not checked there: the virtual FRU status words copy their record all
// the same).
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 3 == 0: an ioctl; a flags byte (bit 0: through the 32-bit
//     entry; bit 1: no CAP_SYS_ADMIN; bits 2-3: the argument is a buffer of
//     the command's size filled from the input, a small value (u16), an
//     unmapped buffer, or an address above user space), the command word
//     (u32), then the value or the buffer's bytes;
//   kind % 3 == 1: the board raises causes (u32) in rp_cardint_status
//     (next byte even) or rp_locint_status (odd; bit 17, which the local
//     handler leaves unmasked, is left alone);
//   kind % 3 == 2: poll of /dev/cpld.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "boardctl_bench.h"

namespace {

using namespace boardctl_fuzz;

constexpr uint64_t kUserLimit = 0x00007ffffffff000ULL;
constexpr size_t kMaxRecord = 4096;
constexpr size_t kUnsizedRoom = 64;
constexpr uint32_t kLocintStatus = 0x24;
constexpr uint32_t kLocalLeftUnmasked = 1u << 17;
constexpr int kErrLevel = 3;  // errors print whatever the driver's log level

// /dev/cpld, opened anew for each input: the context of one input's file
// goes with it.
int g_fd = -1;

int cpld_fd() { return g_fd; }

constexpr uint32_t kIrqStatus = 0x80057AD8;  // consumes the head event, names its kind
// The clear of each event kind (local, chassis, card, DHRA): drops the
// consumed head event of its kind.
constexpr uint32_t kEventClear[] = {0x7ABC, 0x7AC1, 0x7AC6, 0x7ACB};

// The state an input starts from, as after load: no event queued, a fresh
// file, the registers as they stood.  The queue is emptied through the
// driver's own ioctls: the head event is consumed and the clear of its kind
// drops it.
void fresh_state() {
  Bench::get();
  if (g_fd >= 0) uk_close(g_fd);
  g_fd = uk_open("/dev/cpld", UK_O_RDWR);
  if (g_fd < 0) kfuzz::fail("open /dev/cpld: %d", g_fd);
  for (int dropped = 0;; ++dropped) {
    kfuzz::Guarded rec(5);
    if (uk_ioctl(g_fd, kIrqStatus, rec.arg()) != 0) kfuzz::fail("the event kind cannot be read");
    const auto kind = std::find(rec.data(), rec.data() + 4, 1) - rec.data();
    if (kind == 4) break;
    if (dropped > 4096) kfuzz::fail("the event queue does not empty");
    if (uk_ioctl(g_fd, kEventClear[kind], 0) != 0) kfuzz::fail("an event cannot be dropped");
  }
  Bench::get().restore();
  uk_log_clear();
}

bool user_range_ok(uint64_t addr, uint64_t size) {
  return size <= kUserLimit && addr <= kUserLimit - size;
}

void ioctl_request(kfuzz::Reader& in) {
  const uint8_t flags = in.u8();
  const bool compat = flags & 1, cap = !(flags & 2);
  const unsigned arg_kind = (flags >> 2) & 3;
  const uint32_t cmd = in.u32();
  const uint32_t dir = cmd >> 30, size = (cmd >> 16) & 0x3FFF, nr = cmd & 0xFF;

  // A word without a size (the virtual FRU status words) still gets a
  // record: room for one, unchecked.
  kfuzz::Guarded buf(size == 0 ? kUnsizedRoom : size <= kMaxRecord ? size : kMaxRecord);
  uint64_t arg = buf.arg();
  if (arg_kind == 0) {
    const auto bytes = in.bytes(buf.size());
    std::copy(bytes.begin(), bytes.end(), buf.data());
  } else if (arg_kind == 1) {
    arg = in.u16();  // below the lowest address a process can map
  } else if (arg_kind == 2) {
    uk_user_poison(buf.data(), buf.size());
  } else {
    arg = 0xFFFF888000000000ULL | in.u32();
  }

  uk_log_clear();
  uk_set_capabilities(cap ? UK_ALL_CAPABILITIES
                          : UK_ALL_CAPABILITIES & ~(uint64_t{1} << UK_CAP_SYS_ADMIN));
  const long got = compat ? uk_compat_ioctl(cpld_fd(), cmd, arg) : uk_ioctl(cpld_fd(), cmd, arg);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  uk_user_unpoison_all();

  const uint32_t type = (cmd >> 8) & 0xFF;
  const std::string type_line = "invalid ioctl type: type=" + std::to_string(type) +
                                " number=" + std::to_string(nr);
  const std::string number_line = "invalid ioctl number: type=" + std::to_string(type) +
                                  " number=" + std::to_string(nr);
  const size_t type_lines = uk_log_count("invalid ioctl type", -1);
  const size_t number_lines = uk_log_count("invalid ioctl number", -1);
  if (type != 'z') {
    if (type_lines != 1 || number_lines != 0 || uk_log_count(type_line.c_str(), kErrLevel) != 1)
      kfuzz::fail("command %#x: the entry's refusal of type %u is not logged as '%s' alone", cmd,
                  type, type_line.c_str());
  } else if (nr < 0x6B) {
    if (type_lines != 0 || number_lines != 1 ||
        uk_log_count(number_line.c_str(), kErrLevel) != 1)
      kfuzz::fail("command %#x: the entry's refusal of number %#x is not logged as '%s' alone",
                  cmd, nr, number_line.c_str());
  } else if (type_lines || number_lines) {
    kfuzz::fail("command %#x: number %#x passes the entry, yet its type or number is logged as "
                "invalid",
                cmd, nr);
  }

  long refused = 0;
  if (type != 'z' || nr < 0x6B)
    refused = -ENOTTY;
  else if (!cap)
    refused = -EPERM;
  else if ((dir & 3) && !user_range_ok(arg, size))
    refused = -EFAULT;
  if (refused && got != refused)
    kfuzz::fail("command %#x, argument %#llx: %ld, the entry checks say %ld", cmd,
                static_cast<unsigned long long>(arg), got, refused);
  if (got > 0 || got < -4095)
    kfuzz::fail("command %#x answered %ld, neither 0 nor a negative errno", cmd, got);
  if (arg_kind == 0 && size && size <= kMaxRecord && !buf.guard_intact())
    kfuzz::fail("command %#x wrote past its %u-byte record", cmd, size);
}

void raise_causes(kfuzz::Reader& in) {
  const bool local = in.u8() & 1;
  const uint32_t bits = in.u32();
  if (local)
    sim_board_raise(Bench::get().cpld(), kLocintStatus, bits & ~kLocalLeftUnmasked);
  else
    sim_board_raise(Bench::get().cpld(), SIM_CPLD_CARDINT_STATUS, bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_state();
  const int fd = cpld_fd();
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    switch (in.u8() % 3) {
      case 0:
        ioctl_request(in);
        break;
      case 1:
        raise_causes(in);
        break;
      default: {
        const int ev = uk_poll(fd, UK_POLLIN, 0);
        if (ev < 0 || (ev & ~(UK_POLLIN | UK_POLLRDNORM))) kfuzz::fail("poll gave %#x", ev);
        break;
      }
    }
  }
  uk_flush_system_wq();
  kfuzz::end_input();
  return 0;
}
