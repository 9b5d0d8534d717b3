// The PIF mailbox: one command at a time through 1E.C47C-1E.C47F (and
// 4.E41D-4.E41F for the second register of a pair), polled on 1E.C47F.
#include "pif_mailbox.h"

namespace merrow {
namespace {

// Runs single and paired register accesses as mailbox commands and waits for each to finish. All
// four pif functions go through exchange, which loads the operands, starts the command and polls
// the status; the read functions then fetch the data registers. The exported functions only wrap
// these for C callers. The mailbox registers are shared by every command to a PHY, so one
// exchange, including its data fetch, must end before the next begins.
constexpr std::uint32_t kCommandRead = 0x0100, kCommandWrite = 0x0200, kCommandPair = 0x1000;
constexpr std::uint16_t kStatusMask = 0x000F, kStatusDone = 1, kStatusError = 2;

// Sends one command and polls its status, with no delay between polls: 0 when
// done, 234 on a PIF error, 235 after 700 reads that showed neither.
ZQ_ReturnCode exchange(const ZQ_PortHandle& h, bool write, PifRegister first, std::uint32_t value,
                       const PifRegister* second, std::uint32_t value2) noexcept {
  // Clears the status before the command goes out, so a done or error left by the previous command
  // is not taken for this one's result.
  regWrite(h, kPifStatus, 0);
  regWrite(h, kPifRegister, first.reg);
  if (write) regWrite(h, kPifData, value);
  if (second) {
    regWrite(h, kPifRegister2, second->reg);
    if (write) regWrite(h, kPifData2, value2);
    regWrite(h, kPifDevice2, second->device);
  }
  // Written after the operands, since the command acts on the registers loaded above. A pair write
  // to device 0x1E sends 0x121E, a single read from it 0x011E.
  regWrite(h, kPifCommand,
           (first.device & 0xFFu) | (write ? kCommandWrite : kCommandRead) |
               (second ? kCommandPair : 0));
  for (unsigned poll = 0; poll < kPifStatusPolls; ++poll) {
    // Only the low four bits count. A value other than 1 or 2, such as the 0 written at the start,
    // means another poll.
    const unsigned status = regRead(h, kPifStatus) & kStatusMask;
    if (status == kStatusDone) return ZQ_SUCCESS;
    if (status == kStatusError) return ZQ_PIF_ERROR;
  }
  // The limit counts reads, not time, so the longest wait depends on how fast the host's register
  // reads are.
  return ZQ_PIF_TIMEOUT;
}

}  // namespace

ZQ_ReturnCode pifWrite(const ZQ_PortHandle& h, PifRegister r, std::uint32_t value) noexcept {
  return exchange(h, true, r, value, nullptr, 0);
}

ZQ_ReturnCode pifRead(const ZQ_PortHandle& h, PifRegister r, std::uint32_t& value) noexcept {
  // The 0 is a placeholder: exchange does not write the data register for a read.
  const ZQ_ReturnCode rc = exchange(h, false, r, 0, nullptr, 0);
  // Fetched only after success, so on an error or time-out the caller's value stays as it was.
  if (rc == ZQ_SUCCESS) value = regRead(h, kPifData);
  return rc;
}

// Both registers go in one command with one status, so a failure does not tell which of the two
// was affected.
ZQ_ReturnCode pifWritePair(const ZQ_PortHandle& h, PifRegister first, std::uint32_t value,
                           PifRegister second, std::uint32_t value2) noexcept {
  return exchange(h, true, first, value, &second, value2);
}

ZQ_ReturnCode pifReadPair(const ZQ_PortHandle& h, PifRegister first, std::uint32_t& value,
                          PifRegister second, std::uint32_t& value2) noexcept {
  const ZQ_ReturnCode rc = exchange(h, false, first, 0, &second, 0);
  // Both values are set or neither is, which lets callers preset them and rely on the presets
  // after a failure.
  if (rc == ZQ_SUCCESS) {
    value = regRead(h, kPifData);
    value2 = regRead(h, kPifData2);
  }
  return rc;
}

}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_MDIO_Write_PIFMailbox(const ZQ_PortHandle* port,
                                                      std::uint32_t device, std::uint32_t reg,
                                                      std::uint32_t value) noexcept {
  return pifWrite(*port, {device, reg}, value);
}

extern "C" ZQ_ReturnCode ZQ_API_MDIO_Write_PIFMailbox2(const ZQ_PortHandle* port,
                                                       std::uint32_t device, std::uint32_t reg,
                                                       std::uint32_t value, std::uint32_t device2,
                                                       std::uint32_t reg2,
                                                       std::uint32_t value2) noexcept {
  return pifWritePair(*port, {device, reg}, value, {device2, reg2}, value2);
}

extern "C" ZQ_ReturnCode ZQ_API_MDIO_Read_PIFMailbox(const ZQ_PortHandle* port,
                                                     std::uint32_t device, std::uint32_t reg,
                                                     std::uint32_t* value) noexcept {
  // The pointer is dereferenced to form the reference before the command is sent, so it must be
  // valid even if the read then fails.
  return pifRead(*port, {device, reg}, *value);
}

extern "C" ZQ_ReturnCode ZQ_API_MDIO_Read_PIFMailbox2(const ZQ_PortHandle* port,
                                                      std::uint32_t device, std::uint32_t reg,
                                                      std::uint32_t* value, std::uint32_t device2,
                                                      std::uint32_t reg2,
                                                      std::uint32_t* value2) noexcept {
  // Both result pointers must be valid; they are filled together, and only when the command
  // succeeds.
  return pifReadPair(*port, {device, reg}, *value, {device2, reg2}, *value2);
}
