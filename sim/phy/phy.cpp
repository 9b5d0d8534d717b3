/*
 * Simulates one PHY as a map of 16-bit registers, each with optional hooks, queued read values, a
 * latch and a clear-on-read mask. read() and write() are the bus side and apply these effects;
 * peek(), poke() and registerFile() work on stored values without them. Hooks are how the mailbox,
 * the processor and other models attach their behaviour.
 */
#include "simphy/phy.h"

#include "simphy/processor.h"

namespace simphy {

// The mailbox registers hooks on this object while it is built, so cells_ and memory_ have to be
// constructed before mailbox_.
Phy::Phy(std::uint32_t address, Violations& violations)
    : address_(address),
      violations_(violations),
      mailbox_(std::make_unique<MemoryMailbox>(*this, memory_, violations)) {}

Phy::~Phy() = default;

// Created on first use, which is also when its control register gets its write hook.
Processor& Phy::processor() {
  if (!processor_) processor_ = std::make_unique<Processor>(*this);
  return *processor_;
}

std::uint16_t Phy::peek(std::uint32_t mmd, std::uint32_t reg) const {
  const auto it = cells_.find(key(mmd, reg));
  return it == cells_.end() ? 0 : it->second.value;
}

void Phy::poke(std::uint32_t mmd, std::uint32_t reg, std::uint16_t value) {
  cell(mmd, reg).value = value;
}

void Phy::setBits(std::uint32_t mmd, std::uint32_t reg, std::uint16_t bits) {
  cell(mmd, reg).value |= bits;
}

void Phy::onRead(std::uint32_t mmd, std::uint32_t reg, ReadFn fn) {
  cell(mmd, reg).onRead = std::move(fn);
}

void Phy::onWrite(std::uint32_t mmd, std::uint32_t reg, WriteFn fn) {
  cell(mmd, reg).onWrite = std::move(fn);
}

void Phy::queueReads(std::uint32_t mmd, std::uint32_t reg, std::vector<std::uint16_t> values) {
  auto& q = cell(mmd, reg).queue;
  q.insert(q.end(), values.begin(), values.end());
}

std::size_t Phy::queuedReads(std::uint32_t mmd, std::uint32_t reg) const {
  const auto it = cells_.find(key(mmd, reg));
  return it == cells_.end() ? 0 : it->second.queue.size();
}

void Phy::clearOnRead(std::uint32_t mmd, std::uint32_t reg, std::uint16_t mask) {
  cell(mmd, reg).clearMask = mask;
}

void Phy::latchOnRead(std::uint32_t triggerMmd, std::uint32_t triggerReg, std::uint32_t targetMmd,
                      std::uint32_t targetReg) {
  // Creates the target cell now, because read() looks it up with at(), which throws if it is
  // missing.
  cell(targetMmd, targetReg);
  cell(triggerMmd, triggerReg).latches.push_back({key(targetMmd, targetReg), LatchWhen::Always});
}

// Each register latches the other, but the word order in force lets just one direction act. With
// low word first, reading the low register freezes the high one, and the later high read does not
// freeze the low one again.
void Phy::latchPairOnRead(std::uint32_t mmd, std::uint32_t lowReg, std::uint32_t highReg) {
  cell(mmd, lowReg).latches.push_back({key(mmd, highReg), LatchWhen::LowFirst});
  cell(mmd, highReg).latches.push_back({key(mmd, lowReg), LatchWhen::HighFirst});
}

bool Phy::highWordFirst() const { return (peek(0x1E, 0xC441) & 0x2000) != 0; }

bool Phy::touched(std::uint32_t mmd, std::uint32_t reg) const {
  const auto it = cells_.find(key(mmd, reg));
  return it != cells_.end() && it->second.touched;
}

std::vector<Phy::StoredRegister> Phy::registerFile() const {
  std::vector<StoredRegister> out;
  out.reserve(cells_.size());
  for (const auto& [k, c] : cells_)
    out.push_back({static_cast<std::uint32_t>(k >> 32), static_cast<std::uint32_t>(k), c.value});
  return out;
}

std::uint16_t Phy::currentValue(Cell& c) { return c.onRead ? c.onRead(c.value) : c.value; }

// A queued value wins over a latched one, which wins over the live value. A latched value serves
// one read.
std::uint16_t Phy::read(std::uint32_t mmd, std::uint32_t reg) {
  Cell& c = cell(mmd, reg);
  c.touched = true;
  std::uint16_t v;
  if (!c.queue.empty()) {
    v = c.queue.front();
    c.queue.pop_front();
  } else if (c.latched) {
    v = *c.latched;
    c.latched.reset();
  } else {
    v = currentValue(c);
  }
  // Cleared after the value is taken, so this read still returns the bits. It happens even when
  // the value came from the queue.
  c.value &= static_cast<std::uint16_t>(~c.clearMask);
  for (const Latch& l : c.latches) {
    if (l.when != LatchWhen::Always && (l.when == LatchWhen::HighFirst) != highWordFirst())
      continue;
    Cell& target = cells_.at(l.target);
    // The target's read hook runs now and the result is kept, so both halves belong to the same
    // moment.
    target.latched = currentValue(target);
  }
  return v;
}

void Phy::write(std::uint32_t mmd, std::uint32_t reg, std::uint16_t value) {
  Cell& c = cell(mmd, reg);
  c.touched = true;
  // A hook replaces the store: the register keeps its old value unless the hook pokes it.
  if (c.onWrite)
    c.onWrite(value);
  else
    c.value = value;
}

}  // namespace simphy
