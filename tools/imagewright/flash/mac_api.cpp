// The engine's C interface in imagewright: each name forwards to the engine
// bound to the MAC flash interface.  Missing required pointers give 100.
#include <cstdarg>
#include <cstdio>

#include "flashengine/crc16.h"
#include "mac_profile.h"
#include "zq_flash.h"

using flash::bytes;
using flash::macEngine;

namespace {

// The four values enter SavedControl by position, as command, transfer, clock and processor. A
// null pointer becomes 0, which the back end writes like any saved value; it does not mean that
// the register is left alone.
flash::SavedControl savedFrom(const uint16_t *c, const uint16_t *t, const uint16_t *k,
                              const uint16_t *p) {
  return {c ? *c : uint16_t{0}, t ? *t : uint16_t{0}, k ? *k : uint16_t{0},
          p ? *p : uint16_t{0}};
}

}  // namespace

// A port from 128 up reads as all ones, which counts as busy and ends in a timeout. Kinds other
// than 5 and 6 report ready without a register access.
ZQ_ReturnCode waitInterfaceReady(const ZQ_PortHandle *t) noexcept {
  if (!t) return ZQ_FAILED;
  return macEngine().waitInterfaceReady(*t);
}

ZQ_ReturnCode waitFlashStatus(const ZQ_PortHandle *t, const FlashParameters *p) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().waitFlashStatus(*t, *p);
}

// Only halt == 1 stops the processor; other nonzero values do not. The saved pointers are
// optional, but a value that is not collected here cannot be handed to ZQ_ReturnControlOfFLASH
// later.
void ZQ_TakeControlOfFLASH(const ZQ_PortHandle *t, uint16_t *saved0100, uint16_t *saved0530,
                           uint16_t *saved0534, uint16_t *saved0404, int halt,
                           uint16_t divider) noexcept {
  if (!t) return;
  flash::SavedControl s;
  macEngine().takeControl(*t, s, halt == 1, divider);
  if (saved0100) *saved0100 = s.command;
  if (saved0530) *saved0530 = s.transfer;
  if (saved0534) *saved0534 = s.clock;
  if (saved0404) *saved0404 = s.processor;
}

// Call this with the values from ZQ_TakeControlOfFLASH once the flash work is done. The arguments
// keep the same order in both calls.
void ZQ_ReturnControlOfFLASH(const ZQ_PortHandle *t, const uint16_t *saved0100,
                             const uint16_t *saved0530, const uint16_t *saved0534,
                             const uint16_t *saved0404) noexcept {
  if (!t) return;
  macEngine().returnControl(*t, savedFrom(saved0100, saved0530, saved0534, saved0404));
}

void resetFlashInterface(const ZQ_PortHandle *t) noexcept {
  if (t) macEngine().resetInterface(*t);
}

// Packs the counts into the two words that ZQ_API_ExecuteNvrOperation takes. Opcode 0x5A with 3
// address bytes, 1 dummy byte and 4 data bytes gives 0x805A and 0x0413. With a null handle the
// outputs still receive the initial CommandWords.
void ZQ_API_SetupFlashCommandWords(const ZQ_PortHandle *t, uint16_t opcode, uint16_t hold,
                                   uint16_t write, uint16_t addressBytes, uint16_t dummyBytes,
                                   uint16_t dataBytes, uint16_t *word1,
                                   uint16_t *word2) noexcept {
  flash::CommandWords w;
  if (t) w = macEngine().setupCommandWords(*t, opcode, hold, write, addressBytes, dummyBytes,
                                           dataBytes);
  if (word1) *word1 = w.word1;
  if (word2) *word2 = w.word2;
}

// The address stays a pointer all the way into the engine, so null is passed on and not refused
// here.
ZQ_ReturnCode ZQ_API_ExecuteNvrOperation(const ZQ_PortHandle *t, const FlashParameters *p,
                                         uint16_t word1, uint16_t word2,
                                         const uint32_t *address) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().execute(*t, *p, word1, word2, address);
}

