// The firmware's busy flag, 1E.C831 bit 15, as a script: clear, busy for a
// number of reads, busy until a virtual time, or busy for ever; either once,
// or afresh at each busy poll (every poll begins with a wait for the PHY).
// The other bits of 1E.C831 read as stored, and values queued with
// Phy::queueReads still come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

// How long the flag stays set.
struct Busy {
  enum class Kind : std::uint8_t { Reads, ForNs, Forever };
  Kind kind;
  std::uint64_t amount;  // reads, or nanoseconds of virtual time

  static constexpr Busy never() { return {Kind::Reads, 0}; }
  static constexpr Busy reads(std::uint64_t n) { return {Kind::Reads, n}; }
  // From the moment the script is armed (a wait, or the call that arms it).
  static constexpr Busy forNs(std::uint64_t ns) { return {Kind::ForNs, ns}; }
  static constexpr Busy forever() { return {Kind::Forever, 0}; }
};

class BusyScript {
 public:
  // Takes over the PHY's 1E.C831 read callback and adds a wait callback.
  explicit BusyScript(Phy& phy);
  BusyScript(const BusyScript&) = delete;
  BusyScript& operator=(const BusyScript&) = delete;

  // Armed once, from now on.
  void once(Busy b);
  void clear() { once(Busy::never()); }
  void forReads(std::uint64_t n) { once(Busy::reads(n)); }
  void untilNs(std::uint64_t virtualNs);
  void forever() { once(Busy::forever()); }

  // Armed afresh at every wait for the PHY: the same for each poll, or one
  // entry per poll in order (clear after the last).
  void atEachPoll(Busy b) { perPoll({}, b); }
  void perPoll(std::vector<Busy> plan, Busy afterwards = Busy::never());

  // A firmware request taken (a device block of the model calls this): the
  // next poll arms `b` in place of what the script would arm for it (a plan
  // entry is used up all the same); afterwards the script goes on as set.
  void armAtNextPoll(Busy b) { next_poll_ = b; }

  // Reads of 1E.C831 that found the flag set, and waits seen.
  std::size_t busyReads() const { return busy_reads_; }
  std::size_t polls() const { return polls_; }

 private:
  void arm(Busy b);
  bool busyNow();

  Phy& phy_;
  bool per_poll_ = false;
  std::vector<Busy> plan_;
  Busy afterwards_ = Busy::never();
  std::size_t polls_ = 0;
  std::size_t busy_reads_ = 0;
  std::optional<Busy> next_poll_;
  // The armed state: reads left, or the virtual time it clears at.
  std::uint64_t reads_left_ = 0;
  std::uint64_t until_ns_ = 0;
};

}  // namespace simphy
