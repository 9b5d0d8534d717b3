// What one build of the engine fixes: its part numbering, its messages, its
// allocator and the policies in which the two interfaces' engines differ.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

#include "flashengine/parts.h"

namespace flash {

struct Profile {
  std::span<const NumberedPart> parts;
  // Program opcode of DataFlash parts (0x02 buffer program without erase
  // after a chip erase, or 0x82 with a built-in erase and no chip erase); a
  // part without 0x02 programs with 0x82 in every build.
  uint8_t dataflashProgramOpcode = 0x02;
  bool chipEraseDataflash = true;
  // Message sink; nullptr prints nothing.
  void (*log)(const char *format, va_list args) = nullptr;
  // Buffers of the range rewrite.
  void *(*allocate)(size_t bytes) = nullptr;
  void (*release)(void *block) = nullptr;

  // Interface ready poll: ends after maxReads reads (0: unbounded) or once
  // limitTicks of the clock have passed (0: no limit), spinning spinTicks
  // between reads.
  uint32_t readyPollMaxReads = 0;
  uint64_t readyPollLimitTicks = 0;
  uint64_t readyPollSpinTicks = 0;
  // Part time-outs count whole seconds of the clock (true) or 100 ns ticks.
  bool timeoutInWholeSeconds = false;

  // A ready poll between a read command and its data (SFDP, read, verify).
  bool pollBeforeData = true;
  // Program loop: the status wait before every page (false) or once before
  // the first page and after every page (true).
  bool statusWaitAfterPage = false;
  // Ready polls after the write enable and each burst of the program loop.
  bool pollInsideProgram = true;
  // Kinds (bit per kind) that read word by word instead of in one burst.
  uint32_t wordReadKinds = 0;
  // Compare the interface's programmed-data CRC with the image (true), or
  // only read it.
  bool compareProgrammedCrc = true;
};

}  // namespace flash