// Calls macLog directly, so these messages share the output of the engine's own. va_end has to run
// in the function that called va_start.
void flashLog(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  flash::macLog(format, args);
  va_end(args);
}

// rawId is optional and passed on as a pointer, while type is required because the engine takes it
// by reference.
ZQ_ReturnCode ZQ_API_DetermineFLASH_Type(const ZQ_PortHandle *t, uint32_t *type,
                                         uint32_t *rawId) noexcept {
  if (!t || !type) return ZQ_FAILED;
  return macEngine().determineType(*t, *type, rawId);
}

// A null handle gives 0, which a caller cannot tell from a dword that really reads as 0.
uint32_t readSfdpDword(const ZQ_PortHandle *t, uint32_t address) noexcept {
  return t ? macEngine().readSfdpDword(*t, address) : 0;
}

ZQ_ReturnCode detectFlashType(const ZQ_PortHandle *t, uint32_t *type) noexcept {
  if (!t || !type) return ZQ_FAILED;
  return macEngine().detect(*t, *type);
}

// Fetch the parameters here before calling the functions that take a FlashParameters pointer;
// modify() does the same as its first step. Use p only after a success code.
ZQ_ReturnCode ZQ_API_GetFlashParametersForKnownFLASH(const ZQ_PortHandle *t, uint32_t type,
                                                     FlashParameters *p) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().parameters(*t, type, *p);
}

// There is no result to check: a null handle or a null p makes the call do nothing.
void sfdpFlashParameters(const ZQ_PortHandle *t, FlashParameters *p) noexcept {
  if (t && p) macEngine().sfdpParameters(*t, *p);
}

ZQ_ReturnCode ZQ_API_GetStatusRegister_Common(const ZQ_PortHandle *t, uint16_t word1,
                                              uint16_t word2, uint16_t *status) noexcept {
  if (!t || !status) return ZQ_FAILED;
  return macEngine().statusCommon(*t, word1, word2, *status);
}

ZQ_ReturnCode ZQ_API_GetStatusRegister_16(const ZQ_PortHandle *t, const FlashParameters *p,
                                          uint16_t *status) noexcept {
  if (!t || !p || !status) return ZQ_FAILED;
  return macEngine().status16(*t, *p, *status);
}

// The answer is a return code and not a truth value, so compare it with the ZQ_ codes. Success is
// zero and would read as false in a plain test.
ZQ_ReturnCode ZQ_API_IsPageSizePower2(const ZQ_PortHandle *t, const FlashParameters *p) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().isPageSizePower2(*t, *p);
}

ZQ_ReturnCode ZQ_API_SetPageSizePower2(const ZQ_PortHandle *t,
                                       const FlashParameters *p) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().setPageSizePower2(*t, *p);
}

// Takes command words that are already packed, whereas ZQ_API_Erase takes the bare opcode.
ZQ_ReturnCode eraseCommand(const ZQ_PortHandle *t, const FlashParameters *p, uint16_t word1,
                           uint16_t word2, uint32_t address) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().eraseCommand(*t, *p, word1, word2, address);
}

// The opcode decides how much is erased, so callers must step the address by the matching unit.
// modify() pairs erase1Opcode with sectors and erase3Opcode with blocks.
ZQ_ReturnCode ZQ_API_Erase(const ZQ_PortHandle *t, const FlashParameters *p, uint16_t opcode,
                           uint32_t address) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().erase(*t, *p, opcode, address);
}

ZQ_ReturnCode ZQ_API_ChipErase(const ZQ_PortHandle *t, const FlashParameters *p) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().chipErase(*t, *p);
}

