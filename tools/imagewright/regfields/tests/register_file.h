// A MAC register file behind a register context's callbacks, with a log of
// every access.  Registers that were never written read a fixed pseudo-random
// pattern of their address, so every register starts out with bits set and
// clear in every field.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "reg_context.h"

namespace regfields::test {

struct Access {
  char op;  // 'R' or 'W'
  uint32_t reg;
  uint32_t value;
  bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Access& access);

class RegisterFile {
 public:
  // The value a register holds, without an access.
  uint32_t peek(uint32_t reg) const;
  void poke(uint32_t reg, uint32_t value) { regs_[reg] = value; }
  const std::vector<Access>& log() const { return log_; }
  void clearLog() { log_.clear(); }

  uint32_t read(uint32_t reg);
  void write(uint32_t reg, uint32_t value);

 private:
  std::map<uint32_t, uint32_t> regs_;
  std::vector<Access> log_;
};

// The register file the contexts below reach (one per test program).
RegisterFile& registerFile();
// Starts the register file afresh.
void resetRegisterFile();

struct ContextDeleter {
  void operator()(MacRegisterContext* context) const { freeRegisterContext(context); }
};
using ContextPtr = std::unique_ptr<MacRegisterContext, ContextDeleter>;

// A direct and a recording context on the register file.
ContextPtr directContext();
ContextPtr recordingContext();

}  // namespace regfields::test
