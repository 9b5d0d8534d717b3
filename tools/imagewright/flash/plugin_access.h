// The plug-in's 32-bit register calls on the default adapter, as the plug-in
// loader forwards them (HW_API_Read32 / HW_API_Write32).  The program that
// links the flash engine defines them.
#pragma once

#include <cstdint>

#include "c_api.h"

C_API_BEGIN
uint32_t apiRead32(uint32_t port, uint32_t reg) C_NOEXCEPT;
void apiWrite32(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
C_API_END
