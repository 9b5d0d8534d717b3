/*
 * Runs each frame to completion inside the register write that sets the start bit, so busy is a
 * count of later command reads, not elapsed time. Writes store the fields, start() consumes them
 * together with the register numbers latched by earlier address frames, and reads hand back the
 * result. A broken rule is only recorded with the bus; the access then goes ahead.
 */
#include "macmdio/mdio_engine.h"

#include <cstdio>

namespace macsim {

MdioEngine::MdioEngine(simphy::Bus& bus, MdioEngineConfig config) : bus_(bus), config_(config) {}

bool MdioEngine::owns(uint32_t offset) {
  return offset == kControl || offset == kCommand || offset == kWriteData || offset == kAddress ||
         offset == kResult || offset == kSemaphore;
}

// Formats that use neither a nor b are fine: printf ignores surplus arguments. Text beyond 127
// characters is cut.
void MdioEngine::violation(const char* format, uint32_t a, uint32_t b) {
  char what[128];
  std::snprintf(what, sizeof what, format, a, b);
  bus_.violations().add(std::string("MAC MDIO: ") + what);
}

uint32_t MdioEngine::read32(uint32_t offset) {
  switch (offset) {
    case kControl: return control_;
    case kWriteData: return write_data_;
    case kAddress: return address_;
    case kResult: return result_;
    case kCommand: {
      const bool shown = busy();
      // Each read spends one count after sampling busy, so busy_reads = 2 gives two busy reads and
      // a clear third.
      if (busy_left_ > 0) --busy_left_;
      return command_ | (shown ? kBusy : 0);
    }
    case kSemaphore: {
      if (taken_) return 0;
      bool other_holds = config_.semaphore == Semaphore::held_for_good ||
                         (config_.semaphore == Semaphore::held_for_reads &&
                          semaphore_reads_ < config_.held_reads);
      // Never reset, not even by a release: after one earlier successful read, held_reads = 6
      // refuses five more.
      ++semaphore_reads_;
      if (other_holds) return 0;
      taken_ = true;
      ++acquisitions_;
      return 1;
    }
    default: return 0;
  }
}

bool MdioEngine::busy() const { return config_.stuck_busy || busy_left_ > 0; }

// The fields of a frame are sampled while it runs: rewriting one (the
// command, data or address register, or the mode bit) before busy clears is
// a software fault.  A start while busy is recorded by start() itself.
void MdioEngine::check_rewrite(uint32_t offset, uint32_t value) {
  if (!busy()) return;
  // XOR keeps only a changed mode bit, so flipping bit 14 alone passes.
  if (offset == kControl && !((control_ ^ value) & kClause45)) return;
  if (offset == kCommand && (value & kStart)) return;
  violation("0x%04X rewritten while the master is busy", offset);
}

void MdioEngine::write32(uint32_t offset, uint32_t value) {
  // Must precede the store, because the check compares value with the old control_.
  if (offset != kResult && offset != kSemaphore) check_rewrite(offset, value);
  switch (offset) {
    case kControl: control_ = value; return;
    case kWriteData: write_data_ = value; return;
    case kAddress: address_ = value; return;
    case kResult: return;
    case kCommand:
      command_ = value & ~(kStart | kBusy);
      if (value & kStart) start(value);
      return;
    case kSemaphore:
      if (!(value & 1)) return;
      if (!taken_) violation("semaphore released while software did not hold it");
      taken_ = false;
      ++releases_;
      return;
    default: return;
  }
}

void MdioEngine::start(uint32_t command) {
  if (control_ & kFirmwareOwns) violation("start while firmware drives the master (0x0280 = 0x%X)", control_);
  if (busy()) violation("start while busy");
  if (!taken_) violation("start without holding the semaphore (0x03A0)");
  if (!(control_ & kClause45)) violation("start with the clause-45 mode bit clear (0x0280 = 0x%X)", control_);
  const uint32_t mmd = command & 0x1F, phy = (command >> 5) & 0x1F, op = (command >> 12) & 3;
  if (mmd == 0) violation("frame to MMD 0 (command 0x%X)", command);
  // PHY 2, MMD 0x1E gives 0x5E.
  const uint32_t key = phy << 5 | mmd;
  // count() does not insert, whereas latched_[key] below would create an entry of 0, so this test
  // comes first.
  if ((op == kOpRead || op == kOpWrite) && !latched_.count(key))
    violation("read or write frame with no address frame before it for PHY %u MMD 0x%X", phy, mmd);
  Frame f{op, phy, mmd, 0};
  switch (op) {
    case kOpAddress:
      f.value = latched_[key] = address_ & 0xFFFF;
      break;
    case kOpRead:
      f.value = result_ = bus_.mdioRead(phy, mmd, latched_[key]);
      break;
    case kOpWrite:
      f.value = write_data_ & 0xFFFF;
      bus_.mdioWrite(phy, mmd, latched_[key], f.value);
      break;
    default:
      violation("operation code 0 (command 0x%X)", command);
  }
  // Operation 0 is logged too, with value 0 and no bus access.
  frames_.push_back(f);
  // Set last, so the busy check above sees the previous frame's count.
  busy_left_ = config_.busy_reads;
}

}  // namespace macsim
