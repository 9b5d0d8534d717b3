// Status reads, the DataFlash page-size switch, erase and program.
#include <algorithm>

#include "flashengine/clock.h"
#include "engine_io.h"

namespace flash {
namespace {

// The three bytes after the opcode travel through the address registers, as if they were an
// address.
constexpr uint32_t kDataflashChipEraseAddress = 0x94809A;  // C7 94 80 9A
// The data byte count in command word 2, bits 10:8: 0x0403 means 4 data bytes after 3 address
// bytes.
constexpr uint16_t kCountMask = 0x0700;

}  // namespace

// The first poll lets an earlier command finish before the registers are overwritten; the second
// waits until the answer is in DataLow.
int Engine::statusCommon(const ZQ_PortHandle &t, uint16_t word1, uint16_t word2,
                         uint16_t &status) {
  Io io(backend_, t);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
  io.command(word1, word2);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
  status = io.read(Reg::DataLow);
  return ZQ_SUCCESS;
}

// The same status command with its data count raised from 1 to 2: 0x0100 becomes 0x0200, and both
// bytes arrive in DataLow.
int Engine::status16(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t &status) {
  return statusCommon(t, p.readStatusWord1,
                      static_cast<uint16_t>((p.readStatusWord2 & ~kCountMask) | 2 << 8), status);
}

int Engine::isPageSizePower2(const ZQ_PortHandle &t, const FlashParameters &p) {
  uint16_t status = 0;
  const int r = statusCommon(t, p.readStatusWord1, p.readStatusWord2, status);
  if (r != ZQ_SUCCESS) return r;
  return (status & 1) ? ZQ_SUCCESS : ZQ_FLASH_PAGE_NOT_POWER2;
}

// Sends the four bytes 3D 2A 80 A6, the last three through the address registers. A completed
// switch returns ZQ_FLASH_NEEDS_POWER_CYCLE, not ZQ_SUCCESS, for every part; the part's own flag
// only adds a log line.
int Engine::setPageSizePower2(const ZQ_PortHandle &t, const FlashParameters &p) {
  Io io(backend_, t);
  io.write(Reg::Transfer, p.pageSizeSwitchWord2);
  io.write(Reg::AddressHigh, 0x2A);
  io.write(Reg::AddressLow, 0x80A6);
  io.write(Reg::Command, p.pageSizeSwitchWord1);
  const int r = waitFlashStatus(t, p);
  if (r != ZQ_FLASH_STATUS_REACHED) return r;
  log("Device page size is now set to 256 /512 bytes\n");
  const PartSpec *s = part(p.type);
  if (s && s->powerCycleAfterPageSize)
    log("  - complete this operation by cycling the FLASH power supply\n");
  return ZQ_FLASH_NEEDS_POWER_CYCLE;
}

// Write enable ahead of a status-register write: the part's own enable, which
// may be the volatile-status enable.
int Engine::statusEnable(Io &io, const FlashParameters &p, uint16_t opcode) {
  // Built from the opcode given, because writeEnableWord1 holds the standard enable even where the
  // part's own is 50h.
  io.command(static_cast<uint16_t>(kStart | (opcode & 0xFF)), p.writeEnableWord2);
  return waitFlashStatus(io.target, p);
}

int Engine::eraseCommand(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t word1,
                         uint16_t word2, uint32_t address) {
  const uint64_t started = flashTicks();
  const bool dataflash = isDataflash(p.type);
  Io io(backend_, t);
  if (!dataflash) {
    // Clear the protection bits twice, then enable the erase itself.
    for (int round = 0; round < 2; ++round) {
      if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
      int r = statusEnable(io, p, p.writeEnableOpcode);
      if (r != ZQ_FLASH_STATUS_REACHED) return r;
      // writeStatusWord2 counts one address byte and no data, so the new status value goes out
      // through AddressLow.
      io.write(Reg::Transfer, p.writeStatusWord2);
      io.write(Reg::AddressLow, p.statusValue);
      io.write(Reg::Command, p.writeStatusWord1);
      r = waitFlashStatus(t, p);
      if (r != ZQ_FLASH_STATUS_REACHED) return r;
    }
    if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
    // The enable sent before a status write does not carry over to the erase, which needs its own.
    io.command(p.writeEnableWord1, p.writeEnableWord2);
    const int r = waitFlashStatus(t, p);
    if (r != ZQ_FLASH_STATUS_REACHED) return r;
  }
  // A chip erase is known by its command word alone. DataFlash then gets the fixed byte sequence
  // in place of the address, a part without address bytes gets no address, and a die erase keeps
  // the address passed in.
  const bool chip = word1 == p.chipEraseWord1;
  uint32_t sent = address;
  const uint32_t *where = &sent;
  if (chip && dataflash)
    sent = kDataflashChipEraseAddress;
  else if (chip && (p.chipEraseWord2 & 3) == 0)
    where = nullptr;
  const int r = execute(t, p, word1, word2, where);
  if (r == ZQ_SUCCESS && chip)
    log("Erase duration %lu us\n", static_cast<unsigned long>((flashTicks() - started) / 10));
  return r;
}

int Engine::erase(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t opcode,
                  uint32_t address) {
  const CommandWords w = setupCommandWords(t, opcode, 0, 0, 3, 0, 0);
  if (isDataflash(p.type) && opcode == p.erase3Opcode && address == 0) {
    // Sector 0 is split in two (0a: 8 pages, 0b: the rest).
    const int r = eraseCommand(t, p, w.word1, w.word2, 0);
    if (r != ZQ_SUCCESS) return r;
    // The second erase falls in 0b: with 256-byte pages its address is 2048. If the first one
    // fails, 0b is left alone.
    address = uint32_t{p.pageSize} * 8;
  }
  return eraseCommand(t, p, w.word1, w.word2, address);
}

int Engine::chipErase(const ZQ_PortHandle &t, const FlashParameters &record) {
  const PartSpec *s = part(record.type);
  // Some parts erase for longer than their time-out: give the erase its time.
  FlashParameters p = record;
  // The longer time-out goes into a copy, so the caller's record keeps its own value for other
  // commands.
  if (s) p.timeoutSeconds = std::max(p.timeoutSeconds, s->chipEraseTimeoutSeconds);
  if (!s || !s->dieSize || isDataflash(p.type))
    return eraseCommand(t, p, p.chipEraseWord1, p.chipEraseWord2, 0);
  // A die erase takes the die's address: erase every die the engine reaches.
  const uint64_t end = std::min<uint64_t>(p.capacity, kAddressableBytes);
  // Dies that begin at or above 16 MiB are not visited: a 64 MiB part with 32 MiB dies gets one
  // erase, at address 0. The first failure ends the loop.
  for (uint64_t die = 0; die < end; die += s->dieSize) {
    const int r = eraseCommand(t, p, p.chipEraseWord1, p.chipEraseWord2,
                               static_cast<uint32_t>(die));
    if (r != ZQ_SUCCESS) return r;
  }
  return ZQ_SUCCESS;
}

// Works page by page: wait, enable, fill the page in 4-byte transfers, then let the last transfer
// end the command. Written stays 0 unless all the data went through, so after an error it does not
// show how far programming got.
int Engine::program(const ZQ_PortHandle &t, const FlashParameters &p, const uint16_t *opcode,
                    uint32_t start, std::span<const uint8_t> data, uint32_t &written) {
  written = 0;
  // Also guards the division by the page size below.
  if (p.pageSize == 0) return ZQ_FLASH_TYPE_UNUSABLE;
  uint16_t burst = p.programBurstWord1, last = p.programLastWord;
  if (opcode) {
    // Only the opcode in the low byte is replaced; the start, write and hold bits stay.
    burst = static_cast<uint16_t>((burst & 0xFF00) | (*opcode & 0xFF));
    last = static_cast<uint16_t>((last & 0xFF00) | (*opcode & 0xFF));
  }
  const bool dataflash = isDataflash(p.type);
  // 82h erases the page and programs the whole buffer into it: a page that is
  // written only in part is read into the buffer first, so that its other
  // bytes go back as they were.
  const bool wholePages = dataflash && (burst & 0xFF) == dataflash::kProgramWithErase;
  const CommandWords toBuffer = setupCommandWords(t, dataflash::kPageToBuffer, 0, 0, 3, 0, 0);
  const bool poll = profile_.pollInsideProgram;
  const uint32_t length = static_cast<uint32_t>(data.size());
  const uint32_t page = p.pageSize;
  Io io(backend_, t);
  // waitFlashStatus reports success with a code of its own, mapped here so that a plain non-zero
  // test finds errors.
  auto statusWait = [&] {
    const int r = waitFlashStatus(t, p);
    return r == ZQ_FLASH_STATUS_REACHED ? ZQ_SUCCESS : r;
  };

  uint32_t offset = 0, position = start % page;
  // The profile chooses where the waits fall: once here and then after each page, or before each
  // page and once at the end. Both ways the part is ready before a page starts and before the
  // function returns.
  if (profile_.statusWaitAfterPage && length)
    if (const int r = statusWait()) return r;
  while (offset < length) {
    if (!profile_.statusWaitAfterPage)
      if (const int r = statusWait()) return r;
    if (wholePages && (position != 0 || length - offset < page)) {
      // Steps back to the start of the page: start 0x110 with 256-byte pages has position 0x10, so
      // page 0x100 is loaded.
      const uint32_t pageStart = start + offset - position;
      if (const int r = execute(t, p, toBuffer.word1, toBuffer.word2, &pageStart)) return r;
    }
    if (!dataflash) {
      io.command(p.writeEnableWord1, p.writeEnableWord2);
      if (poll) readyPoll(io);
    }
    io.write(Reg::Transfer, p.programBurstWord2);
    io.address(start + offset);
    // The strict comparisons leave 1 to 4 bytes for the closing transfer. A full 256-byte page
    // stops here at position 252; 10 bytes from 0x1FE go out as 2, then 4 and 4 in the next page.
    while (position + 4 < page && offset + 4 < length) {
      io.data(&data[offset], 4);
      offset += 4;
      position += 4;
      io.write(Reg::Command, burst);
      if (poll) readyPoll(io);
    }
    // This word has neither kHold nor kStart: the transfer is prepared first and set off below,
    // once its data and count are in place.
    io.write(Reg::Command, last);
    const uint32_t n = std::min(page - position, length - offset);
    io.data(&data[offset], n);
    offset += n;
    const uint16_t transfer = io.read(Reg::Transfer);
    // The count is rewritten only when it differs, 0x0403 becoming 0x0203 for 2 bytes; the next
    // page sets it back to 4.
    if (((transfer & kCountMask) >> 8) != n)
      io.write(Reg::Transfer, static_cast<uint16_t>((transfer & ~kCountMask) | n << 8));
    // Only the first page can begin in the middle.
    position = 0;
    io.setBits(Reg::Command, kStart);
    if (poll) readyPoll(io);
    if ((offset & 0x1FFFF) == 0) log("  Bytes: 0x%X\n", offset);
    if (profile_.statusWaitAfterPage)
      if (const int r = statusWait()) return r;
  }
  if (!profile_.statusWaitAfterPage)
    if (const int r = statusWait()) return r;
  written = offset;
  return ZQ_SUCCESS;
}

}  // namespace flash
