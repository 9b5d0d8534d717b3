// The register access log's destination, header and general line writers.
#include <cstdarg>
#include <cstdio>

#include "regbridge.h"

extern "C" {

// Null means logging is off; the line writers test it before they write.
FILE* HW_log = nullptr;
// Set to 1 only by HW_EnableLogging(), which marks the stream as one HW_DisableLogging() may
// close.
int loggingToFile = 0;

void HW_DisableLogging(int close_stream) noexcept {
  if (close_stream && loggingToFile == 1 && HW_log) std::fclose(HW_log);
  HW_log = nullptr;
  loggingToFile = 0;
}

void HW_Logging_Initialize(void) noexcept {}

void HW_Log(int, int, const char* format, ...) noexcept {
  if (!HW_log || !format) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(HW_log, format, ap);
  va_end(ap);
  std::fputc('\n', HW_log);
}

void HW_Logging_WriteColumnHeaders(void) noexcept {
  if (!HW_log) return;
  HW_Log(4, 2, "%s", "adapter,phy,op,mmd,address,value,");
  HW_Log(4, 2, "%s", "");
}

void HW_EnableLoggingStdout(void) noexcept {
  // Drops the previous stream without closing it and clears loggingToFile, so a later
  // HW_DisableLogging(1) cannot close stdout.
  HW_DisableLogging(0);
  HW_log = stdout;
  HW_Logging_WriteColumnHeaders();
}

void HW_EnableLoggingStderr(void) noexcept {
  HW_DisableLogging(0);
  HW_log = stderr;
  HW_Logging_WriteColumnHeaders();
}

void HW_EnableLogging(FILE* stream) noexcept {
  HW_DisableLogging(0);
  if (!stream) return;  // nothing to log to: logging stays off
  HW_log = stream;
  loggingToFile = 1;
  HW_Logging_WriteColumnHeaders();
}

void HW_LogMsg(const char* text) noexcept {
  if (!HW_log) return;
  // Passing the text as an argument keeps any percent sign in it literal.
  HW_Log(4, 2, "%s", text ? text : "");
  std::fflush(HW_log);
}

}  // extern "C"
