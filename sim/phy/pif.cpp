/*
 * Simulates an indirect register engine: software writes a command word naming an inner device and
 * polls a status register until the access is done. command() checks the word, captures the
 * operands and picks a scripted outcome; status() counts polls and, when the outcome falls due,
 * performs the access and sets the final status. One command can be pending at a time. The
 * engine's own device number leads back to the PHY's registers, and other devices have cells here.
 */
#include "simphy/pif.h"

#include <cstdio>

#include "simphy/violations.h"

namespace simphy {

namespace {
constexpr std::uint16_t kRead = 0x0100, kWrite = 0x0200, kPair = 0x1000;
constexpr std::uint16_t kCommandBits = 0x00FF | kRead | kWrite | kPair;
constexpr std::uint16_t kDone = 1, kError = 2;
}  // namespace

PifEngine::PifEngine(Phy& phy) : phy_(phy) {
  phy_.onWrite(kMmd, kCommand, [this](std::uint16_t v) { command(v); });
  phy_.onRead(kMmd, kStatus, [this](std::uint16_t) { return status(); });
}

std::uint16_t PifEngine::peek(std::uint8_t device, std::uint16_t reg) const {
  if (device == kOwnDevice) return phy_.peek(kMmd, reg);
  const auto it = cells_.find(key(device, reg));
  return it == cells_.end() ? 0 : it->second.value;
}

void PifEngine::poke(std::uint8_t device, std::uint16_t reg, std::uint16_t value) {
  if (device == kOwnDevice) return phy_.poke(kMmd, reg, value);
  cells_[key(device, reg)].value = value;
}

// Hooks set here serve the other devices; accesses to kOwnDevice use the PHY's own hooks.
void PifEngine::onRead(std::uint8_t device, std::uint16_t reg, ReadFn fn) {
  cells_[key(device, reg)].onRead = std::move(fn);
}

void PifEngine::onWrite(std::uint8_t device, std::uint16_t reg, WriteFn fn) {
  cells_[key(device, reg)].onWrite = std::move(fn);
}

void PifEngine::script(std::vector<PifOutcome> perCommand, PifOutcome afterwards) {
  plan_ = std::move(perCommand);
  afterwards_ = afterwards;
  taken_ = 0;
}

void PifEngine::command(std::uint16_t word) {
  phy_.poke(kMmd, kCommand, word);
  // A new command drops an unfinished one, whose access then never takes place.
  pending_.reset();
  const bool read = word & kRead, write = word & kWrite;
  // Exactly one direction is needed. Equality catches both 0x0000 (neither) and 0x0300 (both).
  if ((word & ~kCommandBits) || read == write) {
    char what[112];
    std::snprintf(what, sizeof what,
                  "PHY %02X: PIF command word 0x%04X (bits 7:0 device, one of 0x0100 read and "
                  "0x0200 write, 0x1000 pair)",
                  phy_.address(), word);
    phy_.violations().add(what);
    phy_.poke(kMmd, kStatus, 0);
    return;
  }
  // Operands are captured here, so changing the registers while the command is pending does not
  // affect it.
  const PifCommand c{commands_.size(),
                     write,
                     (word & kPair) != 0,
                     static_cast<std::uint8_t>(word),
                     phy_.peek(kMmd, kRegister),
                     phy_.peek(kMmd, kData),
                     static_cast<std::uint8_t>(phy_.peek(kPairMmd, kDevice2)),
                     phy_.peek(kPairMmd, kRegister2),
                     phy_.peek(kPairMmd, kData2)};
  commands_.push_back(c);
  // A plan entry is used up even if decide_ then replaces the outcome, so the plan stays in step
  // with the valid commands.
  PifOutcome outcome = taken_ < plan_.size() ? plan_[taken_] : afterwards_;
  ++taken_;
  if (decide_)
    if (const auto chosen = decide_(c)) outcome = *chosen;
  pending_ = Pending{c, outcome};
}

std::uint16_t PifEngine::status() {
  ++status_reads_;
  if (!pending_) return phy_.peek(kMmd, kStatus);
  Pending& p = *pending_;
  ++p.reads;
  // With afterReads 3, the first two polls return the pending value and the third completes; 0 and
  // 1 both complete on the first. A Busy outcome stays pending until another command is written.
  if (p.outcome.kind == PifOutcome::Kind::Busy || p.reads < p.outcome.afterReads)
    return p.outcome.pending;
  const bool done = p.outcome.kind == PifOutcome::Kind::Done;
  // Copied because p refers into pending_. The reset comes before complete() because an inner
  // write can reach the command register and start a new command, which a later reset would
  // discard.
  const PifCommand c = p.command;
  pending_.reset();
  // The access happens before the poll returns done, so read data is ready by then. A failed
  // command leaves the data registers untouched.
  if (done) complete(c);
  phy_.poke(kMmd, kStatus, done ? kDone : kError);
  return done ? kDone : kError;
}

void PifEngine::complete(const PifCommand& c) {
  if (c.write) {
    innerWrite(c.device, c.reg, c.value);
    if (c.pair) innerWrite(c.device2, c.reg2, c.value2);
    return;
  }
  phy_.poke(kMmd, kData, innerRead(c.device, c.reg));
  if (c.pair) phy_.poke(kPairMmd, kData2, innerRead(c.device2, c.reg2));
}

std::uint16_t PifEngine::innerRead(std::uint8_t device, std::uint16_t reg) {
  std::uint16_t v;
  if (device == kOwnDevice) {
    v = phy_.read(kMmd, reg);
  } else {
    Cell& cell = cells_[key(device, reg)];
    v = cell.onRead ? cell.onRead(cell.value) : cell.value;
  }
  log_.push_back({false, device, reg, v});
  return v;
}

void PifEngine::innerWrite(std::uint8_t device, std::uint16_t reg, std::uint16_t value) {
  // Logged before the write takes effect, so anything a hook triggers appears after it.
  log_.push_back({true, device, reg, value});
  if (device == kOwnDevice) return phy_.write(kMmd, reg, value);
  Cell& cell = cells_[key(device, reg)];
  if (cell.onWrite)
    cell.onWrite(value);
  else
    cell.value = value;
}

}  // namespace simphy
