// The trust-anchor chip's window as user space and the board see it: where
// the window is, the one command and its 24-byte record, and the chip's
// ranges in the window.  Shared by tesselbus's tests and its fuzz target.
#pragma once

#include <array>
#include <cstdint>

namespace tessel_chip {

constexpr uint64_t kBase = 0xFDFF8000;
constexpr uint32_t kRw = 0xC0187865;
constexpr int kERESTARTSYS = 512;
constexpr uint32_t kRead = 0, kWrite = 1;

// The chip's ranges in the window, in the order they are searched: chip
// address, window offset, size.
struct Region {
  uint32_t chip, offset, size;
};
constexpr std::array<Region, 9> kRegions = {{{0x0000, 0x000, 0x24},
                                             {0x00F0, 0x0F0, 0x4},
                                             {0x0100, 0x500, 0x200},
                                             {0x1000, 0x100, 0xC},
                                             {0x2000, 0x200, 0x30},
                                             {0x3000, 0x330, 0x10},
                                             {0x3100, 0x400, 0x100},
                                             {0xC000, 0x300, 0x24},
                                             {0xE000, 0x700, 0x800}}};

struct Request {
  uint32_t op, addr, count, reserved;
  uint64_t buf;
};
static_assert(sizeof(Request) == 24);

}  // namespace tessel_chip
