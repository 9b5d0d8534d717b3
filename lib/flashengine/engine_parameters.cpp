// The parameter record: defaults, the part's own values, the SFDP table, and
// the prepared command words.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine_io.h"

namespace flash {
namespace {

// The record's layout is fixed: a peer exports it.
static_assert(sizeof(FlashParameters) == 84);
static_assert(offsetof(FlashParameters, chipEraseOpcode) == 4);
static_assert(offsetof(FlashParameters, timeoutSeconds) == 38);
static_assert(offsetof(FlashParameters, writeEnableWord1) == 40);
static_assert(offsetof(FlashParameters, pageSizeSwitchWord2) == 78);
static_assert(offsetof(FlashParameters, capacity) == 80);
static_assert(offsetof(FlashContext, parameters) == 16);
static_assert(offsetof(FlashContext, rawId) == 100);
static_assert(sizeof(FlashContext) == 112);
static_assert(offsetof(FlashInformation, version) == 70);

constexpr uint16_t kVolatileStatusEnable = 0x50;
constexpr uint16_t kWriteEnable = 0x06;
constexpr uint16_t kSfdpDefaultTimeout = 60;

// The fields of the serial flash discoverable parameters (JESD216) that the
// SFDP path reads: `width` bits from bit `low` of a dword.
namespace sfdp {

struct Field {
  unsigned low, width;
};
constexpr uint32_t field(uint32_t dword, Field f) {
  return (dword >> f.low) & ((uint32_t{1} << f.width) - 1);
}

// The SFDP header's second dword (address 4).
constexpr uint32_t kSfdpHeaderSecond = 4;
constexpr Field kParameterHeaderCount{16, 8};  // the number of parameter headers, less one

// The parameter headers, two dwords each, from address 8.
constexpr uint32_t kFirstParameterHeader = 8, kParameterHeaderBytes = 8;
// First dword.
constexpr Field kIdLsb{0, 8}, kTableMinor{8, 8}, kTableMajor{16, 8};
constexpr Field kTableLength{24, 8};  // in dwords
// Second dword.
constexpr Field kTablePointer{0, 24}, kIdMsb{24, 8};
// The basic flash parameter table's identifier, FF00h.
constexpr uint32_t kBasicIdLsb = 0x00, kBasicIdMsb = 0xFF;

// The basic flash parameter table, dwords numbered from 1.
// DWORD 1.
constexpr Field kEraseSizes{0, 2};
constexpr uint32_t kErase4KUniform = 1;  // a 4 KiB erase throughout the part
// Bit 3 volatile status register, bit 4 the enable that writes it (0: 50h).
constexpr Field kVolatileStatus{3, 2};
constexpr uint32_t kVolatileStatusAfter50h = 1;
constexpr Field kErase4KOpcode{8, 8};
// DWORD 2: the density.
constexpr uint32_t kDensityIsExponent = 0x80000000;
constexpr Field kDensityExponent{0, 5};
// DWORDs 8 and 9: two erase types each, a size exponent and an opcode apiece.
constexpr Field kFirstEraseType{0, 16}, kSecondEraseType{16, 16};
constexpr Field kEraseTypeSizeExponent{0, 8}, kEraseTypeOpcode{8, 8};
// DWORD 10.
constexpr Field kEraseTimeMultiplier{0, 4};  // maximum = 2 * (multiplier + 1) * typical
// DWORD 11.
constexpr Field kPageSizeExponent{4, 4};
constexpr Field kChipEraseTimeCount{24, 5}, kChipEraseTimeUnit{29, 2};
// DWORD 14: busy polled through the flag status register (70h, bit 7).
constexpr uint32_t kFlagStatusPolling = 1u << 3;
// DWORD 16: status register 1 volatile, its writes enabled with 50h.
constexpr uint32_t kStatus1VolatileAfter50h = 1u << 2;

}  // namespace sfdp

template <class T>
T clampTo(uint64_t v) {
  return static_cast<T>(std::min<uint64_t>(v, std::numeric_limits<T>::max()));
}

void setDefaults(FlashParameters &p, uint32_t type) {
  p = FlashParameters{};
  p.type = type;
  p.chipEraseOpcode = 0xC7;
  p.writeEnableOpcode = kWriteEnable;
  p.writeStatusOpcode = 0x01;
  p.readStatusOpcode = 0x05;
  p.readyMask = 0x01;
  p.readOpcode = 0x03;
  p.programOpcode = 0x02;
  p.pageSize = 256;
  p.timeoutSeconds = 10;
}

void setErase(uint16_t &opcode, uint16_t &pages, const EraseUnit &u) {
  opcode = u.opcode;
  pages = u.pages;
}

void fromPart(FlashParameters &p, const PartSpec &s, uint8_t dataflashProgramOpcode) {
  p.capacity = s.capacity;
  p.pageSize = s.pageSize;
  p.chipEraseOpcode = s.chipEraseOpcode;
  p.readStatusOpcode = s.readStatusOpcode;
  p.readyMask = s.readyMask;
  p.readyPolarity = s.readyPolarity;
  setErase(p.erase1Opcode, p.erase1Pages, s.erase1);
  setErase(p.erase2Opcode, p.erase2Pages, s.erase2);
  setErase(p.erase3Opcode, p.erase3Pages, s.erase3);
  p.timeoutSeconds = s.timeoutSeconds;
  p.pageBufferPart = s.dataflash ? 1 : 0;
  if (s.dataflash)
    p.programOpcode = s.programsWithBuiltInErase ? dataflash::kProgramWithErase
                                                 : dataflashProgramOpcode;
}

}  // namespace

int Engine::parameters(const ZQ_PortHandle &t, uint32_t type, FlashParameters &p) {
  setDefaults(p, type);
  if (type == ZQ_FLASH_TYPE_NO_FLASH || type == ZQ_FLASH_TYPE_UNKNOWN)
    return ZQ_FLASH_TYPE_UNUSABLE;
  if (type == ZQ_FLASH_TYPE_SFDP) {
    sfdpParameters(t, p);
    return ZQ_SUCCESS;
  }
  if (const PartSpec *s = part(type)) fromPart(p, *s, profile_.dataflashProgramOpcode);
  prepareCommandWords(t, p);
  return ZQ_SUCCESS;
}

void Engine::prepareCommandWords(const ZQ_PortHandle &t, FlashParameters &p) const {
  if (!backend_.serves(t.kind)) return;
  const PartSpec *s = part(p.type);
  const bool dataflash = s && s->dataflash;
  const bool chipEraseAddress = dataflash || (s && s->dieSize);
  auto op = [](uint16_t opcode) { return static_cast<uint16_t>(opcode & 0xFF); };
  // The volatile status-register enable sets no write-enable latch: erase and
  // program always get the standard enable.
  const uint16_t enable =
      p.writeEnableOpcode == kVolatileStatusEnable ? kWriteEnable : p.writeEnableOpcode;
  p.writeEnableWord1 = dataflash ? 0 : kStart | op(enable);
  p.writeEnableWord2 = 0;
  p.chipEraseWord1 = kStart | op(p.chipEraseOpcode);
  p.chipEraseWord2 = chipEraseAddress ? 3 : 0;
  p.writeStatusWord1 = dataflash ? 0 : kStart | op(p.writeStatusOpcode);
  p.writeStatusWord2 = dataflash ? 0 : 1;
  p.readStatusWord1 = kStart | op(p.readStatusOpcode);
  p.readStatusWord2 = 0x0100;
  p.readWord1 = kStart | op(p.readOpcode);
  p.readWord2 = 0x0403;
  p.readBurstWord1 = kStart | kHold | op(p.readOpcode);
  p.readBurstWord2 = 0x0403;
  p.programBurstWord1 = kStart | kWrite | kHold | op(p.programOpcode);
  p.programBurstWord2 = 0x0403;
  p.readByteWord1 = kStart | op(p.readOpcode);
  p.readByteWord2 = 0x0103;
  p.programLastWord = kWrite | op(p.programOpcode);
  p.programLastStartWord = kStart | kWrite | op(p.programOpcode);
  p.pageSizeSwitchWord1 = kStart | 0x3D;
  p.pageSizeSwitchWord2 = 3;
}

void Engine::sfdpParameters(const ZQ_PortHandle &t, FlashParameters &p) {
  using namespace sfdp;
  auto word = [&](uint32_t address) { return readSfdpDword(t, address); };
  // The record becomes the SFDP part's, whatever part it held before: the
  // command words prepared below follow its type.
  setDefaults(p, ZQ_FLASH_TYPE_SFDP);
  p.erase1Opcode = p.erase2Opcode = p.erase3Opcode = 0xFF;
  p.timeoutSeconds = kSfdpDefaultTimeout;

  // The basic flash parameter table: the last header that names it wins.
  const uint32_t headers = field(word(kSfdpHeaderSecond), kParameterHeaderCount) + 1;
  bool found = false;
  uint32_t length = 0, major = 0, minor = 0, table = 0;
  for (uint32_t i = 0; i < headers; ++i) {
    const uint32_t address = kFirstParameterHeader + kParameterHeaderBytes * i;
    const uint32_t a = word(address), b = word(address + 4);
    if (field(a, kIdLsb) == kBasicIdLsb && field(b, kIdMsb) == kBasicIdMsb) {
      found = true;
      length = field(a, kTableLength);
      major = field(a, kTableMajor);
      minor = field(a, kTableMinor);
      table = field(b, kTablePointer);
    }
  }
  if (!found) {  // nothing describes the part: capacity 0 refuses every image
    prepareCommandWords(t, p);
    return;
  }
  // Revision 1.5 and later: the dwords past DWORD 9 are read, each only when
  // the table is long enough to hold it.
  const bool newer = major >= 2 || minor >= 5;
  auto dword = [&](uint32_t n) { return word(table + 4 * (n - 1)); };
  const uint32_t w1 = dword(1), w2 = dword(2), w8 = dword(8), w9 = dword(9);

  if (!newer || length < 16) {
    if (field(w1, kVolatileStatus) == kVolatileStatusAfter50h)
      p.writeEnableOpcode = kVolatileStatusEnable;
  } else if (dword(16) & kStatus1VolatileAfter50h) {
    p.writeEnableOpcode = kVolatileStatusEnable;
  }
  if (newer && length >= 14 && (dword(14) & kFlagStatusPolling)) {
    p.readStatusOpcode = 0x70;  // the flag status register: bit 7 set when ready
    p.readyMask = 0x80;
    p.readyPolarity = 1;
  }
  const uint32_t w11 = newer && length >= 11 ? dword(11) : 0;
  if (newer && length >= 11)
    p.pageSize = static_cast<uint16_t>(1u << field(w11, kPageSizeExponent));

  if (field(w1, kEraseSizes) == kErase4KUniform) {
    p.erase1Opcode = field(w1, kErase4KOpcode);
    p.erase1Pages = clampTo<uint16_t>(4096 / p.pageSize);
  }
  for (uint32_t type : {field(w8, kFirstEraseType), field(w8, kSecondEraseType),
                        field(w9, kFirstEraseType), field(w9, kSecondEraseType)}) {
    const uint32_t exponent = field(type, kEraseTypeSizeExponent);
    if (exponent == 0) continue;  // erase type not defined
    const uint64_t size = uint64_t{1} << (exponent & 31);
    const uint16_t opcode = field(type, kEraseTypeOpcode);
    const uint16_t pages = clampTo<uint16_t>(size / p.pageSize);
    if (size == 4096 || size > 65536) continue;
    if (size < 65536) {
      p.erase2Opcode = opcode;
      p.erase2Pages = pages;
    } else {
      p.erase3Opcode = opcode;
      p.erase3Pages = pages;
    }
  }

  if (newer && length >= 11) {
    // Typical chip erase time = (count + 1) units; the maximum, which bounds
    // the wait, is 2 * (multiplier + 1) times the typical time.
    static constexpr uint64_t kUnitMs[] = {16, 256, 4000, 64000};
    const uint64_t typicalMs =
        (field(w11, kChipEraseTimeCount) + 1) * kUnitMs[field(w11, kChipEraseTimeUnit)];
    const uint64_t seconds = (typicalMs + 500) / 1000;
    const uint64_t timeout = seconds * 2 * (field(dword(10), kEraseTimeMultiplier) + 1);
    p.timeoutSeconds = timeout ? clampTo<uint16_t>(timeout) : kSfdpDefaultTimeout;
  }

  // DWORD 2: bit 31 clear, the density in bits minus one; set, 2^N bits.
  const uint64_t bits = (w2 & kDensityIsExponent) ? uint64_t{1} << field(w2, kDensityExponent)
                                                  : uint64_t{w2} + 1;
  p.capacity = clampTo<uint32_t>(bits / 8);
  prepareCommandWords(t, p);
}

}  // namespace flash
