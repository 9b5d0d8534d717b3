/*
 * Backs the read and write callbacks of register contexts with a map of values. Both callbacks
 * ignore their first two arguments and go to the one file object, so all contexts made here share
 * its values and its log. A read logs what peek finds but stores nothing, so an unwritten register
 * keeps reading the same pattern.
 */
#include "register_file.h"

#include <iomanip>

namespace regfields::test {

std::ostream& operator<<(std::ostream& out, const Access& access) {
  return out << access.op << " 0x" << std::hex << std::uppercase << access.reg << " 0x"
             << access.value << std::dec;
}

uint32_t RegisterFile::peek(uint32_t reg) const {
  auto it = regs_.find(reg);
  if (it != regs_.end()) return it->second;
  // A fixed mix of the address (a 32-bit finaliser), different for each register.
  uint32_t x = reg * 0x9E3779B1u + 0x7F4A7C15u;
  // Xor-shifts and odd multipliers can be undone modulo 2^32, which is why no two addresses share
  // a value.
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  return x ^ (x >> 16);
}

uint32_t RegisterFile::read(uint32_t reg) {
  uint32_t value = peek(reg);
  log_.push_back({'R', reg, value});
  return value;
}

void RegisterFile::write(uint32_t reg, uint32_t value) {
  log_.push_back({'W', reg, value});
  regs_[reg] = value;
}

namespace {

RegisterFile file;

uint32_t readCallback(uint32_t, uint32_t, uint32_t reg) { return file.read(reg); }
void writeCallback(uint32_t, uint32_t, uint32_t reg, uint32_t value) { file.write(reg, value); }

}  // namespace

RegisterFile& registerFile() { return file; }
// Assigning in place keeps references from registerFile() valid, and contexts made earlier see the
// emptied file.
void resetRegisterFile() { file = RegisterFile{}; }

ContextPtr directContext() {
  return ContextPtr(createRegisterContext(0, 0, readCallback, writeCallback));
}

ContextPtr recordingContext() {
  return ContextPtr(createRecordingContext(0, 0, readCallback, writeCallback));
}

}  // namespace regfields::test
