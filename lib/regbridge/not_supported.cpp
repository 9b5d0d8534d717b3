// Names the loader requires whose MDIO, block-queue and configuration-space
// behaviour this build does not have.  Each fails through the error state.
#include "messages.h"
#include "regbridge.h"

namespace {

// This only records the error. Each stub then returns its own filler value, so a caller has to ask
// HW_Fail() to tell a failure from real data.
void not_supported(const char* name) { setError(HW_ERR_NOT_SUPPORTED, regbridge::text::kNotSupported, name); }

}  // namespace

extern "C" {

void HW_SetDeviceParameters(uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("HW_SetDeviceParameters");
}

uint32_t HW_GetDeviceParameters(uint32_t, uint32_t) noexcept {
  not_supported("HW_GetDeviceParameters");
  return 0;
}

void HW_Write(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) noexcept { not_supported("HW_Write"); }

uint32_t HW_Read(uint32_t, uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("HW_Read");
  // Sixteen set bits in a 32-bit result: a caller comparing with 0xFFFFFFFF would not match it.
  return 0xFFFF;
}

void HW_ConfigSpaceWrite(uint32_t, uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("HW_ConfigSpaceWrite");
}

uint32_t HW_ConfigSpaceRead(uint32_t, uint32_t) noexcept {
  not_supported("HW_ConfigSpaceRead");
  // All 32 bits are set here, the value a PCI configuration read usually gives when no device
  // answers.
  return 0xFFFFFFFF;
}

uint16_t ZQ_API_MDIO_Read(uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("ZQ_API_MDIO_Read");
  return 0xFFFF;
}

void ZQ_API_MDIO_Write(uint32_t, uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("ZQ_API_MDIO_Write");
}

void ZQ_API_MDIO_BlockWrite(uint32_t, uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("ZQ_API_MDIO_BlockWrite");
}

void ZQ_API_MDIO_BlockRead(uint32_t, uint32_t, uint32_t) noexcept {
  not_supported("ZQ_API_MDIO_BlockRead");
}

uint32_t* ZQ_API_MDIO_BlockOperationExecute(uint32_t) noexcept {
  not_supported("ZQ_API_MDIO_BlockOperationExecute");
  // There is no result array, so the caller must test for null before indexing.
  return nullptr;
}

uint32_t ZQ_API_MDIO_MaxBlockOperations(void) noexcept {
  not_supported("ZQ_API_MDIO_MaxBlockOperations");
  // Zero leaves a caller that sizes its batches by this limit with no room for even one operation.
  return 0;
}

}  // extern "C"
