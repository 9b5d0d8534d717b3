/*
 * Binds the shared engine to imagewright's part numbers, its policies and the MAC back end. The C
 * interface reaches all of this through macEngine().
 */
#include "mac_profile.h"

#include <cstdio>
#include <cstdlib>

#include "flashengine/clock.h"
#include "mac_backend.h"

namespace flash {
namespace {

// imagewright's part numbering.
constexpr NumberedPart kMacParts[] = {
    {0, &parts::AT25F512A},   {1, &parts::AT45DB041D},  {2, &parts::AT45DB041E},
    {3, &parts::M25P05A},     {4, &parts::AT25DF021A},  {5, &parts::AT25DF041A},
    {6, &parts::M25P40},      {7, &parts::MX25V400XX},  {8, &parts::MX25V4035F},
    {9, &parts::AT45DB321E},  {10, &parts::MX25L32},    {11, &parts::W25Q32},
    {12, &parts::W25Q16DW},   {13, &parts::W25X40},     {14, &parts::S25FL132K},
    {15, &parts::IS25LP032D}, {16, &parts::GD25Q64C},   {17, &parts::W25Q32JV},
    {18, &parts::MT25QL},     {19, &parts::MT25QU},     {20, &parts::AT45DB641E},
    {21, &parts::IS25LQ040B},
};

}  // namespace

// Uses up args, so the caller must start and end the list, as flashLog does.
void macLog(const char *format, va_list args) { std::vprintf(format, args); }

// allocate and release must stay a matching pair, because keepSectors() frees its buffers through
// release.
const Profile kMacProfile = {
    .parts = kMacParts,
    .dataflashProgramOpcode = 0x02,
    .chipEraseDataflash = true,
    .log = macLog,
    .allocate = std::malloc,
    .release = std::free,
    .readyPollMaxReads = 0,
    .readyPollLimitTicks = 2 * kTicksPerSecond,
    .readyPollSpinTicks = 1,
    .timeoutInWholeSeconds = false,
    .pollBeforeData = true,
    .statusWaitAfterPage = false,
    .pollInsideProgram = true,
    .wordReadKinds = 0,
    .compareProgrammedCrc = true,
};

// Both objects are built on the first call. The back end comes first because the engine is
// constructed with it, and it is destroyed after the engine.
Engine &macEngine() {
  static MacBackend backend;
  static Engine engine(kMacProfile, backend);
  return engine;
}

}  // namespace flash
