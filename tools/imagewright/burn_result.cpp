/*
 * Turns a burn's result code into a line on stdout and, separately, into a process exit status.
 * The text comes from a table searched by code, with a numbered line for codes it lacks; the
 * status does not depend on the table.
 */
#include "burn_result.h"

#include <array>
#include <cstdio>

namespace imagewright {
namespace {

struct ResultMessage {
  int32_t result;
  const char* text;
};

constexpr std::array kResultMessages = {
    ResultMessage{0, "Device burned and verified\n"},
    ResultMessage{203, "FLASH interface timeout\n"},
    ResultMessage{204, "FLASH timeout\n"},
    ResultMessage{205, "Device not recognized or present\n"},
    ResultMessage{206, "The FLASH type could not be determined, or was determined but was bad.\n"},
    ResultMessage{207, "CRC check on supplied image failed (i.e. the image is corrupted)\n"},
    ResultMessage{208, "Image size is larger than FLASH\n"},
    ResultMessage{209, "CRC check on loaded image failed (i.e. the image did not load correctly)\n"},
    ResultMessage{210, "Device set to 264 byte page size - power cycle the target system\n"},
};

// A process status keeps only 8 bits, so an unclamped 256 would reach the shell as 0, a success.
constexpr int kHighestStatus = 255;

}  // namespace

void printBurnResult(int32_t result) {
  for (const ResultMessage& message : kResultMessages) {
    if (message.result == result) {
      std::fputs(message.text, stdout);
      return;
    }
  }
  std::printf("Error burning image to flash: %d\n", result);
}

// For example 207 stays 207, while -1 and 256 both become 255.
int exitStatus(int32_t result) {
  return result >= 0 && result <= kHighestStatus ? result : kHighestStatus;
}

}  // namespace imagewright