// A null opcode is accepted and passed on; modify() does that for parts that are not dataflash.
// Null data is accepted only together with length 0.
ZQ_ReturnCode ZQ_API_ProgramKnownFLASH(const ZQ_PortHandle *t, const FlashParameters *p,
                                       const uint16_t *opcode, uint32_t start, uint32_t length,
                                       const uint8_t *data, uint32_t *written) noexcept {
  if (!t || !p || !written || (!data && length)) return ZQ_FAILED;
  return macEngine().program(*t, *p, opcode, start, bytes(data, length), *written);
}

// The bounds go through as given, without the rounding that crc16Words applies.
uint16_t crc16Bytes(const uint8_t *data, uint32_t start, uint32_t end) noexcept {
  return flash::crc16Range(data, start, end);
}

// Works on whole 4-byte words, with both bounds rounded down. An empty range after rounding gives
// 0, the same value as null data.
uint16_t crc16Words(const uint8_t *data, uint32_t start, uint32_t end) noexcept {
  // Bounds 5 and 14 become 4 and 12, so the CRC covers 8 bytes, including byte 4 before the
  // requested start.
  const uint32_t first = start / 4 * 4, last = end / 4 * 4;
  if (!data || first >= last) return 0;
  return flash::crc16OfWords({data + first, last - first});
}

// Returns 1 for a matching CRC and 0 otherwise, the reverse of the ZQ_ codes, where zero is
// success. An image too short for the block also gives 0 and is told apart only by its message.
int checkNcbCrc(const uint8_t *image, uint32_t size) noexcept {
  const flash::NcbCheck c = flash::checkNcb(bytes(image, size));
  if (!c.fits) {
    flashLog("Incorrect NCB block inside image file (image size 0x%X, NCB end offset 0x%X)\n",
             size, c.endOffset);
    return 0;
  }
  flashLog("%s CRC for NCB block inside image file (ncbCrc == 0x%X and crc16Calculated == "
           "0x%X)\n",
           c.intact ? "Correct" : "Incorrect", c.stored, c.computed);
  return c.intact ? 1 : 0;
}

// Only the handle and size are required at this level; image goes to the engine as given.
ZQ_ReturnCode burnImage(const ZQ_PortHandle *t, uint32_t *size, const uint8_t *image,
                        uint16_t divider, int flag) noexcept {
  if (!t || !size) return ZQ_FAILED;
  return macEngine().burn(*t, *size, image, divider, flag);
}

// The flags convert differently: verify and crcCheck count only when exactly 1, while any nonzero
// quiet is true. Passing 2 for all three therefore turns on quiet alone.
ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(
    const ZQ_PortHandle *t, uint32_t type, uint32_t length, const uint8_t *image,
    const uint16_t *expectedCrc, int verify, int quiet, int crcCheck) noexcept {
  if (!t || (!image && length)) return ZQ_FAILED;
  return macEngine().writeAndVerify(*t, type, bytes(image, length), expectedCrc, verify == 1,
                                    quiet != 0, crcCheck == 1);
}

// Returns 1 for a match, not a ZQ_ code. A 0 can also mean that a required pointer was missing.
int checkMailboxCrc(const uint8_t *image, uint32_t length, const ZQ_PortHandle *t) noexcept {
  if (!t || (!image && length)) return 0;
  return macEngine().checkProgrammedCrc(bytes(image, length), *t) ? 1 : 0;
}

ZQ_ReturnCode ZQ_API_VerifyFlashImageOfKnownFLASH(const ZQ_PortHandle *t, uint32_t type,
                                                  uint32_t length, const uint8_t *image,
                                                  const uint16_t *expectedCrc,
                                                  int quiet) noexcept {
  if (!t || (!image && length)) return ZQ_FAILED;
  return macEngine().verify(*t, type, bytes(image, length), expectedCrc, quiet != 0);
}

ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImage(const ZQ_PortHandle *t, uint32_t *size,
                                              const uint8_t *image) noexcept {
  if (!t || !size) return ZQ_FAILED;
  return macEngine().writeAndVerifyImage(*t, *size, image);
}

