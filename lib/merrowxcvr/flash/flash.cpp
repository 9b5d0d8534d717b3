// The library's flash interface: each exported name runs the flash engine
// bound to the NVR back end.  A missing required pointer gives 100.
#include "merrowxcvr.h"
#include "nvr_profile.h"

using flash::bytes;
using merrow::nvrEngine;

namespace {

// The library prints nothing, so every read-back runs quiet.
constexpr bool kQuiet = true;

}  // namespace

// Each of the four slots may be null and is then left out, but ZQ_ReturnControlOfFLASH needs all
// four, so a caller that means to give control back must pass and keep every one of them.
void ZQ_TakeControlOfFLASH(const ZQ_PortHandle* port, std::uint16_t* saved0100,
                           std::uint16_t* savedC450, std::uint16_t* savedC451,
                           std::uint16_t* savedC001, int halt, std::uint16_t divider) noexcept {
  if (!port) return;
  flash::SavedControl s;
  // Only a halt of exactly 1 holds the processor; 2 or -1 counts as no halt. The NVR back end
  // keeps just the low eight bits of a divider, so 0x0205 reaches the clock register as 0x0105.
  nvrEngine().takeControl(*port, s, halt == 1, divider);
  for (auto [slot, value] : {std::pair{saved0100, s.command}, std::pair{savedC450, s.transfer},
                             std::pair{savedC451, s.clock}, std::pair{savedC001, s.processor}})
    if (slot) *slot = value;
}

// The counterpart of ZQ_TakeControlOfFLASH, to be given the values that call stored.
void ZQ_ReturnControlOfFLASH(const ZQ_PortHandle* port, const std::uint16_t* saved0100,
                             const std::uint16_t* savedC450, const std::uint16_t* savedC451,
                             const std::uint16_t* savedC001) noexcept {
  // One null pointer stops the call before any register is written: there is no partial restore,
  // the interface stays taken, and the void return gives the caller no sign of it.
  if (!port || !saved0100 || !savedC450 || !savedC451 || !savedC001) return;
  // The braces fill SavedControl by position, so this order (0100, C450, C451, C001) must stay in
  // step with the order of its fields.
  nvrEngine().returnControl(*port, {*saved0100, *savedC450, *savedC451, *savedC001});
}

ZQ_ReturnCode ZQ_API_DetermineFLASH_Type(const ZQ_PortHandle* port, std::uint32_t* type,
                                         std::uint32_t* rawId) noexcept {
  // rawId is not part of this test, unlike type; it goes to the engine as given, null included.
  if (!port || !type) return ZQ_FAILED;
  return nvrEngine().determineType(*port, *type, rawId);
}

ZQ_ReturnCode ZQ_API_GetFlashParametersForKnownFLASH(const ZQ_PortHandle* port,
                                                     std::uint32_t type,
                                                     FlashParameters* parameters) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().parameters(*port, type, *parameters);
}

// With a null port the engine is not called, yet the non-null outputs are still written, from a
// default CommandWords. There is no return code to tell the two cases apart.
void ZQ_API_SetupFlashCommandWords(const ZQ_PortHandle* port, std::uint16_t opcode,
                                   std::uint16_t hold, std::uint16_t write,
                                   std::uint16_t addressBytes, std::uint16_t dummyBytes,
                                   std::uint16_t dataBytes, std::uint16_t* word1,
                                   std::uint16_t* word2) noexcept {
  flash::CommandWords w;
  if (port)
    w = nvrEngine().setupCommandWords(*port, opcode, hold, write, addressBytes, dummyBytes,
                                      dataBytes);
  if (word1) *word1 = w.word1;
  if (word2) *word2 = w.word2;
}

// The two words are taken as ready-made values, in the form ZQ_API_SetupFlashCommandWords hands
// out. address is a pointer that this check lets through when null.
ZQ_ReturnCode ZQ_API_ExecuteNvrOperation(const ZQ_PortHandle* port,
                                         const FlashParameters* parameters, std::uint16_t word1,
                                         std::uint16_t word2,
                                         const std::uint32_t* address) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().execute(*port, *parameters, word1, word2, address);
}

// Needs no FlashParameters, since the caller supplies both command words itself;
// ZQ_API_GetStatusRegister_16 takes the parameters instead of the words.
ZQ_ReturnCode ZQ_API_GetStatusRegister_Common(const ZQ_PortHandle* port, std::uint16_t word1,
                                              std::uint16_t word2,
                                              std::uint16_t* status) noexcept {
  if (!port || !status) return ZQ_FAILED;
  return nvrEngine().statusCommon(*port, word1, word2, *status);
}

ZQ_ReturnCode ZQ_API_GetStatusRegister_16(const ZQ_PortHandle* port,
                                          const FlashParameters* parameters,
                                          std::uint16_t* status) noexcept {
  if (!port || !parameters || !status) return ZQ_FAILED;
  return nvrEngine().status16(*port, *parameters, *status);
}

// The answer comes back as the return code itself, so a null pointer's ZQ_FAILED arrives in the
// same channel as the engine's verdict.
ZQ_ReturnCode ZQ_API_IsPageSizePower2(const ZQ_PortHandle* port,
                                      const FlashParameters* parameters) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().isPageSizePower2(*port, *parameters);
}

