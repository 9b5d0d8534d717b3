// ZQ_API_GetConfiguration and ZQ_API_SetConfiguration: four signed high
// bytes, two flags of 3.E400, six slot registers, the c410 mode, eight
// patterns with their common enable, and three byte-swapped words with theirs.
#include <array>

#include "configuration.h"

namespace merrow {
namespace {

// Written in this order, as whole registers (the low byte 0).
constexpr std::array<Register, 4> kHighByteRegisters{{
    {0x1E, 0xC424}, {0x1E, 0xC422}, {0x1E, 0xC423}, {0x1E, 0xC421}}};
constexpr std::array<std::int16_t ZQ_Configuration::*, 4> kHighByteFields{
    &ZQ_Configuration::highByteC424, &ZQ_Configuration::highByteC422,
    &ZQ_Configuration::highByteC423, &ZQ_Configuration::highByteC421};

constexpr Register kPcsE400{0x03, 0xE400};
constexpr Register kPcsE400Tarvo{0x03, 0xE400, kTarvoOnly};  // bit 15 exists on TARVO only
constexpr std::uint16_t kE400Bit15 = 0x8000;
constexpr std::uint16_t kE400Bit0 = 0x0001;

constexpr std::uint16_t kFirstSlot = 0xC430;
constexpr std::size_t kSlots = 6;
constexpr Register slotRegister(std::size_t k) {
  return {0x1E, static_cast<std::uint16_t>(kFirstSlot + k)};
}

// The single-bit fields of a slot and their bits; bits 15 and 14 exist on
// kinds 1 to 4 only.
struct SlotBit {
  std::uint32_t ZQ_ConfigurationSlot::*field;
  std::uint8_t bit;
  bool keshToDovaOnly;
};
constexpr std::array<SlotBit, 9> kSlotBits{{
    {&ZQ_ConfigurationSlot::bit8, 8, false},
    {&ZQ_ConfigurationSlot::bit7, 7, false},
    {&ZQ_ConfigurationSlot::bit15, 15, true},
    {&ZQ_ConfigurationSlot::bit14, 14, true},
    {&ZQ_ConfigurationSlot::bit6, 6, false},
    {&ZQ_ConfigurationSlot::bit5, 5, false},
    {&ZQ_ConfigurationSlot::bit4, 4, false},
    {&ZQ_ConfigurationSlot::bit3, 3, false},
    {&ZQ_ConfigurationSlot::bit2, 2, false},
}};
constexpr std::uint16_t kSlotLowBits = 0x0003;

// The c410 mode values.
constexpr std::uint32_t kC410Bit6Only = 0;
constexpr std::uint32_t kC410Both = 1;
constexpr std::uint32_t kC410Off = 2;

// Written in this order; each field holds its register with the bytes swapped.
constexpr std::array<Register, 3> kSwappedWordRegisters{{
    {0x1D, 0xC339}, {0x1D, 0xC33A}, {0x1D, 0xC33B}}};

bool hasSlotBit(const SlotBit& b, std::uint32_t kind) {
  return !b.keshToDovaOnly || kKeshToDova.contains(kind);
}

void readSlot(const ZQ_PortHandle& h, std::size_t k, ZQ_ConfigurationSlot& slot) noexcept {
  const std::uint16_t v = regRead(h, slotRegister(k));
  for (const SlotBit& b : kSlotBits) slot.*b.field = hasSlotBit(b, h.kind) ? (v >> b.bit) & 1u : 0;
  slot.bits1to0 = v & kSlotLowBits;
}

// The slot's word, composed from zero: bits 13:9 are lost.
std::uint16_t slotWord(std::uint32_t kind, const ZQ_ConfigurationSlot& slot) {
  std::uint16_t v = 0;
  for (const SlotBit& b : kSlotBits)
    if (hasSlotBit(b, kind) && slot.*b.field) v |= static_cast<std::uint16_t>(1u << b.bit);
  if (slot.bits1to0 >= 1 && slot.bits1to0 <= 3) v |= static_cast<std::uint16_t>(slot.bits1to0);
  return v;
}

std::uint32_t readC410Mode(const ZQ_PortHandle& h) noexcept {
  const std::uint16_t v = regRead(h, kAnVendorC410);
  if (!(v & kC410ModeEnable)) return kC410Off;
  return (v & kC410ModeBit7) ? kC410Both : kC410Bit6Only;
}

void writeC410Mode(const ZQ_PortHandle& h, std::uint32_t mode) noexcept {
  switch (mode) {
    case kC410Bit6Only:
      regUpdateIfDiffers(h, kAnVendorC410, kC410ModeBit7, 0);
      regUpdateIfDiffers(h, kAnVendorC410, kC410ModeEnable, kC410ModeEnable);
      break;
    case kC410Both:
      regUpdateIfDiffers(h, kAnVendorC410, kC410ModeBit7, kC410ModeBit7);
      regUpdateIfDiffers(h, kAnVendorC410, kC410ModeEnable, kC410ModeEnable);
      break;
    case kC410Off:  // bit 7 stays as it is
      regUpdateIfDiffers(h, kAnVendorC410, kC410ModeEnable, 0);
      break;
    default:
      break;
  }
}

void readPattern(const ZQ_PortHandle& h, std::size_t p, bool commonEnable,
                 ZQ_ConfigurationPattern& pattern) noexcept {
  bool anyWord = false;
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint16_t high = regRead(h, patternRegister(p, wordHighOffset(k)));
    const std::uint16_t low = regRead(h, patternRegister(p, wordLowOffset(k)));
    pattern.words[k] = std::uint32_t{high} << 16 | low;
    anyWord = anyWord || high != 0 || low != 0;
  }
  const std::uint16_t low = regRead(h, patternRegister(p, kValueLow));
  const std::uint16_t high = regRead(h, patternRegister(p, kValueHigh));
  pattern.value = patternValueFromRegisters({low, high});
  pattern.enable = commonEnable && anyWord;
}

// Words 0 to 3 (high half, then low half), then the value, each register
// written only where it differs.  Writing the empty pattern clears one.
void writePattern(const ZQ_PortHandle& h, std::size_t p,
                  const ZQ_ConfigurationPattern& pattern) noexcept {
  for (unsigned k = 0; k < 4; ++k) {
    regUpdateIfDiffers(h, patternRegister(p, wordHighOffset(k)), 0xFFFF,
                       static_cast<std::uint16_t>(pattern.words[k] >> 16));
    regUpdateIfDiffers(h, patternRegister(p, wordLowOffset(k)), 0xFFFF,
                       static_cast<std::uint16_t>(pattern.words[k]));
  }
  const PatternValueRegisters held = patternValueToRegisters(pattern.value);
  regUpdateIfDiffers(h, patternRegister(p, kValueLow), 0xFFFF, held.low);
  regUpdateIfDiffers(h, patternRegister(p, kValueHigh), 0xFFFF, held.high);
}

bool patternActive(const ZQ_ConfigurationPattern& p) {
  const bool anyWord = p.words[0] || p.words[1] || p.words[2] || p.words[3];
  return anyWord && p.enable != 0;
}

// On TARVO and KESH the patterns share one enable: while any pattern is
// active, the inactive ones are cleared rather than written.
void writePatterns(const ZQ_PortHandle& h, const ZQ_Configuration& c) noexcept {
  bool anyActive = false;
  for (const ZQ_ConfigurationPattern& p : c.patterns) anyActive = anyActive || patternActive(p);
  regUpdateIfDiffers(h, kCommonPatternEnable, 0x0001, anyActive ? 0x0001 : 0);
  const bool sharedEnable = kTarvoKesh.contains(h.kind);
  for (std::size_t p = 0; p < kPatterns; ++p) {
    const bool clear = sharedEnable && anyActive && !patternActive(c.patterns[p]);
    writePattern(h, p, clear ? ZQ_ConfigurationPattern{} : c.patterns[p]);
  }
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetConfiguration(const ZQ_PortHandle* port,
                                                 ZQ_Configuration* configuration) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_Configuration& c = *configuration;
  for (std::size_t i = 0; i < kHighByteRegisters.size(); ++i)
    c.*kHighByteFields[i] = static_cast<std::int8_t>(regRead(h, kHighByteRegisters[i]) >> 8);
  if (h.kind == ZQ_TARVO)
    c.e400Bit15Clear = (regRead(h, kPcsE400Tarvo) & kE400Bit15) ? 0 : 1;
  else if (isPhyFamily(h.kind))
    c.e400Bit15Clear = 0;
  c.e400Bit0Clear = (regRead(h, kPcsE400) & kE400Bit0) ? 0 : 1;
  for (std::size_t k = 0; k < kSlots; ++k) readSlot(h, k, c.slots[k]);
  c.c410Mode = readC410Mode(h);
  // A read skipped on kinds 2 to 4 gives 0: no common enable there.
  const bool commonEnable = regRead(h, kCommonPatternEnable) & 0x0001;
  for (std::size_t p = 0; p < kPatterns; ++p) readPattern(h, p, commonEnable, c.patterns[p]);
  c.wordC339 = swapBytes(regRead(h, kSwappedWordRegisters[0]));
  c.wordC33A = swapBytes(regRead(h, kSwappedWordRegisters[1]));
  c.wordC33B = swapBytes(regRead(h, kSwappedWordRegisters[2]));
  if (isPhyFamily(h.kind)) c.c338Bit0 = regRead(h, kPatternWordsEnable) & 0x0001;
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetConfiguration(const ZQ_PortHandle* port,
                                                 const ZQ_Configuration* configuration) noexcept {
  const ZQ_PortHandle& h = *port;
  const ZQ_Configuration& c = *configuration;
  // The product's low 16 bits: a negative byte arrives as 0xFB00, not sign
  // extended.
  for (std::size_t i = 0; i < kHighByteRegisters.size(); ++i)
    regWrite(h, kHighByteRegisters[i], static_cast<std::uint16_t>(c.*kHighByteFields[i] * 256));
  regUpdateIfDiffers(h, kPcsE400Tarvo, kE400Bit15, c.e400Bit15Clear ? 0 : kE400Bit15);
  regUpdateIfDiffers(h, kPcsE400, kE400Bit0, c.e400Bit0Clear ? 0 : kE400Bit0);
  for (std::size_t k = 0; k < kSlots; ++k)
    regWrite(h, slotRegister(k), slotWord(h.kind, c.slots[k]));
  writeC410Mode(h, c.c410Mode);
  writePatterns(h, c);
  regUpdateIfDiffers(h, kSwappedWordRegisters[0], 0xFFFF,
                     swapBytes(static_cast<std::uint16_t>(c.wordC339)));
  regUpdateIfDiffers(h, kSwappedWordRegisters[1], 0xFFFF,
                     swapBytes(static_cast<std::uint16_t>(c.wordC33A)));
  regUpdateIfDiffers(h, kSwappedWordRegisters[2], 0xFFFF, swapBytes(c.wordC33B));
  regUpdateIfDiffers(h, kPatternWordsEnable, 0x0001, c.c338Bit0 ? 0x0001 : 0);
  return ZQ_SUCCESS;
}
