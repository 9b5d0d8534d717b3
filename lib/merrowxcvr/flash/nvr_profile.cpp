#include "nvr_profile.h"

#include "flashengine/clock.h"
#include "nvr_backend.h"
#include "quillet.h"

namespace merrow {
namespace {

using namespace flash::parts;

// This build's numbering: types 0 to 18 as the flash tool's, and 19 is the
// AT45DB641E.  The MT25QU and the IS25LQ040B are not known here (their
// identifiers fall to the SFDP test; types 20 and 21 get the default record).
constexpr flash::NumberedPart kNvrParts[] = {
    {0, &AT25F512A},   {1, &AT45DB041D},  {2, &AT45DB041E},  {3, &M25P05A},
    {4, &AT25DF021A},  {5, &AT25DF041A},  {6, &M25P40},      {7, &MX25V400XX},
    {8, &MX25V4035F},  {9, &AT45DB321E},  {10, &MX25L32},    {11, &W25Q32},
    {12, &W25Q16DW},   {13, &W25X40},     {14, &S25FL132K},  {15, &IS25LP032D},
    {16, &GD25Q64C},   {17, &W25Q32JV},   {18, &MT25QL},     {19, &AT45DB641E},
};

// The modify's buffers come from the platform's tracked allocator.
void* allocateBytes(std::size_t bytes) { return __quillet_malloc(bytes, QUILLET_TAG_BYTES); }

}  // namespace

const flash::Profile kNvrProfile = {
    .parts = kNvrParts,
    // DataFlash is programmed through its buffer with the built-in page
    // erase, so the part is never chip-erased.
    .dataflashProgramOpcode = 0x82,
    .chipEraseDataflash = false,
    .log = nullptr,  // the library prints nothing
    .allocate = allocateBytes,
    .release = __quillet_free,
    // The interface ready poll is bounded by reads, with no clock and no pause.
    .readyPollMaxReads = 21,
    .readyPollLimitTicks = 0,
    .readyPollSpinTicks = 0,
    // Part time-outs in whole seconds.
    .timeoutInWholeSeconds = true,
    // The interface ends a transfer within the MDIO access that follows it:
    // the data registers of a read word are read right after its command,
    // and the program loop goes on after the write enable and after each
    // burst transfer without a ready poll (the status wait after the page
    // starts with one).  The last transfer of a read keeps its poll.
    .pollBeforeData = false,
    .statusWaitAfterPage = true,
    .pollInsideProgram = false,
    .wordReadKinds = 1u << ZQ_KESH,
    .compareProgrammedCrc = false,
};

flash::Engine& nvrEngine() {
  static NvrBackend backend;
  static flash::Engine engine(kNvrProfile, backend);
  return engine;
}

}  // namespace merrow
