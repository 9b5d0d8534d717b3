// Board access stubs: this controller has no board bus behind it.
#include <cstdio>

#include "regbridge.h"

extern "C" {

uint32_t Board_ReadAdapter(uint32_t, uint32_t) noexcept {
  std::fputs("Warning: Board_ReadAdapter() is called\n", stdout);
  std::fflush(stdout);
  return 0;
}

void Board_WriteAdapter(uint32_t, uint32_t, uint32_t) noexcept {
  std::fputs("Warning: Board_WriteAdapter() is called\n", stdout);
  std::fflush(stdout);
}

uint32_t Board_Read(uint32_t address) noexcept {
  return Board_ReadAdapter(HW_GetDefaultAdapter(), address);
}

void Board_Write(uint32_t address, uint32_t value) noexcept {
  Board_WriteAdapter(HW_GetDefaultAdapter(), address, value);
}

}  // extern "C"
