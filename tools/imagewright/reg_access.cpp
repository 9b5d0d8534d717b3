// Whole-register and bit-field access through a register context, and the
// same operations on the indirect register space behind the 0x4400 window.
#include <cerrno>
#include <ctime>

#include "recording_cache.h"
#include "reg_context.h"
#include "regfields/indirect_window.h"

namespace imagewright {
namespace {

constexpr uint32_t kNoContext = 0xFFFFFFFF;
constexpr uint32_t kIndirectReadCommand = 0x200;
constexpr uint32_t kIndirectWriteCommand = 0x100;
constexpr int kIndirectBusyPolls = 100;
constexpr uint32_t kIndirectBusySleepUs = 1000;

uint32_t readHardware(MacRegisterContext* context, uint32_t reg) {
  return context->read(context->adapter, context->port, reg);
}

void writeHardware(MacRegisterContext* context, uint32_t reg, uint32_t value) {
  context->write(context->adapter, context->port, reg, value);
}

// A register value as a bit-field read takes it: from the cache of a recording
// context, else from the hardware (then cached unmarked on a recording context).
uint32_t currentValue(MacRegisterContext* context, uint32_t reg) {
  if (!isRecording(context)) return readHardware(context, reg);
  RecordingRegisterContext& recording = *asRecording(context);
  if (auto cached = cachedValue(recording, reg)) return *cached;
  uint32_t value = readHardware(context, reg);
  recordCachedRegister(recording, MAC_REG_CACHE_ENTRIES, 0, reg, value);
  return value;
}

// A write as every write operation makes it.  A recording context holds it for
// the next flush; when its cache is full the cache is flushed first and the
// write goes straight through, so no write is lost and their order is kept.
void storeValue(MacRegisterContext* context, uint32_t reg, uint32_t value) {
  if (!isRecording(context)) {
    writeHardware(context, reg, value);
    return;
  }
  RecordingRegisterContext& recording = *asRecording(context);
  if (recordCachedRegister(recording, findCachedRegister(recording, reg), 1, reg, value)) return;
  flushRecordingContext(context);
  writeHardware(context, reg, value);
}

uint32_t mergeField(uint32_t current, uint32_t mask, uint32_t shift, uint32_t value) {
  return (current & ~mask) | ((value << (shift % 32)) & mask);
}

uint32_t extractField(uint32_t value, uint32_t mask, uint32_t shift) {
  return (value & mask) >> (shift % 32);
}

uint32_t indirectCommand(uint32_t address, uint32_t command) { return (address >> 2) | command; }

}  // namespace
}  // namespace imagewright

using namespace imagewright;

extern "C" {

uint32_t macRegRead(MacRegisterContext* context, uint32_t reg) noexcept {
  if (!context) return kNoContext;
  if (!isRecording(context)) return readHardware(context, reg);
  // A register read through a recording context is marked for write-back.
  RecordingRegisterContext& recording = *asRecording(context);
  uint32_t index = findCachedRegister(recording, reg);
  uint32_t value = index < MAC_REG_CACHE_ENTRIES ? recording.cache[index].value
                                                 : readHardware(context, reg);
  recordCachedRegister(recording, index, 1, reg, value);
  return value;
}

void macRegWrite(MacRegisterContext* context, uint32_t reg, uint32_t value) noexcept {
  if (!context) return;
  storeValue(context, reg, value);
}

uint32_t macBitRead(MacRegisterContext* context, uint32_t reg, uint32_t mask,
                    uint32_t shift) noexcept {
  if (!context) return kNoContext;
  return extractField(currentValue(context, reg), mask, shift);
}

void macBitWrite(MacRegisterContext* context, uint32_t reg, uint32_t mask, uint32_t shift,
                 uint32_t value) noexcept {
  if (!context) return;
  storeValue(context, reg, mergeField(currentValue(context, reg), mask, shift, value));
}

void sleepMicroseconds(uint32_t microseconds) noexcept {
  timespec left{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void waitIndirectWindow(MacRegisterContext* context) noexcept {
  for (int poll = 0; poll < kIndirectBusyPolls; ++poll) {
    if (indirectWindowBusyGet(context) == 0) return;
    sleepMicroseconds(kIndirectBusySleepUs);
  }
}

uint32_t indirectRegRead(MacRegisterContext* context, uint32_t address) noexcept {
  if (!context) return kNoContext;
  indirectWindowCommandSet(context, indirectCommand(address, kIndirectReadCommand));
  waitIndirectWindow(context);
  return indirectWindowReadDataGet(context);
}

void indirectRegWrite(MacRegisterContext* context, uint32_t address, uint32_t value) noexcept {
  if (!context) return;
  indirectWindowWriteDataSet(context, value);
  indirectWindowCommandSet(context, indirectCommand(address, kIndirectWriteCommand));
  waitIndirectWindow(context);
}

uint32_t indirectBitRead(MacRegisterContext* context, uint32_t address, uint32_t mask,
                         uint32_t shift) noexcept {
  if (!context) return kNoContext;
  return extractField(indirectRegRead(context, address), mask, shift);
}

void indirectBitWrite(MacRegisterContext* context, uint32_t address, uint32_t mask,
                      uint32_t shift, uint32_t value) noexcept {
  if (!context) return;
  indirectRegWrite(context, address,
                   mergeField(indirectRegRead(context, address), mask, shift, value));
}

}  // extern "C"
