/*
 * Simulates a MAC's registers behind bus callbacks, with an optional indirect window onto a second
 * register space. An access is logged, then goes to the plain store or, for the window's command
 * register, through rule checks and a count of busy polls that ends in one indirect transfer. The
 * contexts made here share one file-level object, and broken rules are recorded, not thrown.
 */
#include "macregs/register_file.h"

#include <cstdio>
#include <iostream>

namespace macregs {

std::ostream& operator<<(std::ostream& out, const Access& access) {
  return out << access.op << " 0x" << std::hex << std::uppercase << access.reg << " 0x"
             << access.value << std::dec;
}

// Each step of the mix is reversible, so under one seed two unwritten addresses never read alike.
// The pattern is computed anew each time, not stored.
uint32_t SparseRegisters::peek(uint32_t reg) const {
  auto it = regs_.find(reg);
  if (it != regs_.end()) return it->second;
  // A fixed mix of the address and the seed (a 32-bit finaliser).
  uint32_t x = (reg ^ seed_) * 0x9E3779B1u + 0x7F4A7C15u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  return x ^ (x >> 16);
}

namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

uint32_t RegisterFile::peek(uint32_t reg) const {
  if (window_ && reg == kWindowCommand) return command_ | (busy() ? kWindowBusy : 0);
  return mac_.peek(reg);
}

uint32_t RegisterFile::read(uint32_t reg) {
  uint32_t value = peek(reg);
  log_.push_back({'R', reg, value});
  if (!window_) return value;
  // The value was taken before the count drops, so the poll that completes a command still reads
  // busy: with one busy poll, the first read shows the bit and the second does not.
  if (reg == kWindowCommand && busy() && busyLeft_ != kBusyForever && --busyLeft_ == 0)
    complete();
  if (reg == kWindowReadData && busy()) ruleBreak("read data 0x4408 read while busy");
  return value;
}

void RegisterFile::write(uint32_t reg, uint32_t value) {
  log_.push_back({'W', reg, value});
  if (window_ && reg == kWindowCommand) {
    command(value);
    return;
  }
  if (window_ && reg == kWindowWriteData) {
    if (busy()) ruleBreak("write data 0x4404 written while busy");
    dataWritten_ = true;
  }
  mac_.poke(reg, value);
}

// Refused commands return before command_ changes. A write command without fresh data is recorded
// as a rule break but still runs.
void RegisterFile::command(uint32_t value) {
  if (busy()) {
    ruleBreak("command " + hex(value) + " while busy with " + hex(*pending_));
    return;
  }
  const bool read = value & kWindowRead, write = value & kWindowWrite;
  if (value & ~0x3FFu) {
    ruleBreak("command " + hex(value) + " has bits outside 9:8 and 7:0");
    return;
  }
  if (read == write) {
    ruleBreak("command " + hex(value) + " is neither a read nor a write");
    return;
  }
  if (write && !dataWritten_)
    ruleBreak("write command " + hex(value) + " with no write data since the last command");
  // A read command clears it too, so data written before a read does not count for a later write
  // command.
  dataWritten_ = false;
  command_ = value;
  pending_ = value;
  busyLeft_ = busyPolls_;
  if (busyLeft_ == 0) complete();
}

void RegisterFile::complete() {
  // The low byte counts 32-bit words: 0x1D4 gives 0xD4 * 4 = 0x350. Write data is fetched here, at
  // the end of the busy time.
  const uint32_t address = (*pending_ & 0xFF) * 4;
  if (*pending_ & kWindowRead) mac_.poke(kWindowReadData, indirect_.peek(address));
  else indirect_.poke(address, mac_.peek(kWindowWriteData));
  pending_.reset();
}

void RegisterFile::ruleBreak(const std::string& text) {
  ruleBreaks_.push_back(text);
  std::cerr << "macregs: rule violated: " << text << "\n";
}

namespace {

RegisterFile file;

uint32_t readCallback(uint32_t, uint32_t, uint32_t reg) { return file.read(reg); }
void writeCallback(uint32_t, uint32_t, uint32_t reg, uint32_t value) { file.write(reg, value); }

}  // namespace

RegisterFile& registerFile() { return file; }
// Assigning in place keeps references from registerFile() valid.
void resetRegisterFile() { file = RegisterFile{}; }

ContextPtr directContext() {
  return ContextPtr(createRegisterContext(0, 0, readCallback, writeCallback));
}

ContextPtr recordingContext() {
  return ContextPtr(createRecordingContext(0, 0, readCallback, writeCallback));
}

}  // namespace macregs