ZQ_ReturnCode ZQ_API_VerifyFlashImage(const ZQ_PortHandle *t, uint32_t *size,
                                      const uint8_t *image) noexcept {
  if (!t || !size) return ZQ_FAILED;
  return macEngine().verifyImage(*t, *size, image);
}

// The order of the tests matters: *length is read only after length is known to be non-null.
ZQ_ReturnCode ZQ_API_ReadFlashImage(const ZQ_PortHandle *t, uint32_t *start, uint32_t *length,
                                    uint8_t *buffer) noexcept {
  if (!t || !start || !length || (!buffer && *length)) return ZQ_FAILED;
  return macEngine().readImage(*t, *start, *length, buffer);
}

// The number of bytes read comes back through count, so it is required even when the caller knows
// the length. keepSectors() reads with quiet set and logs its own message on failure.
ZQ_ReturnCode ZQ_API_ReadFlashImageOfKnownFLASH(const ZQ_PortHandle *t, uint32_t type,
                                                uint32_t start, uint32_t length,
                                                uint8_t *buffer, uint32_t *count,
                                                int quiet) noexcept {
  if (!t || !count || (!buffer && length)) return ZQ_FAILED;
  return macEngine().read(*t, type, start, length, buffer, *count, quiet != 0);
}

ZQ_ReturnCode ZQ_API_GetFlashInformation(const ZQ_PortHandle *t,
                                         FlashInformation *info) noexcept {
  if (!t || !info) return ZQ_FAILED;
  return macEngine().information(*t, *info);
}

// Mode matters only for dataflash types, where 1 selects read-modify-write without a separate
// erase. A zero length succeeds only if the parameters can be had and start lies inside the part.
ZQ_ReturnCode ZQ_API_ModifyKnownFLASH(const ZQ_PortHandle *t, uint32_t type, int mode,
                                      uint32_t start, uint32_t length, const uint8_t *data,
                                      uint32_t *written) noexcept {
  if (!t || !written || (!data && length)) return ZQ_FAILED;
  return macEngine().modify(*t, type, mode, start, bytes(data, length), *written);
}

// Exposes one step of modify() by itself: on success the range from..to is left erased, and only
// its neighbours in the same sectors are programmed back.
ZQ_ReturnCode modifyKeepSectors(const ZQ_PortHandle *t, const FlashParameters *p,
                                const uint16_t *opcode, uint32_t from, uint32_t to) noexcept {
  if (!t || !p) return ZQ_FAILED;
  return macEngine().keepSectors(*t, *p, opcode, from, to);
}

// The range calls below get no port handle, so the context opened here is their only link to the
// device. Open it first and pass it to flashClose last.
ZQ_ReturnCode flashOpen(FlashContext *c, uint32_t kind, uint32_t port) noexcept {
  if (!c) return ZQ_FAILED;
  return macEngine().open(*c, kind, port);
}

void flashClose(FlashContext *c) noexcept {
  if (c) macEngine().close(*c);
}

// Both outputs are required, because the engine takes them by reference.
ZQ_ReturnCode flashEraseRange(uint32_t start, uint32_t length, uint32_t *first, uint32_t *erased,
                              FlashContext *c) noexcept {
  if (!c || !first || !erased) return ZQ_FAILED;
  return macEngine().eraseRange(*c, start, length, *first, *erased);
}

// The context comes last here, unlike the handle in most calls above. Null data passes only with
// length 0.
ZQ_ReturnCode flashProgramRange(uint32_t start, const uint8_t *data, uint32_t length,
                                FlashContext *c) noexcept {
  if (!c || (!data && length)) return ZQ_FAILED;
  return macEngine().programRange(*c, start, bytes(data, length));
}

ZQ_ReturnCode flashReadRange(uint32_t start, uint8_t *buffer, uint32_t length,
                             FlashContext *c) noexcept {
  if (!c || (!buffer && length)) return ZQ_FAILED;
  return macEngine().readRange(*c, start, length, buffer);
}
