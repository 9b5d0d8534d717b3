// ZQ_API_MDIO_Read / ZQ_API_MDIO_Write: each access goes directly through
// the MAC's MDIO engine, through the PHY's PIF mailbox, or (MMD 10) through
// the PHY's memory mailbox.  Every mailbox step is itself a direct, logged
// access on MMD 0x1E of the same PHY.
#include <cstdio>

#include "messages.h"
#include "regbridge.h"

namespace {

constexpr uint32_t kMailboxMmd = 0x1E;

// PIF mailbox.
constexpr uint32_t kPifRegister = 0xC47C, kPifData = 0xC47D, kPifCommand = 0xC47E,
                   kPifStatus = 0xC47F;
constexpr uint32_t kPifWrite = 0x200, kPifRead = 0x100;
constexpr uint32_t kPifPending = 0, kPifDone = 1, kPifError = 2;
constexpr int kPifAttempts = 10, kPifStatusReads = 50;

// Memory mailbox and the window MMD 10 opens on the PHY processor's memory.
constexpr uint32_t kWindowMmd = 10;
constexpr uint32_t kWindowBase = 0x3FFE0480;
constexpr uint32_t kMemCommand = 0x0200, kMemAddressHigh = 0x0202, kMemAddressLow = 0x0203,
                   kMemDataHigh = 0x0204, kMemDataLow = 0x0205;
constexpr uint32_t kMemRead = 0x8000, kMemWrite = 0xC000, kMemBusy = 1u << 8;
constexpr int kMemBusyReads = 41;

uint16_t direct_read(uint32_t phy, uint32_t mmd, uint32_t reg) {
  uint16_t v = ZQ_API_MDIO_Read_Abstracted(phy, mmd, reg);
  HW_Logging_MDIORead(HW_GetDefaultAdapter(), phy, mmd, reg, v);
  return v;
}

void direct_write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) {
  ZQ_API_MDIO_Write_Abstracted(phy, mmd, reg, value);
  HW_Logging_MDIOWrite(HW_GetDefaultAdapter(), phy, mmd, reg, value & 0xFFFF);
}

// A mailbox that did not complete is a failure; a failed register access on
// the way keeps its own code and text.
template <typename... Args>
void mailbox_failed(const char* format, Args... args) {
  if (HW_ErrorFlag == 0) setError(HW_ERR_MAILBOX, format, args...);
}

// One PIF request: up to 10 attempts of command and status poll.  True when
// the mailbox reported done.
bool pif_request(uint32_t phy, uint32_t mmd, uint32_t reg, const uint32_t* value) {
  for (int attempt = 0; attempt < kPifAttempts; ++attempt) {
    direct_write(phy, kMailboxMmd, kPifStatus, 0);
    direct_write(phy, kMailboxMmd, kPifRegister, reg);
    if (value) direct_write(phy, kMailboxMmd, kPifData, *value);
    direct_write(phy, kMailboxMmd, kPifCommand, mmd | (value ? kPifWrite : kPifRead));
    uint32_t status = kPifPending;
    int reads = 0;
    while (reads < kPifStatusReads && status == kPifPending) {
      status = direct_read(phy, kMailboxMmd, kPifStatus);
      ++reads;
    }
    if (reads == kPifStatusReads) {
      std::fputs("Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n", stderr);
      if (!value)
        std::fprintf(stderr, "1E.C47E readback value: 0x%X\n",
                     direct_read(phy, kMailboxMmd, kPifCommand));
    }
    if (status == kPifError) std::fputs("Warning: PIF Mailbox reported an error, retrying.\n", stderr);
    if (status == kPifDone) return true;
  }
  std::fputs("Error: PIF Mailbox retry limit succeeded, so giving up.\n", stderr);
  return false;
}

void pif_write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) {
  if (!pif_request(phy, mmd, reg, &value))
    mailbox_failed(regbridge::text::kPifFailed, phy, mmd, reg, "ZQ_API_MDIO_Write");
}

uint16_t pif_read(uint32_t phy, uint32_t mmd, uint32_t reg) {
  const bool done = pif_request(phy, mmd, reg, nullptr);
  uint16_t v = direct_read(phy, kMailboxMmd, kPifData);
  if (done) return v;
  mailbox_failed(regbridge::text::kPifFailed, phy, mmd, reg, "ZQ_API_MDIO_Read");
  return 0xFFFF;
}

uint32_t window_address(uint32_t reg) { return kWindowBase + 2 * reg; }

// Odd registers are bits 31:16 of the word, even ones bits 15:0.
uint32_t window_data_register(uint32_t reg) { return reg & 1 ? kMemDataHigh : kMemDataLow; }

void set_memory_address(uint32_t phy, uint32_t address) {
  direct_write(phy, kMailboxMmd, kMemAddressHigh, address >> 16);
  direct_write(phy, kMailboxMmd, kMemAddressLow, address & 0xFFFF);
}

// Reads the word into 1E.0204/0205; false when the mailbox stayed busy.
bool load_memory_word(uint32_t phy, uint32_t address, const char* caller) {
  set_memory_address(phy, address);
  direct_write(phy, kMailboxMmd, kMemCommand, kMemRead);
  for (int i = 0; i < kMemBusyReads; ++i)
    if (!(direct_read(phy, kMailboxMmd, kMemCommand) & kMemBusy)) return true;
  mailbox_failed(regbridge::text::kMemoryBusy, phy, address, caller);
  return false;
}

void window_write(uint32_t phy, uint32_t reg, uint32_t value) {
  const uint32_t address = window_address(reg);
  if (!load_memory_word(phy, address, "ZQ_API_MDIO_Write")) return;
  // The read command moved the mailbox address on.
  set_memory_address(phy, address);
  direct_write(phy, kMailboxMmd, window_data_register(reg), value);
  direct_write(phy, kMailboxMmd, kMemCommand, kMemWrite);
}

uint16_t window_read(uint32_t phy, uint32_t reg) {
  if (!load_memory_word(phy, window_address(reg), "ZQ_API_MDIO_Read")) return 0xFFFF;
  return direct_read(phy, kMailboxMmd, window_data_register(reg));
}

}  // namespace

extern "C" {

uint32_t Default_PHY_ID = 0;

uint32_t ZQ_API_MDIO_Read(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  if (shouldDelegateRead(mmd, reg)) return pif_read(phy, mmd, reg);
  if (mmd == kWindowMmd) return window_read(phy, reg);
  return direct_read(phy, mmd, reg);
}

void ZQ_API_MDIO_Write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  if (shouldDelegateWrite(mmd, reg)) pif_write(phy, mmd, reg, value);
  else if (mmd == kWindowMmd) window_write(phy, reg, value);
  else direct_write(phy, mmd, reg, value);
}

uint32_t HW_GetDefault_PHY_ID(void) noexcept { return Default_PHY_ID; }

void HW_SetDefault_PHY_ID(uint32_t phy) noexcept { Default_PHY_ID = phy; }

uint32_t ZQ_API_MDIO_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg) noexcept {
  return ZQ_API_MDIO_Read(Default_PHY_ID, mmd, reg);
}

uint32_t HW_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg) noexcept {
  return ZQ_API_MDIO_Read(Default_PHY_ID, mmd, reg);
}

void ZQ_API_MDIO_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  ZQ_API_MDIO_Write(Default_PHY_ID, mmd, reg, value);
}

void HW_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  ZQ_API_MDIO_Write(Default_PHY_ID, mmd, reg, value);
}

}  // extern "C"
