// The process-wide error state: a code and a text, set by every HW_* call.
#include <cstdarg>
#include <cstdio>

#include "internal.h"

extern "C" {

uint32_t HW_ErrorFlag = 0;
char HW_ErrorMessage[HW_ERROR_MESSAGE_SIZE] = {};

void setError(uint32_t code, const char* format, ...) noexcept {
  HW_ErrorFlag = code;
  HW_ErrorMessage[0] = '\0';
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(HW_ErrorMessage, sizeof HW_ErrorMessage, format, ap);
  va_end(ap);
}

uint32_t HW_Fail(void) noexcept { return HW_ErrorFlag; }

char* HW_Error(void) noexcept { return HW_ErrorMessage; }

void HW_CallException(void) noexcept {}

}  // extern "C"
