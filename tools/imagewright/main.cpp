// imagewright: writes a PHY firmware image into the SPI flash behind a network
// controller's MAC flash interface, through a hardware-interface plug-in.
#include <cstdio>
#include <vector>

#include "burn_result.h"
#include "command_line.h"
#include "connection.h"
#include "hw_loader.h"
#include "image_file.h"
#include "reg_context.h"
#include "zq_flash.h"

namespace imagewright {
namespace {

constexpr uint16_t kFlashClockDivider = 16;
constexpr int kReportMismatches = 1;
constexpr int32_t kFirmwareCorrupted = 92;

// Appends the image's CRC-16, high byte first.
void appendTrailer(std::vector<uint8_t>& image) {
  uint16_t crc = crc16Bytes(image.data(), 0, static_cast<uint32_t>(image.size()));
  image.push_back(static_cast<uint8_t>(crc >> 8));
  image.push_back(static_cast<uint8_t>(crc & 0xFF));
}

// Burns the image; after an interface time-out resets the interface and
// burns once more.
int32_t burnWithRetry(const ZQ_PortHandle& target, std::vector<uint8_t>& image) {
  uint32_t size = static_cast<uint32_t>(image.size());
  int32_t result = burnImage(&target, &size, image.data(), kFlashClockDivider, kReportMismatches);
  if (result == ZQ_FLASH_INTERFACE_TIMEOUT) {
    resetFlashInterface(&target);
    result = burnImage(&target, &size, image.data(), kFlashClockDivider, kReportMismatches);
  }
  printBurnResult(result);
  return result;
}

// Everything after the plug-in is loaded; the caller releases what this made.
int32_t burnOnDevice(const Options& options, int32_t type, MacRegisterContext*& context) {
  if (int32_t result = connectToDevice(options.device, type, &context)) {
    std::printf("Error: Failed to connect to device '%s'\n", options.device);
    return result;
  }
  std::vector<uint8_t> image;
  if (int32_t result = readImageFile(options.firmware, image)) {
    if (result == kImageTooLarge) printBurnResult(result);
    return result;
  }
  appendTrailer(image);
  ZQ_PortHandle target{ZQ_MAC_FLASH_5, context->port};
  if (options.ncbCheck && !checkNcbCrc(image.data(), static_cast<uint32_t>(image.size()))) {
    std::printf("Error: Firmware is corrupted\n");
    return kFirmwareCorrupted;
  }
  return burnWithRetry(target, image);
}

}  // namespace
}  // namespace imagewright

using namespace imagewright;

int main(int argc, char** argv) {
  printBanner();
  if (argc <= 1) {
    printUsage();
    return 0;
  }
  Options options;
  if (auto status = parseCommandLine(argc, argv, options)) return *status;

  int32_t type = options.type;
  int32_t result = loadInterfaceLibraryForDevice(options.device, &type);
  MacRegisterContext* context = nullptr;
  if (result == 0) result = burnOnDevice(options, type, context);
  destroyRegisterContext(&context);
  unloadInterfaceLibrary();
  std::fflush(stdout);
  return exitStatus(result);
}