ZQ_ReturnCode ZQ_API_SetPageSizePower2(const ZQ_PortHandle* port,
                                       const FlashParameters* parameters) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().setPageSizePower2(*port, *parameters);
}

// The caller picks the erase opcode, and it is handed on unchecked together with the address;
// ZQ_API_ChipErase takes neither.
ZQ_ReturnCode ZQ_API_Erase(const ZQ_PortHandle* port, const FlashParameters* parameters,
                           std::uint16_t opcode, std::uint32_t address) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().erase(*port, *parameters, opcode, address);
}

ZQ_ReturnCode ZQ_API_ChipErase(const ZQ_PortHandle* port,
                               const FlashParameters* parameters) noexcept {
  if (!port || !parameters) return ZQ_FAILED;
  return nvrEngine().chipErase(*port, *parameters);
}

ZQ_ReturnCode ZQ_API_ProgramKnownFLASH(const ZQ_PortHandle* port,
                                       const FlashParameters* parameters,
                                       const std::uint16_t* opcode, std::uint32_t start,
                                       std::uint32_t length, const std::uint8_t* data,
                                       std::uint32_t* written) noexcept {
  // Null data is accepted when length is 0, so an empty program request still reaches the engine.
  // written is required, because it is bound to a reference below; opcode is passed on as a
  // pointer and not tested.
  if (!port || !parameters || !written || (!data && length)) return ZQ_FAILED;
  return nvrEngine().program(*port, *parameters, opcode, start, bytes(data, length), *written);
}

// The quiet argument is accepted but ignored: kQuiet is passed in its place. expectedCrc may be
// null as far as this check goes.
ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(
    const ZQ_PortHandle* port, std::uint32_t type, std::uint32_t length,
    const std::uint8_t* image, const std::uint16_t* expectedCrc, int verify, int /*quiet*/,
    int crcCheck) noexcept {
  if (!port || (!image && length)) return ZQ_FAILED;
  // Both flags count as set only at exactly 1, so a verify or crcCheck of 2 turns that step off.
  return nvrEngine().writeAndVerify(*port, type, bytes(image, length), expectedCrc, verify == 1,
                                    kQuiet, crcCheck == 1);
}

ZQ_ReturnCode ZQ_API_VerifyFlashImageOfKnownFLASH(const ZQ_PortHandle* port, std::uint32_t type,
                                                  std::uint32_t length,
                                                  const std::uint8_t* image,
                                                  const std::uint16_t* expectedCrc) noexcept {
  // The same rule as for the write: a null image passes only with a length of 0, and expectedCrc
  // is handed on untested.
  if (!port || (!image && length)) return ZQ_FAILED;
  return nvrEngine().verify(*port, type, bytes(image, length), expectedCrc, kQuiet);
}

// Takes no flash type, unlike the KnownFLASH form, and the size comes by pointer, so it has to be
// tested before it is read.
ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImage(const ZQ_PortHandle* port,
                                              const std::uint32_t* size,
                                              const std::uint8_t* image) noexcept {
  if (!port || !size) return ZQ_FAILED;
  return nvrEngine().writeAndVerifyImage(*port, *size, image);
}

ZQ_ReturnCode ZQ_API_VerifyFlashImage(const ZQ_PortHandle* port, const std::uint32_t* size,
                                      const std::uint8_t* image) noexcept {
  if (!port || !size) return ZQ_FAILED;
  return nvrEngine().verifyImage(*port, *size, image);
}

ZQ_ReturnCode ZQ_API_ReadFlashImage(const ZQ_PortHandle* port, const std::uint32_t* start,
                                    const std::uint32_t* length, std::uint8_t* buffer) noexcept {
  // The order matters here: length is tested for null before *length is read to decide whether a
  // null buffer is acceptable. With *length at 0 the buffer may be null.
  if (!port || !start || !length || (!buffer && *length)) return ZQ_FAILED;
  return nvrEngine().readImage(*port, *start, *length, buffer);
}

// Unlike ZQ_API_ReadFlashImage, this takes the type and plain values, and also needs count, which
// the engine receives by reference.
ZQ_ReturnCode ZQ_API_ReadFlashImageOfKnownFLASH(const ZQ_PortHandle* port, std::uint32_t type,
                                                std::uint32_t start, std::uint32_t length,
                                                std::uint8_t* buffer,
                                                std::uint32_t* count) noexcept {
  if (!port || !count || (!buffer && length)) return ZQ_FAILED;
  return nvrEngine().read(*port, type, start, length, buffer, *count, kQuiet);
}

ZQ_ReturnCode ZQ_API_GetFlashInformation(const ZQ_PortHandle* port,
                                         FlashInformation* info) noexcept {
  if (!port || !info) return ZQ_FAILED;
  return nvrEngine().information(*port, *info);
}

// mode is passed through without a range check, so which values are valid is decided in the
// engine. As with programming, data may be null only when length is 0.
ZQ_ReturnCode ZQ_API_ModifyKnownFLASH(const ZQ_PortHandle* port, std::uint32_t type, int mode,
                                      std::uint32_t start, std::uint32_t length,
                                      const std::uint8_t* data, std::uint32_t* written) noexcept {
  if (!port || !written || (!data && length)) return ZQ_FAILED;
  return nvrEngine().modify(*port, type, mode, start, bytes(data, length), *written);
}
