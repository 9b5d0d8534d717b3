// The network controller MAC's MDIO master, as 32-bit registers at their
// BAR 0 offsets, driving clause-45 frames on a simulated PHY bus.
//
//   0x0280 control   bit 14: 1 while the controller's firmware drives the
//                    master, 0 while software does; bit 0: clause-45 mode.
//                    Stored; firmware drives the master at power-up.
//   0x0284 command   bits 4:0 MMD, 9:5 PHY address, 13:12 operation (1 read,
//                    2 write, 3 address), 15 start, 31 busy.  A store with
//                    start set runs the frame at once; start then reads 0 and
//                    busy reads 1 for `busy_reads` reads (always, when stuck).
//   0x0288 data      bits 15:0: what a write frame sends.
//   0x028C address   bits 15:0: the register number an address frame latches
//                    for the PHY and MMD it names.
//   0x0290 result    bits 15:0: what the last read frame returned.
//   0x03A0 semaphore bit 0 is shared with the controller's other agents: a
//                    read that finds it free returns 1 and takes it for
//                    software; while taken it reads 0; writing bit 0 = 1
//                    gives it back.  It can be held by another agent for a
//                    number of reads, or for good.
//
// Rules checked, recorded with the bus's violations: a start while firmware
// drives the master (0x0280 bit 14 set), a start while busy, a start without
// holding the semaphore, a start with the clause-45 mode bit (0x0280 bit 0)
// clear, a frame to MMD 0, a read or write frame with no address frame
// before it for that PHY and MMD, a store to 0x0284, 0x0288 or 0x028C (or
// one that changes the mode bit) while busy, an operation code 0, a release
// of a semaphore software does not hold.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "simphy/bus.h"

namespace macsim {

enum class Semaphore { free, held_for_reads, held_for_good };

struct MdioEngineConfig {
  Semaphore semaphore = Semaphore::free;
  uint32_t held_reads = 0;  // held_for_reads: reads of 0x03A0 that still find it taken
  uint32_t busy_reads = 0;  // reads of 0x0284 that show busy after each start
  bool stuck_busy = false;  // busy never clears
};

struct Frame {
  uint32_t op, phy, mmd, value;  // value: the data written or read, or the latched address
  bool operator==(const Frame&) const = default;
};

class MdioEngine {
 public:
  static constexpr uint32_t kControl = 0x0280, kCommand = 0x0284, kWriteData = 0x0288,
                            kAddress = 0x028C, kResult = 0x0290, kSemaphore = 0x03A0;
  static constexpr uint32_t kClause45 = 1u << 0, kFirmwareOwns = 1u << 14, kStart = 1u << 15,
                            kBusy = 1u << 31;
  static constexpr uint32_t kOpRead = 1, kOpWrite = 2, kOpAddress = 3;

  explicit MdioEngine(simphy::Bus& bus, MdioEngineConfig config = {});

  // Whether the register at `offset` belongs to the MDIO master.
  static bool owns(uint32_t offset);
  uint32_t read32(uint32_t offset);
  void write32(uint32_t offset, uint32_t value);

  MdioEngineConfig& config() { return config_; }
  // Software holds the semaphore now.
  bool semaphore_taken() const { return taken_; }
  uint32_t acquisitions() const { return acquisitions_; }
  uint32_t releases() const { return releases_; }
  // Every frame run, in order.
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  bool busy() const;
  void check_rewrite(uint32_t offset, uint32_t value);
  void start(uint32_t command);
  void violation(const char* format, uint32_t a = 0, uint32_t b = 0);

  simphy::Bus& bus_;
  MdioEngineConfig config_;
  uint32_t control_ = kFirmwareOwns;
  uint32_t command_ = 0, write_data_ = 0, address_ = 0, result_ = 0;
  uint32_t busy_left_ = 0;
  uint32_t semaphore_reads_ = 0;
  bool taken_ = false;
  uint32_t acquisitions_ = 0, releases_ = 0;
  std::map<uint32_t, uint32_t> latched_;  // (PHY << 5 | MMD) -> register number
  std::vector<Frame> frames_;
};

}  // namespace macsim
