// What every simulated flash device shares: the virtual clock, the record of
// rule violations, the trace, the transaction counters and the injected faults.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flashsim {

// Simulated time in nanoseconds.  It moves only when a front end charges a bus
// access or an SPI byte to it, or when a caller advances it, so a part that is
// busy for ten seconds costs no real time.
class VirtualClock {
 public:
  uint64_t now_ns() const { return now_; }
  void advance(uint64_t ns) { now_ += ns; }

 private:
  uint64_t now_ = 0;
};

// The rules a simulated device checks.  A violation is recorded, printed on
// standard error and written to the trace; the device then does what the real
// part does (usually: ignores the command).
enum class Rule {
  no_write_enable,       // program, erase or status write without the write-enable latch
  command_while_busy,    // a command other than a status read while the part is busy
  page_crossing,         // a program running past the end of its page
  data_count,            // more than four data bytes in one interface transfer
  outside_bracket,       // a transfer without control of the interface taken
  transfer_while_busy,   // an interface transfer started while the interface is busy
  data_while_busy,       // data registers read before the transfer has finished
  malformed_command,     // a command cut short or carrying bytes the part does not take
  unexpected_port,       // a register access on a port the adapter does not serve
  write_enable_on_dataflash,  // 06h sent to a DataFlash part, which has no such latch
  unknown_command,       // an opcode the part does not decode (it ignores the command)
};

// The identification reads a driver sends to whatever part is on the bus
// while it finds out which part that is (15h, 9Fh, 5Ah): a part that does not
// decode one ignores it, and the model records no violation for it.
bool identification_opcode(uint8_t opcode);

// A readable description, and the rule named by its identifier-like key
// ("no_write_enable").
std::string_view rule_name(Rule rule);
std::optional<Rule> rule_from_key(std::string_view key);

struct Violation {
  Rule rule;
  std::string text;
  uint64_t at_ns;
};

// Counts of bus and SPI activity, read by benchmarks.
struct Counters {
  uint64_t reg_reads = 0;     // 32-bit register reads
  uint64_t reg_writes = 0;    // 32-bit register writes
  uint64_t transfers = 0;     // interface transfers started
  uint64_t spi_bytes = 0;     // bytes shifted on the SPI bus
  uint64_t selects = 0;       // chip-select assertions (flash commands)
  uint64_t busy_status_reads = 0;     // status reads answered while the part was busy
  uint64_t busy_interface_reads = 0;  // command-register reads that showed the interface busy
};

// One chip-select bracket as the part saw it: the first bytes sent to the part
// and how many were sent in all.
struct SpiCommand {
  std::vector<uint8_t> head;  // the first bytes sent (at most kHeadBytes)
  uint64_t length = 0;        // all bytes sent while selected
  static constexpr size_t kHeadBytes = 12;
  uint8_t opcode() const { return head.empty() ? 0 : head[0]; }
};

// Faults a test can inject.
struct Faults {
  bool stuck_busy = false;        // the interface busy bit never clears
  bool busy_until_reset = false;  // the interface busy bit clears only at an interface reset
  bool wip_stuck = false;         // the part's first busy operation never finishes
  std::optional<uint64_t> flip_at;         // array reads of this byte come back with bit 0 flipped
  std::optional<uint64_t> crc_preserve_at; // array reads of these 3 bytes come back XOR 01 10 21
  std::optional<uint64_t> unprogrammed_at;  // programs leave these bits of this byte as they were
  uint8_t unprogrammed_mask = 0xFF;
  std::optional<uint64_t> unerased_at;      // erases leave the 4 KiB sector holding this byte as it was

  // The byte at `address` after a program that turned `before` into `after`.
  uint8_t programmed(uint64_t address, uint8_t before, uint8_t after) const {
    if (!unprogrammed_at || *unprogrammed_at != address) return after;
    return static_cast<uint8_t>((after & ~unprogrammed_mask) | (before & unprogrammed_mask));
  }
  // Whether an erase leaves the byte at `address` alone.
  bool unerased(uint64_t address) const {
    return unerased_at && address / kUnerasedSector == *unerased_at / kUnerasedSector;
  }
  static constexpr uint64_t kUnerasedSector = 4096;
};

// Parses a fault list: words separated by ',' out of "stuck-busy",
// "busy-until-reset", "wip-stuck", "flip@OFFSET", "crcpreserve@OFFSET",
// "unprogrammed@OFFSET" or "unprogrammed@OFFSET:MASK" (default mask 0xFF),
// "unerased@OFFSET" (numbers in C notation).  Returns nothing for an unknown
// word.
std::optional<Faults> parse_faults(std::string_view text);

class SimContext {
 public:
  SimContext() = default;
  SimContext(const SimContext&) = delete;
  SimContext& operator=(const SimContext&) = delete;
  ~SimContext();

  VirtualClock clock;
  Counters counters;
  Faults faults;
  // Busy durations are the parts' typical datasheet times multiplied by this.
  double time_scale = 1.0;
  // Keep every SPI command in commands() (off for long runs).
  bool keep_commands = true;

  // Opens (truncates) a trace file; every register access, SPI command and
  // violation is written to it, one line each.  False when it cannot be opened.
  bool open_trace(const std::string& path);
  bool tracing() const { return trace_ != nullptr; }
  void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Lines are buffered; violations and this call write them out (and the
  // file is closed at exit).
  void flush_trace();

  // Records a violation: kept, printed on standard error as
  // "flashsim: rule violated: <rule>: <text>", and traced.
  void violate(Rule rule, std::string text);
  const std::vector<Violation>& violations() const { return violations_; }
  bool violated(Rule rule) const;
  void clear_violations() { violations_.clear(); }

  // Called by a part at each chip-select release.
  void record_command(SpiCommand command);
  const std::vector<SpiCommand>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }

 private:
  std::FILE* trace_ = nullptr;
  std::vector<Violation> violations_;
  std::vector<SpiCommand> commands_;
};

}  // namespace flashsim
