// Which PHY registers are requested through the PIF mailbox: the NEC and DEC
// registers of MMD 0x1F (the same offsets in each of four 4 KiB blocks) and
// all of MMD 28.
#include <bitset>
#include <cstddef>

#include "regbridge.h"

namespace {

constexpr uint32_t kListMmd = 0x1F;

struct Run {
  uint32_t first, last, step;
};

// Each list as runs of offsets within a block, both ends included.
constexpr Run kNec[] = {
    {0x037, 0x039, 1}, {0x045, 0x04A, 1}, {0x06F, 0x06F, 1}, {0x093, 0x095, 1},
    {0x0F3, 0x0F5, 1}, {0x1C0, 0x1C1, 1}, {0x803, 0x803, 1}, {0x807, 0x807, 1},
    {0x812, 0x812, 1}, {0x81C, 0x81C, 1}, {0x82E, 0x839, 1}, {0x980, 0x9D8, 8},
};
constexpr Run kNecFives = {0x280, 0x2D8, 8};  // 0x280+8k .. 0x284+8k

constexpr Run kDec[] = {
    {0x035, 0x035, 1}, {0x041, 0x042, 1}, {0x06D, 0x06D, 1}, {0x090, 0x090, 1},
    {0x0F0, 0x0F2, 1}, {0x1A0, 0x1A1, 1}, {0x800, 0x800, 1}, {0x805, 0x805, 1},
    {0x811, 0x811, 1}, {0x81A, 0x81A, 1}, {0x82A, 0x82D, 1}, {0x900, 0x978, 8},
};
constexpr Run kDecFives = {0x200, 0x278, 8};

using Offsets = std::bitset<0x1000>;

template <size_t N>
Offsets offsets(const Run (&runs)[N], Run fives) {
  Offsets set;
  for (const Run& r : runs)
    for (uint32_t o = r.first; o <= r.last; o += r.step) set.set(o);
  for (uint32_t base = fives.first; base <= fives.last; base += fives.step)
    for (uint32_t o = base; o <= base + 4; ++o) set.set(o);
  return set;
}

const Offsets& nec() {
  static const Offsets set = offsets(kNec, kNecFives);
  return set;
}

const Offsets& dec() {
  static const Offsets set = offsets(kDec, kDecFives);
  return set;
}

// The four blocks are at 0x8000, 0x9000, 0xA000 and 0xB000.
bool in_list(const Offsets& set, uint32_t mmd, uint32_t reg) {
  return mmd == kListMmd && reg >= 0x8000 && reg <= 0xBFFF && set.test(reg & 0xFFF);
}

}  // namespace

extern "C" {

uint32_t isNECRegister(uint32_t mmd, uint32_t reg) noexcept { return in_list(nec(), mmd, reg); }

uint32_t isDECRegister(uint32_t mmd, uint32_t reg) noexcept { return in_list(dec(), mmd, reg); }

uint32_t isKestrinListRegister(uint32_t mmd, uint32_t) noexcept { return mmd == 3; }

uint32_t shouldDelegateRead(uint32_t mmd, uint32_t reg) noexcept {
  return isNECRegister(mmd, reg) || isDECRegister(mmd, reg) || mmd == 28;
}

uint32_t shouldDelegateWrite(uint32_t mmd, uint32_t) noexcept { return mmd == 28; }

uint32_t shouldDelegateRead32(uint32_t, uint32_t) noexcept { return 0; }
uint32_t shouldDelegateWrite32(uint32_t, uint32_t) noexcept { return 0; }
uint32_t shouldDelegateRead64(uint32_t, uint32_t) noexcept { return 0; }
uint32_t shouldDelegateWrite64(uint32_t, uint32_t) noexcept { return 0; }

}  // extern "C"
