// The board window drivers' ioctls: /dev/sfp-morla (cagectl),
// /dev/secure-fpga-morla (guardchip) and /dev/poe-morla (powerfeed), the
// three tables of the one entry, each over its simulated window whose
// registers are read-only (a driver write is a finding).  The model: the
// entry's checks in their order (type 'S', number at most 1,
// CAP_SYS_ADMIN, the read and then the write range over the command's
// size), each refusal with its errno and its log line at the log level the
// input set; then the chip's one command or ENOTTY; powerfeed answers 0 to
// everything.  A command moves exactly its record (the port's status bit,
// the version register), reads its register once, and the caller's memory
// outside what the command may write never changes; a record the caller can
// read but not write takes no result, and the command answers -EFAULT.
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 4 == 0: an ioctl; the driver (a byte, % 3), a flags byte (bit 0:
//     through the 32-bit entry; bit 1: no CAP_SYS_ADMIN; bits 2-4: the
//     argument, see Arg), the command word (u32), then for a buffer or a
//     read-only record the bytes of the record (the command's size) or for
//     the past-the-limit address how far past (a byte);
//   kind % 4 == 1: a register of the driver's window takes a value (the
//     driver, the register's index, u32);
//   kind % 4 == 2: the driver's pelvo_drv_log_level (-1 to 2);
//   kind % 4 == 3: the driver's node closed and opened again.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fuzz.h"
#include "sim_board.h"
#include "uk_user_page.h"

namespace {

constexpr uint64_t kUserLimit = 0x00007ffffffff000ULL;
constexpr uint64_t kPage = 4096;
constexpr size_t kMaxRecord = 4096;
constexpr size_t kUnsizedRoom = 64;
constexpr int kErr = 3, kInfo = 6;

struct Chip {
  const char* module;
  const char* node;
  const char* fn;          // the entry's name in the log
  uint64_t base;
  std::vector<uint32_t> regs;
  uint32_t cmd;            // 0: no command, every ioctl answers 0
  size_t record;
  const char* perm_text;
};

const std::array<Chip, 3> kChips = {{
    {"cagectl", "/dev/sfp-morla", "sfp_ioctl_unlocked", 0xFDFF5000, {0x4}, 0x80025300, 2,
     "sfp ioctl invalid permission"},
    {"guardchip", "/dev/secure-fpga-morla", "secure_fpga_ioctl_unlocked", 0xFDFF9000,
     {0x0, 0x4}, 0x80045301, 4, "secure_fpga ioctl invalid permission"},
    {"powerfeed", "/dev/poe-morla", "poe_ioctl_unlocked", 0xFDFF4000, {0x4}, 0, 0, nullptr},
}};

// Where an ioctl's argument points.
enum Arg {
  kBuffer,      // a record of the command's size from the input, then a guard
  kSmall,       // a small value (u16): below anything a process maps
  kUnmapped,    // a record marked unmapped
  kKernel,      // an address above user space
  kAtLimit,     // a record whose last byte is the last below the user limit
  kPastLimit,   // a range that ends past the user limit by 1 to 16 bytes
  kReadOnly,    // a record from the input in a page the caller can only read
};
constexpr int kArgs = kReadOnly + 1;

struct State {
  std::array<sim_board_window*, 3> win{};
  std::array<int, 3> fd{-1, -1, -1};
  std::array<int, 3> level{};
  // The page below the user limit, when this process can have it.
  uint8_t* top = nullptr;
};

uk_test::ReadOnlyRecord& readonly() {
  static uk_test::ReadOnlyRecord r;
  return r;
}

State& state() {
  static State s = [] {
    State st;
    for (size_t c = 0; c < kChips.size(); ++c) {
      st.win[c] = sim_board_window_create(kChips[c].base, 4096);
      if (!st.win[c]) kfuzz::fail("no window for %s", kChips[c].module);
      for (uint32_t off : kChips[c].regs) sim_board_reg(st.win[c], off, SIM_REG_RO, 0);
      kfuzz::load(kChips[c].module);
    }
    void* p = mmap(reinterpret_cast<void*>(kUserLimit - kPage), kPage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == reinterpret_cast<void*>(kUserLimit - kPage)) st.top = static_cast<uint8_t*>(p);
    else if (p != MAP_FAILED) munmap(p, kPage);
    uk_log_clear();
    return st;
  }();
  return s;
}

void set_level(size_t c, int level) {
  const std::string path =
      std::string("/sys/module/") + kChips[c].module + "/parameters/pelvo_drv_log_level";
  const std::string text = std::to_string(level);
  if (uk_write_file(path.c_str(), text.c_str()) != static_cast<long>(text.size()))
    kfuzz::fail("%s refused log level %d", kChips[c].module, level);
  state().level[c] = level;
}

void open_node(size_t c) {
  State& s = state();
  s.fd[c] = uk_open(kChips[c].node, UK_O_RDWR);
  if (s.fd[c] < 0) kfuzz::fail("open %s: %d", kChips[c].node, s.fd[c]);
}

void close_node(size_t c) {
  State& s = state();
  const int err = uk_close(s.fd[c]);
  if (err) kfuzz::fail("close %s: %d", kChips[c].node, err);
  s.fd[c] = -1;
}

bool user_range_ok(uint64_t addr, uint64_t size) {
  return size <= kUserLimit && addr <= kUserLimit - size;
}

// The log lines one ioctl must leave: (text, level).
using Lines = std::vector<std::pair<std::string, int>>;

void check_log(const Chip& chip, const Lines& want, uint32_t cmd) {
  size_t total = uk_log_count("", -1);
  if (total != want.size() || uk_log_count(chip.fn, -1) != total)
    kfuzz::fail("command %#x on %s logged %zu lines, the model %zu", cmd, chip.module, total,
                want.size());
  for (const auto& [text, level] : want)
    if (uk_log_count(text.c_str(), level) != 1)
      kfuzz::fail("command %#x on %s: no line '%s' at level %d", cmd, chip.module,
                  text.c_str(), level);
}

void ioctl_request(kfuzz::Reader& in) {
  State& s = state();
  const size_t c = in.u8() % kChips.size();
  const Chip& chip = kChips[c];
  const uint8_t flags = in.u8();
  const bool compat = flags & 1, cap = !(flags & 2);
  Arg kind = static_cast<Arg>(((flags >> 2) & 7) % kArgs);
  if (kind == kAtLimit && !s.top) kind = kBuffer;
  const uint32_t cmd = in.u32();
  const uint32_t type = (cmd >> 8) & 0xFF, nr = cmd & 0xFF, size = (cmd >> 16) & 0x3FFF;
  const uint32_t dir = cmd >> 30;

  // The caller's memory: a record and a guard behind it, or the top page.
  const size_t room = size == 0 ? kUnsizedRoom : std::min<size_t>(size, kMaxRecord);
  kfuzz::Guarded buf(room);
  uint64_t arg = buf.arg();
  const uint8_t* rec = buf.data();
  std::vector<uint8_t> top_before;
  switch (kind) {
    case kBuffer: {
      const auto bytes = in.bytes(room);
      std::copy(bytes.begin(), bytes.end(), buf.data());
      break;
    }
    case kSmall:
      arg = in.u16();
      break;
    case kUnmapped:
      uk_user_poison(buf.data(), buf.size());
      break;
    case kKernel:
      arg = 0xFFFF888000000000ULL | in.u32();
      break;
    case kAtLimit: {
      const size_t n = std::min<size_t>(room, kPage);
      std::memset(s.top, kfuzz::Guarded::kFill, kPage);
      const auto bytes = in.bytes(n);
      std::copy(bytes.begin(), bytes.end(), s.top + kPage - n);
      rec = s.top + kPage - n;
      arg = kUserLimit - size;
      top_before.assign(s.top, s.top + kPage);
      break;
    }
    case kPastLimit:
      arg = kUserLimit - size + 1 + in.u8() % 16;
      break;
    case kReadOnly:
      readonly().fill(in.bytes(room));
      rec = readonly().data();
      arg = readonly().arg();
      break;
  }
  const std::vector<uint8_t> before(rec, rec + (kind == kAtLimit ? std::min<size_t>(room, kPage)
                                                                 : room));
  std::vector<unsigned long> reads;
  for (uint32_t off : chip.regs) reads.push_back(sim_board_reads(s.win[c], off));

  uk_log_clear();
  uk_set_capabilities(cap ? UK_ALL_CAPABILITIES
                          : UK_ALL_CAPABILITIES & ~(uint64_t{1} << UK_CAP_SYS_ADMIN));
  const long got = compat ? uk_compat_ioctl(s.fd[c], cmd, arg) : uk_ioctl(s.fd[c], cmd, arg);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  uk_user_unpoison_all();

  // The model.
  const int level = s.level[c];
  Lines lines;
  auto err = [&](const std::string& t) { if (level >= 0) lines.push_back({t, kErr}); };
  auto info = [&](const std::string& t) { if (level >= 1) lines.push_back({t, kInfo}); };
  auto trace = [&](const std::string& t) { if (level >= 2) lines.push_back({t, kInfo}); };
  const std::string tn = "type=" + std::to_string(type) + " number=" + std::to_string(nr);
  long want = 0;
  std::vector<uint8_t> after = before;  // what the record holds afterwards
  std::vector<unsigned long> more(chip.regs.size(), 0);
  const bool writable = kind == kBuffer || kind == kAtLimit;
  const bool readable = writable || kind == kReadOnly;
  if (!chip.cmd) {
    want = 0;
  } else if (type != 'S') {
    err("invalid ioctl type: " + tn);
    want = -ENOTTY;
  } else if (nr > 1) {
    err("invalid ioctl number: " + tn);
    want = -ENOTTY;
  } else if (!cap) {
    info(chip.perm_text);
    want = -EPERM;
  } else if ((dir & 2) && !user_range_ok(arg, size)) {
    err("address not writeable");
    want = -EFAULT;
  } else if ((dir & 1) && !user_range_ok(arg, size)) {
    err("address not readable");
    want = -EFAULT;
  } else if (cmd != chip.cmd) {
    trace("ioctl not implemented: " + tn);
    want = -ENOTTY;
  } else if (c == 0) {
    // The port status: the record is read first, then the register.
    if (!readable) {
      want = -EFAULT;
    } else {
      const uint32_t v = sim_board_peek(s.win[c], 0x4);
      more[0] = 1;
      if (after[0] < 2) after[1] = (v >> (after[0] == 0 ? 1 : 5)) & 1;
      char text[96];
      std::snprintf(text, sizeof text, "IOC_SFP_GET_PORT_STAT: port 0x%x status 0x%x", after[0],
                    after[1]);
      trace(text);
      if (!writable) {
        want = -EFAULT;
        after = before;
      }
    }
  } else {
    // The version: the register is read, then copied out.
    const uint32_t v = sim_board_peek(s.win[c], 0x4);
    more[1] = 1;
    if (writable) std::memcpy(after.data(), &v, 4);
    else want = -EFAULT;
  }
  if (chip.cmd && want) trace("rtn = " + std::to_string(want));

  if (got != want)
    kfuzz::fail("command %#x on %s, argument %#llx (kind %d): %ld, the model says %ld", cmd,
                chip.module, static_cast<unsigned long long>(arg), kind, got, want);
  check_log(chip, lines, cmd);
  for (size_t i = 0; i < chip.regs.size(); ++i)
    if (sim_board_reads(s.win[c], chip.regs[i]) - reads[i] != more[i])
      kfuzz::fail("command %#x on %s read register %#x %lu times, the model %lu", cmd,
                  chip.module, chip.regs[i], sim_board_reads(s.win[c], chip.regs[i]) - reads[i],
                  more[i]);
  if (kind == kReadOnly) {
    if (!std::equal(after.begin(), after.end(), readonly().data()))
      kfuzz::fail("command %#x on %s changed a read-only record", cmd, chip.module);
  } else if (kind == kBuffer || kind == kUnmapped) {
    if (!std::equal(after.begin(), after.end(), buf.data()))
      kfuzz::fail("command %#x on %s left other bytes in the caller's record", cmd, chip.module);
    if (!buf.guard_intact())
      kfuzz::fail("command %#x on %s wrote past the caller's record", cmd, chip.module);
  } else if (kind == kAtLimit) {
    std::copy(after.begin(), after.end(), top_before.end() - after.size());
    if (!std::equal(top_before.begin(), top_before.end(), s.top))
      kfuzz::fail("command %#x on %s changed other bytes of the page below the user limit", cmd,
                  chip.module);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State& s = state();
  for (size_t c = 0; c < kChips.size(); ++c) {
    for (uint32_t off : kChips[c].regs) sim_board_poke(s.win[c], off, 0);
    set_level(c, 0);
    open_node(c);
  }
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    switch (in.u8() % 4) {
      case 0:
        ioctl_request(in);
        break;
      case 1: {
        const size_t c = in.u8() % kChips.size();
        const uint32_t off = kChips[c].regs[in.u8() % kChips[c].regs.size()];
        sim_board_poke(s.win[c], off, in.u32());
        break;
      }
      case 2: {
        const size_t c = in.u8() % kChips.size();
        set_level(c, in.u8() % 4 - 1);
        break;
      }
      default: {
        const size_t c = in.u8() % kChips.size();
        close_node(c);
        open_node(c);
        break;
      }
    }
  }
  for (size_t c = 0; c < kChips.size(); ++c) close_node(c);
  kfuzz::end_input();
  return 0;
}
