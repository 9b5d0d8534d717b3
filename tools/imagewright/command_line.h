// imagewright's command line: -d DEVICE [-t TYPE] [-n] FIRMWARE.
#pragma once

#include <cstdint>
#include <optional>

namespace imagewright {

struct Options {
  const char* device = nullptr;    // -d, the last one given
  int32_t type = 0;                // -t: 1 PCI, 2 PX9, 3 BB, 4 TCP; 0 to guess
  bool ncbCheck = true;            // off with -n
  const char* firmware = nullptr;  // the one non-option argument
};

void printBanner();
void printUsage();

// Reads the options in the order given.  Returns the exit status when the
// run ends here (usage printed, or a command-line error), nothing when it goes
// on with `options` filled.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options);

}  // namespace imagewright
