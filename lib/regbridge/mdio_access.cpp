// 16-bit PHY register access on an adapter: the engine sequence, its error
// mapping, the workers and the logged HW_Read / HW_Write.
#include "internal.h"
#include "mdio.h"
#include "messages.h"

using regbridge::clear_error;

namespace {

// Engine code to the error state; the code the caller returns.
uint32_t map_engine_code(uint32_t adapter, uint32_t code) {
  // Starts from a clear state, so success needs nothing more and an unmapped code leaves with no
  // text yet.
  clear_error();
  if (code == MDIO_TIMEOUT) {
    setError(HW_ERR_MDIO_BUSY, "%s", regbridge::text::kMdioBusy);
    return HW_ERR_MDIO_BUSY;
  }
  if (code == MDIO_NO_SEMAPHORE) {
    // The message needs two parts of the acquire descriptor, bits 19:0 and bits 30:28: a word of
    // 0x5000A160 reports 0xA160 and 5.
    uint32_t word = HW_GetDeviceParameters(adapter, regbridge::mdio::kSemaphoreAcquire);
    setError(HW_ERR_MDIO_SEMAPHORE, regbridge::text::kMdioSemaphore, word & 0xFFFFF, (word >> 28) & 0x7);
    return HW_ERR_MDIO_SEMAPHORE;
  }
  // For other codes the error state is still clear. Direct callers of ReadPhyRegister16() and
  // WritePhyRegister16() must test the returned code, not HW_ErrorFlag; the workers fill the state
  // in through report().
  return code;
}

// The adapter's device handle, or null with the error state set when the
// index names no adapter.
PciDeviceHandle* device(uint32_t adapter, const char* caller) {
  return checkAdapterNumber(adapter, 0, caller) ? regbridge::handle_of(adapter) : nullptr;
}

// Codes 30 and 31 come with their own text; any other failure gets the
// worker's.
void report(uint32_t adapter, uint32_t code, const char* text) {
  // Overwriting codes 30 and 31 would lose the more specific text from map_engine_code().
  if (code == 0) clear_error();
  else if (code != HW_ERR_MDIO_BUSY && code != HW_ERR_MDIO_SEMAPHORE)
    setError(code, text, static_cast<int>(adapter));
}

// The ZQ_API_MDIO_ functions serve these two MMDs through the PHY's mailboxes; the engine is not
// used for them here.
bool handled_elsewhere(uint32_t mmd) { return mmd == 10 || mmd == 28; }

}  // namespace

extern "C" {

// Accepts a null value pointer, and leaves the target untouched on failure.
uint32_t ReadPhyRegister16(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                           uint16_t* value) noexcept {
  PciDeviceHandle* h = device(adapter, "ReadPhyRegister16");
  if (!h) return HW_ErrorFlag;
  uint32_t data = 0;
  uint32_t code = map_engine_code(adapter, MdioReadData(h, phy, mmd, reg, &data));
  if (code == 0 && value) *value = static_cast<uint16_t>(data);
  return code;
}

uint32_t WritePhyRegister16(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                            uint16_t value) noexcept {
  PciDeviceHandle* h = device(adapter, "WritePhyRegister16");
  if (!h) return HW_ErrorFlag;
  return map_engine_code(adapter, MdioWriteData(h, phy, mmd, reg, value));
}

uint16_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  uint16_t value = 0xFFFF;
  if (!checkAdapterNumber(adapter, 1, "HW_Read_Abstracted")) return value;
  uint32_t code = ReadPhyRegister16(adapter, phy, mmd, reg, &value);
  report(adapter, code, regbridge::text::kMdioReadFailed);
  // Forces 0xFFFF on each failure, whatever the buffer holds.
  return code == 0 ? value : 0xFFFF;
}

void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                         uint32_t value) noexcept {
  if (!checkAdapterNumber(adapter, 1, "HW_Write_Abstracted")) return;
  // Only the low 16 bits reach the PHY: 0x12345 is written as 0x2345.
  uint32_t code = WritePhyRegister16(adapter, phy, mmd, reg, static_cast<uint16_t>(value));
  report(adapter, code, regbridge::text::kMdioWriteFailed);
}

// Does not filter MMDs and does not log; the mailbox code logs its own steps.
uint16_t ZQ_API_MDIO_Read_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  return HW_Read_Abstracted(HW_GetDefaultAdapter(), phy, mmd, reg);
}

void ZQ_API_MDIO_Write_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_Write_Abstracted(HW_GetDefaultAdapter(), phy, mmd, reg, value);
}

uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  // Returns before the worker, so there is no log line and HW_ErrorFlag keeps its earlier value.
  // The 0 is not register data.
  if (handled_elsewhere(mmd)) return 0;
  uint16_t value = HW_Read_Abstracted(adapter, phy, mmd, reg);
  HW_Logging_MDIORead(adapter, phy, mmd, reg, value);
  return value;
}

void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  if (handled_elsewhere(mmd)) return;
  HW_Write_Abstracted(adapter, phy, mmd, reg, value);
  // Masked to log the same 16 bits that the worker writes.
  HW_Logging_MDIOWrite(adapter, phy, mmd, reg, value & 0xFFFF);
}

}  // extern "C"
