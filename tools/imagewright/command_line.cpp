/*
 * Parses the arguments into an Options and prints the banner, the usage and the error messages,
 * all on stdout except what getopt itself reports. Parsing stops at the first usage request or
 * error and gives the exit status to use; the required device and firmware are checked only after
 * every argument has been read, so their order is free. The strings in Options point into argv and
 * are not copied, so argv must outlive them.
 */
#include "command_line.h"

#include <getopt.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "hw_loader.h"

namespace imagewright {
namespace {

constexpr const char* kProgram = "imagewright";
constexpr const char* kVersion = "3.10.0";

constexpr const char* kUsage =
    "A utility to write a firmware image to FLASH\n\n"
    "Usage: imagewright -d DEVICE [-t TYPE] [-n] FIRMWARE\n\n"
    "Options:\n\n"
    "    -h, --help Print usage information and exit.\n\n"
    "    -d DEVICE  (REQUIRED) Device name of the network controller.\n"
    "    -t TYPE    Device type. One of the following: PCI, PX9, BB, TCP.\n"
    "    -n         Do not check CRC in NCB.\n"
    "    FIRMWARE   (REQUIRED) The image file to write to FLASH.\n";

struct TypeName {
  std::string_view text;
  int32_t type;
};
// Comparison is exact, so each type is listed in both spellings; "Pci" is refused.
constexpr std::array kTypeNames = {
    TypeName{"PCI", HW_DEVICE_PCI}, TypeName{"pci", HW_DEVICE_PCI},
    TypeName{"PX9", HW_DEVICE_PX9}, TypeName{"px9", HW_DEVICE_PX9},
    TypeName{"BB", HW_DEVICE_BB},   TypeName{"bb", HW_DEVICE_BB},
    TypeName{"TCP", HW_DEVICE_TCP}, TypeName{"tcp", HW_DEVICE_TCP},
};

// Asking for help is not an error, so it ends the run with 0.
constexpr int kExitUsage = 0;
constexpr int kExitCommandLine = 1;

std::optional<int32_t> typeNamed(std::string_view text) {
  for (const TypeName& name : kTypeNames)
    if (name.text == text) return name.type;
  return std::nullopt;
}

// A non-option argument: the firmware path, once.
std::optional<int> takeFirmware(const char* argument, Options& options) {
  // A second path is refused, not allowed to replace the first.
  if (options.firmware) {
    std::printf("Error: Got an extra argument '%s'\n", argument);
    return kExitCommandLine;
  }
  options.firmware = argument;
  return std::nullopt;
}

}  // namespace

void printBanner() { std::printf("%s %s\n\n", kProgram, kVersion); }

void printUsage() { std::fputs(kUsage, stdout); }

std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
  // The long option yields 'h', so --help and -h share one case. The zero entry ends the table for
  // getopt_long.
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  // getopt keeps its position in this global; resetting it lets the function be called more than
  // once in a process.
  optind = 1;
  int code;
  // The leading "-" makes getopt_long return each non-option argument in place as code 1, with its
  // text in optarg, instead of moving it to the end. A colon marks an option that takes a value.
  while ((code = getopt_long(argc, argv, "-hd:t:n", kLongOptions, nullptr)) != -1) {
    switch (code) {
      case 'h':
        printUsage();
        return kExitUsage;
      case 'd':
        options.device = optarg;
        break;
      case 't':
        // A known name leaves the switch from inside the if; an unknown one goes on to the message
        // below.
        if (auto type = typeNamed(optarg)) {
          options.type = *type;
          break;
        }
        std::printf("Error: Unrecognized device type - '%s'\n", optarg);
        return kExitCommandLine;
      case 'n':
        options.ncbCheck = false;
        break;
      case 1:
        if (auto status = takeFirmware(optarg, options)) return status;
        break;
      default:  // the option parser has said what was wrong
        return kExitCommandLine;
    }
  }
  // Whatever follows "--" is taken as non-option arguments too.
  for (int i = optind; i < argc; ++i)
    if (auto status = takeFirmware(argv[i], options)) return status;
  // When both are missing, only the device is reported.
  if (!options.device) {
    std::printf("Error: Device name is not specified\n");
    return kExitCommandLine;
  }
  if (!options.firmware) {
    std::printf("Error: Firmware file is not specified\n");
    return kExitCommandLine;
  }
  return std::nullopt;
}

}  // namespace imagewright
