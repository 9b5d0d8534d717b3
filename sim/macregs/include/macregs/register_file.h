// The MAC registers of the network controller as a register context's
// callbacks reach them: a sparse register file with a log of every access,
// and optionally the indirect register window at 0x4400-0x4408 in front of
// the indirect register space.
//
// Registers that were never written read a fixed pseudo-random pattern of
// their address (different in the two spaces), so every register starts out
// with bits set and clear in every field and "written back as read" cannot
// pass on zeros.
//
// The window, when on, works as the controller's does:
//   - a write to 0x4400 starts a command: bits 7:0 the word address (byte
//     address / 4), bit 8 write, bit 9 read;
//   - bit 12 of 0x4400 then reads 1 for the next k reads (the busy time,
//     1 by default; kBusyForever never clears); 0x4400 reads back the
//     command with bit 12;
//   - when the busy time is over a read command loads 0x4408 from the
//     indirect register, and a write command stores the last value written
//     to 0x4404 into it.
// It records a rule break, prints it on standard error and carries on as the
// hardware would, for: a command with neither or both of bits 8 and 9, or
// with a bit outside 9:8 and 7:0 (ignored); a command while busy (ignored); a
// write command with no 0x4404 write since the last command (carried out
// with the stale data); a 0x4404 write or a 0x4408 read while busy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reg_context.h"

namespace macregs {

struct Access {
  char op;  // 'R' or 'W'
  uint32_t reg;
  uint32_t value;
  bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Access& access);

constexpr uint32_t kWindowCommand = 0x4400;
constexpr uint32_t kWindowWriteData = 0x4404;
constexpr uint32_t kWindowReadData = 0x4408;
constexpr uint32_t kWindowBusy = 1u << 12;
constexpr uint32_t kWindowWrite = 1u << 8;
constexpr uint32_t kWindowRead = 1u << 9;
constexpr uint32_t kBusyForever = UINT32_MAX;

// Registers by byte address; unwritten ones read the pattern of their address.
class SparseRegisters {
 public:
  explicit SparseRegisters(uint32_t seed) : seed_(seed) {}
  uint32_t peek(uint32_t reg) const;
  void poke(uint32_t reg, uint32_t value) { regs_[reg] = value; }

 private:
  uint32_t seed_;
  std::map<uint32_t, uint32_t> regs_;
};

class RegisterFile {
 public:
  // The value a MAC register holds, without an access (0x4400 with the
  // window on: the command and the busy bit).
  uint32_t peek(uint32_t reg) const;
  void poke(uint32_t reg, uint32_t value) { mac_.poke(reg, value); }
  const std::vector<Access>& log() const { return log_; }
  void clearLog() { log_.clear(); }

  // Accesses as the bus makes them: logged, and through the window when on.
  uint32_t read(uint32_t reg);
  void write(uint32_t reg, uint32_t value);

  // The window; off, 0x4400-0x4408 are plain registers.
  void enableWindow(bool on = true) { window_ = on; }
  // Reads of 0x4400 that show busy after each command, or kBusyForever.
  void setBusyPolls(uint32_t polls) { busyPolls_ = polls; }
  bool busy() const { return pending_ && busyLeft_ > 0; }
  // The indirect register space, by byte address.
  SparseRegisters& indirect() { return indirect_; }
  const std::vector<std::string>& ruleBreaks() const { return ruleBreaks_; }
  void clearRuleBreaks() { ruleBreaks_.clear(); }

 private:
  void command(uint32_t value);
  void complete();
  void ruleBreak(const std::string& text);

  SparseRegisters mac_{0};
  SparseRegisters indirect_{0xA5C3E1F0u};
  std::vector<Access> log_;
  bool window_ = false;
  uint32_t busyPolls_ = 1;
  uint32_t busyLeft_ = 0;
  uint32_t command_ = 0;                 // the command 0x4400 holds
  std::optional<uint32_t> pending_;      // the command being carried out
  bool dataWritten_ = false;             // 0x4404 written since the last command
  std::vector<std::string> ruleBreaks_;
};

// The register file the contexts below reach (one per program).
RegisterFile& registerFile();
// Starts the register file afresh: window off, busy time 1.
void resetRegisterFile();

struct ContextDeleter {
  void operator()(MacRegisterContext* context) const { freeRegisterContext(context); }
};
using ContextPtr = std::unique_ptr<MacRegisterContext, ContextDeleter>;

// A direct and a recording context on the register file.
ContextPtr directContext();
ContextPtr recordingContext();

}  // namespace macregs
