// Identifying the part: the 0x15 first read, the JEDEC 0x9F read, the part
// table of the profile, and the SFDP signature as the fallback.
#include "engine_io.h"

namespace flash {
namespace {

constexpr uint32_t kSfdpSignature = 0x50444653;  // "SFDP" in address order

// Entries marked firstRead are refused here because they are compared with the answer to the 0x15
// read instead. The fourth byte separates parts that share manufacturer and device.
bool matches(const PartId &id, uint8_t manufacturer, uint16_t device, uint8_t byte4) {
  if (id.firstRead || id.manufacturer != manufacturer || id.device != device) return false;
  switch (id.byte4) {
    case Byte4::Zero: return byte4 == 0;
    case Byte4::NonZero: return byte4 != 0;
    case Byte4::Any: break;
  }
  return true;
}

}  // namespace

// The caller must already hold control of the interface. The steps run from the most specific to
// the most general, and the first match ends the search. rawId may be null; otherwise it holds the
// last identification answer read, or 0 if none was.
int Engine::determineType(const ZQ_PortHandle &t, uint32_t &type, uint32_t *rawId) {
  if (rawId) *rawId = 0;
  if (backend_.noFlash(t)) {
    log("FLASH type = This (TARVO) PHY is a DC Slave\n");
    type = ZQ_FLASH_TYPE_NO_FLASH;
    return ZQ_FLASH_NOT_PRESENT;
  }
  Io io(backend_, t);
  // This early time-out returns without writing type; the later ones set it to unknown.
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;

  auto timedOut = [&](const char *message) {
    log("%s", message);
    type = ZQ_FLASH_TYPE_UNKNOWN;
    return ZQ_FLASH_INTERFACE_TIMEOUT;
  };

  // Opcode 0x15 with no address and two data bytes.
  io.command(0x8015, 0x0200);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY)
    return timedOut(
        "FLASH interface ready timeout while trying to read the FLASH device ID (Atmel "
        "AT25F512A style read).\n");
  const uint16_t first = io.read(Reg::DataLow);
  if (rawId) *rawId = first;
  for (const NumberedPart &n : profile_.parts) {
    const PartId &id = n.part->id;
    // The low byte is the manufacturer and the high byte the device: an answer of 0x651F means
    // 0x1F and 0x65.
    if (id.firstRead && (first & 0xFF) == id.manufacturer && (first >> 8) == id.device) {
      type = n.type;
      log("FLASH type = %s\n", n.part->name);
      return ZQ_SUCCESS;
    }
  }

  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY)
    return timedOut(
        "FLASH interface ready timeout while preparing to read the FLASH device ID.\n");
  // Opcode 0x9F with no address and four data bytes, which is why both data registers are read
  // afterwards.
  io.command(0x809F, 0x0400);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY)
    return timedOut(
        "FLASH interface ready timeout while trying to read the FLASH device ID (standard "
        "style read).\n");
  const uint32_t id = io.data();
  if (rawId) *rawId = id;
  const uint8_t b1 = id & 0xFF, b2 = (id >> 8) & 0xFF, b3 = (id >> 16) & 0xFF,
                b4 = (id >> 24) & 0xFF;
  const uint8_t manufacturer = b1;
  // For manufacturer 0x1F the second byte alone is the device, so 1F 45 01 gives 0x45; for others
  // both bytes count, so EF 30 13 gives 0x3013. Profile entries must follow the same rule to
  // match.
  const uint16_t device = manufacturer == 0x1F ? b2 : static_cast<uint16_t>(b2 << 8 | b3);
  for (const NumberedPart &n : profile_.parts) {
    if (matches(n.part->id, manufacturer, device, b4)) {
      type = n.type;
      log("FLASH type = %s\n", n.part->name);
      return ZQ_SUCCESS;
    }
  }
  // The table was searched first, so a listed part keeps its own type even if it also carries the
  // signature. An answer of all ones is not followed up with another read.
  if (manufacturer != 0xFF && device != 0xFFFF && readSfdpDword(t, 0) == kSfdpSignature) {
    type = ZQ_FLASH_TYPE_SFDP;
    log("FLASH type = Standard Discoverable\n");
    return ZQ_SUCCESS;
  }
  type = ZQ_FLASH_TYPE_UNKNOWN;
  log("FLASH type = Unknown; manufacturerID = 0x%x; deviceID = 0x%x\n", manufacturer, device);
  return ZQ_FLASH_NOT_PRESENT;
}

// Sends opcode 0x5A with three address bytes, one dummy byte and four data bytes. The first byte
// received ends up lowest in the result, which is the order the signature constant is written in.
uint32_t Engine::readSfdpDword(const ZQ_PortHandle &t, uint32_t address) {
  Io io(backend_, t);
  const CommandWords w = setupCommandWords(t, 0x5A, 0, 0, 3, 1, 4);
  io.write(Reg::Transfer, w.word2);
  io.write(Reg::AddressHigh, static_cast<uint16_t>(address >> 16));
  io.write(Reg::AddressLow, static_cast<uint16_t>(address & 0xFFFF));
  io.write(Reg::Command, w.word1);
  if (profile_.pollBeforeData) readyPoll(io);
  return io.data();
}

// Control is returned whatever the detection result, so the interface is released after a time-out
// too. The processor is halted meanwhile.
int Engine::detect(const ZQ_PortHandle &t, uint32_t &type) {
  SavedControl saved;
  takeControl(t, saved, true, 16);
  const int r = determineType(t, type, nullptr);
  returnControl(t, saved);
  return r;
}

}  // namespace flash
