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
  auto word = [&](uint32_t address) { return readSfdpDword(t, address); };
  setDefaults(p, p.type);
  p.erase1Opcode = p.erase2Opcode = p.erase3Opcode = 0xFF;
  p.timeoutSeconds = kSfdpDefaultTimeout;

  // The basic flash parameter table: the last header that names it wins.
  const uint32_t headers = ((word(4) >> 16) & 0xFF) + 1;
  bool found = false;
  uint32_t length = 0, major = 0, minor = 0, table = 0;
  for (uint32_t i = 0; i < headers; ++i) {
    const uint32_t a = word(8 + 8 * i), b = word(12 + 8 * i);
    if ((a & 0xFF) == 0 && (b >> 24) == 0xFF) {
      found = true;
      length = a >> 24;
      major = (a >> 16) & 0xFF;
      minor = (a >> 8) & 0xFF;
      table = b & 0xFFFFFF;
    }
  }
  if (!found) {  // nothing describes the part: capacity 0 refuses every image
    prepareCommandWords(t, p);
    return;
  }
  const bool newer = !(major < 2 && minor < 5);
  auto dword = [&](uint32_t n) { return word(table + 4 * (n - 1)); };
  const uint32_t w1 = dword(1), w2 = dword(2), w8 = dword(8), w9 = dword(9);

  if (!newer || length < 16) {
    if (((w1 >> 3) & 3) == 1) p.writeEnableOpcode = kVolatileStatusEnable;
  } else if (dword(16) & 0x4) {
    p.writeEnableOpcode = kVolatileStatusEnable;
  }
  if (newer && length >= 14 && (dword(14) & 0x8)) {
    p.readStatusOpcode = 0x70;
    p.readyMask = 0x80;
    p.readyPolarity = 1;
  }
  const uint32_t w11 = newer && length >= 11 ? dword(11) : 0;
  if (newer && length >= 11) p.pageSize = static_cast<uint16_t>(1u << ((w11 >> 4) & 0xF));

  if ((w1 & 3) == 1) {
    p.erase1Opcode = (w1 >> 8) & 0xFF;
    p.erase1Pages = clampTo<uint16_t>(4096 / p.pageSize);
  }
  for (uint32_t type : {w8 & 0xFFFF, w8 >> 16, w9 & 0xFFFF, w9 >> 16}) {
    const uint32_t exponent = type & 0xFF;
    if (exponent == 0) continue;
    const uint64_t size = uint64_t{1} << (exponent & 31);
    const uint16_t opcode = (type >> 8) & 0xFF;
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
    static constexpr uint64_t kUnitMs[] = {16, 256, 4000, 64000};
    const uint64_t typicalMs = (((w11 >> 24) & 0x1F) + 1) * kUnitMs[(w11 >> 29) & 3];
    const uint64_t seconds = (typicalMs + 500) / 1000;
    const uint64_t timeout = seconds * 2 * ((dword(10) & 0xF) + 1);
    p.timeoutSeconds = timeout ? clampTo<uint16_t>(timeout) : kSfdpDefaultTimeout;
  }

  const uint64_t bits = (w2 & 0x80000000u) ? uint64_t{1} << (w2 & 0x1F) : uint64_t{w2} + 1;
  p.capacity = clampTo<uint32_t>(bits / 8);
  prepareCommandWords(t, p);
}

}  // namespace flash
