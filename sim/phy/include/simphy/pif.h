// The PHY processor interface (PIF): registers that the host reaches only
// through a mailbox in MMD 0x1E, one command at a time.
//
//   1E.C47C  register number (first register of a pair)
//   1E.C47D  value to write, or value read back (first register)
//   1E.C47E  command: bits 7:0 device, 0x0100 read, 0x0200 write, 0x1000 pair
//   1E.C47F  status: the host writes 0 before each command; bits 3:0 read 1
//            when the command is done, 2 on a PIF error, anything else busy
//   4.E41D, 4.E41E, 4.E41F   register, value and device of a pair's second
//
// Each PIF device has an inner register space of its own, except device 0x1E,
// which is the PHY's own MMD 0x1E (its callbacks included).  A command takes
// effect when its status turns done; an error or a command left busy changes
// nothing.  How each command ends is scripted (done after a few status reads
// by default); a new command replaces one still busy.  A command word with a
// bit outside 7:0, 8, 9 and 12, or with neither or both of 0x0100 and 0x0200,
// is a rule break: it is recorded and never completes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

// How one command ends, and after how many reads of 1E.C47F.
struct PifOutcome {
  enum class Kind : std::uint8_t { Done, Error, Busy };
  Kind kind;
  std::uint32_t afterReads;  // the read that first shows the end (1: the first read)
  std::uint16_t pending;     // what the status shows before that (for ever when Busy)

  static constexpr PifOutcome done(std::uint32_t reads = 3) { return {Kind::Done, reads, 0}; }
  static constexpr PifOutcome error(std::uint32_t reads = 1) { return {Kind::Error, reads, 0}; }
  static constexpr PifOutcome stuck(std::uint16_t status = 0) { return {Kind::Busy, 0, status}; }
};

// A command as the engine took it.
struct PifCommand {
  std::size_t index;  // 0 for the first command the engine took
  bool write;
  bool pair;
  std::uint8_t device;
  std::uint16_t reg;
  std::uint16_t value;  // 1E.C47D at the command (writes)
  std::uint8_t device2;
  std::uint16_t reg2;
  std::uint16_t value2;  // 4.E41E at the command (pair writes)
};

// One access of an inner register, made when a command completed.
struct PifAccess {
  bool write;
  std::uint8_t device;
  std::uint16_t reg;
  std::uint16_t value;  // written, or read
  bool operator==(const PifAccess&) const = default;
};

class PifEngine {
 public:
  static constexpr std::uint32_t kMmd = 0x1E;
  static constexpr std::uint32_t kRegister = 0xC47C, kData = 0xC47D, kCommand = 0xC47E,
                                 kStatus = 0xC47F;
  static constexpr std::uint32_t kPairMmd = 0x04;
  static constexpr std::uint32_t kRegister2 = 0xE41D, kData2 = 0xE41E, kDevice2 = 0xE41F;
  static constexpr std::uint8_t kOwnDevice = 0x1E;

  using ReadFn = std::function<std::uint16_t(std::uint16_t stored)>;
  using WriteFn = std::function<void(std::uint16_t value)>;

  // Takes over the PHY's mailbox registers.
  explicit PifEngine(Phy& phy);
  PifEngine(const PifEngine&) = delete;
  PifEngine& operator=(const PifEngine&) = delete;

  Phy& phy() { return phy_; }

  // Inner registers, with no side effect (device 0x1E: the PHY's own).
  std::uint16_t peek(std::uint8_t device, std::uint16_t reg) const;
  void poke(std::uint8_t device, std::uint16_t reg, std::uint16_t value);
  // Behaviour of one inner register of a device other than 0x1E; a write
  // callback decides what to store (with poke).
  void onRead(std::uint8_t device, std::uint16_t reg, ReadFn fn);
  void onWrite(std::uint8_t device, std::uint16_t reg, WriteFn fn);

  // Outcomes of the next commands, one each in order, then `afterwards`.
  void script(std::vector<PifOutcome> perCommand, PifOutcome afterwards = PifOutcome::done());
  // Asked first for every command; an outcome it gives replaces the script's
  // (whose entry is used up all the same).
  void decide(std::function<std::optional<PifOutcome>(const PifCommand&)> fn) {
    decide_ = std::move(fn);
  }

  // Inner accesses made, in order; commands taken; status reads seen.
  const std::vector<PifAccess>& log() const { return log_; }
  const std::vector<PifCommand>& commands() const { return commands_; }
  std::size_t statusReads() const { return status_reads_; }
  void clearLog() {
    log_.clear();
    commands_.clear();
    status_reads_ = 0;
  }

 private:
  struct Cell {
    std::uint16_t value = 0;
    ReadFn onRead;
    WriteFn onWrite;
  };
  struct Pending {
    PifCommand command;
    PifOutcome outcome;
    std::uint32_t reads = 0;
  };
  static constexpr std::uint32_t key(std::uint8_t device, std::uint16_t reg) {
    return std::uint32_t{device} << 16 | reg;
  }

  void command(std::uint16_t word);
  std::uint16_t status();
  void complete(const PifCommand& c);
  std::uint16_t innerRead(std::uint8_t device, std::uint16_t reg);
  void innerWrite(std::uint8_t device, std::uint16_t reg, std::uint16_t value);

  Phy& phy_;
  std::map<std::uint32_t, Cell> cells_;
  std::vector<PifOutcome> plan_;
  PifOutcome afterwards_ = PifOutcome::done();
  std::function<std::optional<PifOutcome>(const PifCommand&)> decide_;
  std::optional<Pending> pending_;
  std::vector<PifAccess> log_;
  std::vector<PifCommand> commands_;
  std::size_t taken_ = 0;
  std::size_t status_reads_ = 0;
};

}  // namespace simphy
