// One simulated PHY: a sparse register file per MMD with behaviour attached to
// single registers, and the processor memory behind its mailbox.
//
// A read of a register takes, in this order of precedence:
//   1. the next value of its scripted read queue, if any is left;
//   2. the value latched for it by a read of its trigger register, once;
//   3. its read callback applied to the stored value;
//   4. the stored value (0 when never written).
// After the read, clear-on-read bits are cleared in the stored value and every
// register latched by this one takes a snapshot of its current value (for a
// counter pair, only when this word comes first in the order 1E.C441 bit 13
// selects).
// A write goes to the register's write callback if it has one (the callback
// decides what to store, e.g. with poke), else it is stored.  Setting an
// empty callback removes one.
//
// Device front ends (the memory mailbox here; the NVR flash interface on
// 1E.0100-0105 and C450-C452 over the shared SPI part models later) attach
// themselves with onRead/onWrite on the registers they own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "simphy/memory.h"

namespace simphy {

class Processor;
class Violations;

class Phy {
 public:
  using ReadFn = std::function<std::uint16_t(std::uint16_t stored)>;
  using WriteFn = std::function<void(std::uint16_t value)>;

  Phy(std::uint32_t address, Violations& violations);
  ~Phy();
  Phy(const Phy&) = delete;
  Phy& operator=(const Phy&) = delete;

  std::uint32_t address() const { return address_; }
  // Where the PHY's device blocks record the rules broken on them.
  Violations& violations() { return violations_; }

  // The stored value, with no side effect.
  std::uint16_t peek(std::uint32_t mmd, std::uint32_t reg) const;
  void poke(std::uint32_t mmd, std::uint32_t reg, std::uint16_t value);
  void setBits(std::uint32_t mmd, std::uint32_t reg, std::uint16_t bits);

  void onRead(std::uint32_t mmd, std::uint32_t reg, ReadFn fn);
  void onWrite(std::uint32_t mmd, std::uint32_t reg, WriteFn fn);
  // Values the next reads return, one each, before the register's own value.
  void queueReads(std::uint32_t mmd, std::uint32_t reg, std::vector<std::uint16_t> values);
  std::size_t queuedReads(std::uint32_t mmd, std::uint32_t reg) const;
  // Bits that a read clears (latched status bits).
  void clearOnRead(std::uint32_t mmd, std::uint32_t reg, std::uint16_t mask = 0xFFFF);
  // A read of the trigger register snapshots the target's current value; the
  // target's next read returns the snapshot (two-register counters).
  void latchOnRead(std::uint32_t triggerMmd, std::uint32_t triggerReg, std::uint32_t targetMmd,
                   std::uint32_t targetReg);
  // A two-register counter whose trigger follows the word order of 1E.C441
  // bit 13: while it is set, a read of the high word latches the low word;
  // while it is clear, a read of the low word latches the high word.  Read in
  // the other order, both words come live.
  void latchPairOnRead(std::uint32_t mmd, std::uint32_t lowReg, std::uint32_t highReg);
  // Whether 1E.C441 bit 13 (stored value) asks for the high word first.
  bool highWordFirst() const;
  // Adds a callback for the host's waits for this PHY (a wait whose handle
  // carries its address), called after the clock has moved on.  Several
  // device blocks may listen (the busy script, the link); they are called in
  // the order they were added.  A block that goes away first removes its own.
  using ListenerId = std::size_t;
  ListenerId onWait(std::function<void(std::uint32_t duration)> fn) {
    on_wait_.push_back({++last_listener_, std::move(fn)});
    return last_listener_;
  }
  void removeWaitListener(ListenerId id) {
    std::erase_if(on_wait_, [id](const auto& l) { return l.first == id; });
  }
  // Whether the register was ever read or written through the hooks.
  bool touched(std::uint32_t mmd, std::uint32_t reg) const;
  // The stored value of every register the model keeps a cell for, in order
  // of MMD and register (a register without a cell holds 0).  Read-only: no
  // callback runs and nothing is marked touched.
  struct StoredRegister {
    std::uint32_t mmd;
    std::uint32_t reg;
    std::uint16_t value;
  };
  std::vector<StoredRegister> registerFile() const;

  ProcessorMemory& memory() { return memory_; }
  MemoryMailbox& mailbox() { return *mailbox_; }
  // The processor control block on 1E.C001, made on first use; every device
  // block that reacts to the processor (the NVR flash interface, the
  // firmware) shares this one.
  Processor& processor();

  // The PHY family (a ZQ_DeviceFamily value, KESH unless set): it decides
  // where the PHY keeps its gang-load address (gang.h).
  std::uint32_t family() const { return family_; }
  void setFamily(std::uint32_t kind) { family_ = kind; }

  // Hook side.
  std::uint16_t read(std::uint32_t mmd, std::uint32_t reg);
  void write(std::uint32_t mmd, std::uint32_t reg, std::uint16_t value);
  void waited(std::uint32_t duration) {
    for (const auto& [id, fn] : on_wait_) fn(duration);
  }

 private:
  using Key = std::uint64_t;
  static constexpr Key key(std::uint32_t mmd, std::uint32_t reg) {
    return std::uint64_t{mmd} << 32 | reg;
  }
  // When a read of the trigger snapshots the target: always, or only in one
  // word order of 1E.C441 bit 13.
  enum class LatchWhen : std::uint8_t { Always, HighFirst, LowFirst };
  struct Latch {
    Key target;
    LatchWhen when;
  };
  struct Cell {
    std::uint16_t value = 0;
    ReadFn onRead;
    WriteFn onWrite;
    std::deque<std::uint16_t> queue;
    std::uint16_t clearMask = 0;
    std::optional<std::uint16_t> latched;
    std::vector<Latch> latches;  // registers snapshotted when this one is read
    bool touched = false;
  };
  Cell& cell(std::uint32_t mmd, std::uint32_t reg) { return cells_[key(mmd, reg)]; }
  std::uint16_t currentValue(Cell& c);

  std::uint32_t address_;
  Violations& violations_;
  std::map<Key, Cell> cells_;
  ProcessorMemory memory_;
  std::unique_ptr<MemoryMailbox> mailbox_;
  std::vector<std::pair<ListenerId, std::function<void(std::uint32_t)>>> on_wait_;
  ListenerId last_listener_ = 0;
  std::unique_ptr<Processor> processor_;
  std::uint32_t family_ = 1;  // ZQ_KESH
};

}  // namespace simphy
