// The register seam: waits, command words, one flash command, messages.
#include <cstdio>

#include "flashengine/clock.h"
#include "engine_io.h"

namespace flash {

// The first entry with this number wins. A type that the profile does not list gives null, so
// callers test the result before using it.
const PartSpec *Engine::part(uint32_t type) const {
  for (const NumberedPart &n : profile_.parts)
    if (n.type == type) return n.part;
  return nullptr;
}

// A type that is not in the profile counts as not dataflash.
bool Engine::isDataflash(uint32_t type) const {
  const PartSpec *s = part(type);
  return s && s->dataflash;
}

void Engine::log(const char *format, ...) const {
  if (!profile_.log) return;
  va_list args;
  va_start(args, format);
  profile_.log(format, args);
  va_end(args);
}

// The unit depends on the profile, seconds or ticks, so a value from here is only meaningful when
// handed to expired, which makes the same choice.
uint64_t Engine::timeoutNow() const {
  if (profile_.timeoutInWholeSeconds) return flashSeconds();
  return flashTicks();
}

bool Engine::expired(uint64_t start, uint16_t seconds) const {
  const uint64_t now = timeoutNow();
  if (profile_.timeoutInWholeSeconds) return now - start >= seconds;
  // The limit is widened to 64 bits before the multiplication so that a long time-out cannot
  // overflow.
  return now - start >= uint64_t{seconds} * kTicksPerSecond;
}

// An interface that is ready at the first read, as it nearly always is,
// costs that one read and no clock.
int Engine::readyPoll(Io &io) {
  // For a kind the back end does not serve, Io reads 0, so the busy bit is clear and the interface
  // counts as ready.
  if (!(io.read(Reg::Command) & kBusy)) return ZQ_FLASH_INTERFACE_READY;
  const uint64_t start = profile_.readyPollLimitTicks ? flashTicks() : 0;
  // Counting starts at 1 for the read already made above: a maximum of 3 means three reads in all.
  // A limit of zero is switched off, and with both at zero the loop ends only when the interface
  // is ready.
  for (uint32_t reads = 1;; ++reads) {
    if (profile_.readyPollMaxReads && reads >= profile_.readyPollMaxReads) break;
    if (profile_.readyPollLimitTicks && flashTicks() - start >= profile_.readyPollLimitTicks)
      break;
    if (profile_.readyPollSpinTicks) busyWaitTicks(profile_.readyPollSpinTicks);
    if (!(io.read(Reg::Command) & kBusy)) return ZQ_FLASH_INTERFACE_READY;
  }
  return ZQ_FLASH_INTERFACE_TIMEOUT;
}

int Engine::waitInterfaceReady(const ZQ_PortHandle &t) {
  Io io(backend_, t);
  return readyPoll(io);
}

// Polls the part's own status, as opposed to the interface's busy bit: each round sends the
// read-status command, waits for the interface and then looks at the answer. An interface time-out
// and a part that stays busy give different results.
int Engine::waitFlashStatus(const ZQ_PortHandle &t, const FlashParameters &p) {
  Io io(backend_, t);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
  // The transfer layout is the same for each status read, so it is written once; only the command
  // word is repeated in the loop.
  io.write(Reg::Transfer, p.readStatusWord2);
  // The clock starts at the first status that is not yet reached and is
  // read every eighth status after that: the time-out stays the part's, a
  // few status reads late at most.
  constexpr uint32_t kStatusReadsPerClockRead = 8;
  uint64_t start = 0;
  for (uint32_t polls = 0;; ++polls) {
    io.write(Reg::Command, p.readStatusWord1);
    if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
    const uint16_t masked = io.read(Reg::DataLow) & p.readyMask;
    // With mask 0x01 and polarity 0, status 0x03 leaves 1 and the wait goes on, while 0x02 leaves
    // 0 and ends it. A non-zero polarity turns the test round.
    if (p.readyPolarity ? masked != 0 : masked == 0) return ZQ_FLASH_STATUS_REACHED;
    if (polls == 0) start = timeoutNow();
    else if (polls % kStatusReadsPerClockRead == 0 && expired(start, p.timeoutSeconds))
      return ZQ_FLASH_TIMEOUT;
  }
}

// Packs the arguments into the Command and Transfer words, cutting each to its field. Three
// address, one dummy and four data bytes give a second word of 0x03 | 0x10 | 0x400 = 0x413.
CommandWords Engine::setupCommandWords(const ZQ_PortHandle &t, uint16_t opcode, uint16_t hold,
                                       uint16_t write, uint16_t addressBytes,
                                       uint16_t dummyBytes, uint16_t dataBytes) const {
  if (!backend_.serves(t.kind)) return {};
  return {static_cast<uint16_t>(kStart | (write & 1) << 14 | (hold & 1) << 10 | (opcode & 0xFF)),
          static_cast<uint16_t>((addressBytes & 3) | (dummyBytes & 7) << 4 |
                                (dataBytes & 7) << 8)};
}

// The command word goes last because it carries the start bit: transfer layout and address must be
// in place by then. A null address leaves the address registers untouched. The status wait then
// overwrites Transfer and Command, so both words are needed again for the next command.
int Engine::execute(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t word1,
                    uint16_t word2, const uint32_t *address) {
  Io io(backend_, t);
  io.write(Reg::Transfer, word2);
  if (address) io.address(*address);
  io.write(Reg::Command, word1);
  const int r = waitFlashStatus(t, p);
  return r == ZQ_FLASH_STATUS_REACHED ? ZQ_SUCCESS : r;
}

// Tests the kind just as returnControl does, so the two stay paired: where nothing was taken,
// saved is not filled and nothing is put back.
void Engine::takeControl(const ZQ_PortHandle &t, SavedControl &saved, bool halt,
                         uint16_t divider) {
  if (backend_.serves(t.kind)) backend_.takeControl(t, saved, halt, divider);
}

void Engine::returnControl(const ZQ_PortHandle &t, const SavedControl &saved) {
  if (backend_.serves(t.kind)) backend_.returnControl(t, saved);
}

void Engine::resetInterface(const ZQ_PortHandle &t) {
  if (backend_.serves(t.kind)) backend_.resetInterface(t);
}

}  // namespace flash
