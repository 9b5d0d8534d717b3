// Reading the flash back: the burst read shared by verify and read, the
// verify with its CRC computed on the fly, the range read, the check of
// written or erased bytes, and the flash information.
#include <algorithm>
#include <cstring>

#include "flashengine/clock.h"
#include "flashengine/crc16.h"
#include "engine_io.h"

namespace flash {

// Each transfer begins with the start bit in Command, and its word is then taken from the data
// registers. The length must be at least 1, because length - 1 wraps round for 0; the callers
// return early on an empty range.
template <class Sink>
int Engine::readTransfers(Io &io, const FlashParameters &p, uint32_t start, uint32_t length,
                          Sink &&sink, uint32_t &count) {
  // The test kind < 32 comes first so that a larger kind never reaches the shift. A kind whose bit
  // is set gets a new address and command for each word; the others send the address once and keep
  // the burst open with kHold.
  const bool byWord = io.target.kind < 32 && (profile_.wordReadKinds >> io.target.kind) & 1;
  // The last transfer is left out of this number even when it is full: length 10 gives 2 words and
  // then 2 bytes, length 8 gives 1 word and then 4 bytes.
  const uint32_t words = (length - 1) / 4;
  io.write(Reg::Transfer, byWord ? p.readWord2 : p.readBurstWord2);
  if (!byWord) io.address(start);
  for (uint32_t i = 0; i < words; ++i) {
    if (byWord) {
      io.address(start + 4 * i);
      io.write(Reg::Command, p.readWord1);
    } else {
      io.write(Reg::Command, p.readBurstWord1);
    }
    if (profile_.pollBeforeData) readyPoll(io);
    sink(4 * i, io.data(), 4u);
  }
  // Set ahead of the last transfer, so that a time-out there still reports the bytes already
  // handed to the sink.
  count = 4 * words;
  // The last transfer (1 to 4 bytes) ends the burst.
  if (words == 0)
    io.write(Reg::Command, static_cast<uint16_t>(p.readWord1 & ~kStart));
  else
    io.clearBits(Reg::Command, kHold);
  // The address has to be in place before kStart sets the transfer off, which is why the command
  // word above goes out without that bit.
  io.address(start + 4 * words);
  io.setBits(Reg::Command, kStart);
  if (readyPoll(io) != ZQ_FLASH_INTERFACE_READY) return ZQ_FLASH_INTERFACE_TIMEOUT;
  // The transfer count still asks for 4 bytes; the sink is told how many of them belong to the
  // range.
  sink(4 * words, io.data(), length - 4 * words);
  count = length;
  return ZQ_SUCCESS;
}

// A difference does not end the read: the CRC has to cover the whole length, and unless quiet is
// set each differing byte is logged.
int Engine::verify(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
                   const uint16_t *expectedCrc, bool quiet) {
  const uint32_t length = static_cast<uint32_t>(image.size());
  if (length == 0) return ZQ_SUCCESS;
  FlashParameters p;
  if (const int r = checkImage(t, type, image, expectedCrc, p)) return r;
  log("\nStarting read of FLASH data\n");
  if (const int r = waitFlashStatus(t, p); r != ZQ_FLASH_STATUS_REACHED) return r;
  const uint64_t started = flashTicks();

  Io io(backend_, t);
  uint16_t crc = 0;
  bool mismatch = false;
  const uint32_t wordsPerPage = p.pageSize / 4;
  auto sink = [&](uint32_t index, uint32_t word, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      // The lowest byte of the word comes first in flash: 0x44332211 yields 0x11, 0x22, 0x33,
      // 0x44.
      const uint8_t got = static_cast<uint8_t>(word >> (8 * k));
      if (got != image[index + k]) {
        mismatch = true;
        if (!quiet)
          log("  Mismatch on byte 0x%X: Read 0x%X - Should be: 0x%X\n", index + k, got,
              image[index + k]);
      }
      crc = crc16Step(crc, got);
    }
    const uint32_t i = index / 4;
    if (n == 4 && i > 0 && wordsPerPage && i % wordsPerPage == 0 && (4 * i) % 0x20000 == 0)
      log("  Bytes: 0x%X\n", 4 * i);
  };
  uint32_t count = 0;
  if (const int r = readTransfers(io, p, 0, length, sink, count)) return r;
  if (length % 0x20000 == 0) log("  Bytes: 0x%X\n", length);
  log("Read duration %lu us\n", static_cast<unsigned long>((flashTicks() - started) / 10));

  const uint16_t want = expectedCrc ? *expectedCrc : crc16(image);
  if (crc != want) return ZQ_FLASH_VERIFY_FAILED;
  // Different data can share a 16-bit CRC, so the byte comparison has the last word.
  if (mismatch) {
    log("(CRC 0x%X) is OK but images differ\n", crc);
    return ZQ_FLASH_VERIFY_FAILED;
  }
  log("OK (CRC 0x%X)\n", crc);
  return ZQ_SUCCESS;
}

// The buffer must hold length bytes. After a time-out in the last transfer, count tells how many
// of them were filled.
int Engine::read(const ZQ_PortHandle &t, uint32_t type, uint32_t start, uint32_t length,
                 uint8_t *buffer, uint32_t &count, bool quiet) {
  count = 0;
  if (length == 0) return ZQ_SUCCESS;
  FlashParameters p;
  if (const int r = parameters(t, type, p)) return r;
  if (!quiet) log("\nStarting read of FLASH data\n");
  if (const int r = waitFlashStatus(t, p); r != ZQ_FLASH_STATUS_REACHED) return r;
  const uint64_t started = flashTicks();
  Io io(backend_, t);
  auto sink = [&](uint32_t index, uint32_t word, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) buffer[index + k] = static_cast<uint8_t>(word >> (8 * k));
  };
  if (const int r = readTransfers(io, p, start, length, sink, count)) return r;
  if (!quiet)
    log("Read duration %lu us\n", static_cast<unsigned long>((flashTicks() - started) / 10));
  return ZQ_SUCCESS;
}

int Engine::readBack(const ZQ_PortHandle &t, const FlashParameters &p, uint32_t start,
                     uint32_t length, std::span<const uint8_t> expected, uint32_t &good) {
  good = 0;
  if (length == 0) return ZQ_SUCCESS;
  if (const int r = waitFlashStatus(t, p); r != ZQ_FLASH_STATUS_REACHED) return r;
  Io io(backend_, t);
  bool same = true;
  auto sink = [&](uint32_t index, uint32_t word, uint32_t n) {
    // After the first difference the remaining words are still read but no longer compared, so
    // good stops there: if bytes 0 to 5 match and byte 6 does not, good is 6.
    for (uint32_t k = 0; k < n && same; ++k) {
      const uint8_t want = expected.empty() ? 0xFF : expected[index + k];
      same = static_cast<uint8_t>(word >> (8 * k)) == want;
      good += same;
    }
  };
  uint32_t count = 0;
  if (const int r = readTransfers(io, p, start, length, sink, count)) return r;
  return same ? ZQ_SUCCESS : ZQ_FLASH_VERIFY_FAILED;
}

// Three reads follow one another, each taking its address from the data before it. An error is
// carried in r and skips the later steps instead of returning, so that control is given back on
// every path.
int Engine::information(const ZQ_PortHandle &t, FlashInformation &info) {
  std::memset(info.versionText, 0, sizeof info.versionText);
  std::memset(info.version, 0, sizeof info.version);
  info.imagePresent = 0;
  SavedControl saved;
  takeControl(t, saved, true, 16);
  int r = determineType(t, info.type, nullptr);
  if (r == ZQ_SUCCESS &&
      (info.type == ZQ_FLASH_TYPE_NO_FLASH || info.type == ZQ_FLASH_TYPE_UNKNOWN))
    r = ZQ_FLASH_TYPE_UNUSABLE;
  uint8_t head[32], pointerBlock[32], block[64];
  uint32_t count = 0;
  if (r == ZQ_SUCCESS) r = read(t, info.type, 0, sizeof head, head, count, true);
  uint32_t base = 0;
  if (r == ZQ_SUCCESS) {
    // Byte 8 supplies address bits 19:12 and the low half of byte 9 bits 23:20: 0x34 and 0x12 give
    // 0x234000.
    base = static_cast<uint32_t>((head[9] & 0x0F) << 20 | head[8] << 12);
    const bool phy = t.kind >= 1 && t.kind <= 4;
    const uint32_t second = t.kind == 0 ? base : phy ? base + 0x300 : 0;
    r = read(t, info.type, second, sizeof pointerBlock, pointerBlock, count, true);
    if (r == ZQ_SUCCESS) {
      uint32_t pointer = static_cast<uint32_t>(pointerBlock[12] << 16 | pointerBlock[11] << 8 |
                                               pointerBlock[10]);
      // For kinds 1 to 4 the stored pointer counts from base; for the others it is used as it
      // stands.
      if (phy) pointer += base;
      r = read(t, info.type, pointer + 0x200, sizeof block, block, count, true);
    }
  }
  if (r == ZQ_SUCCESS) {
    std::memcpy(info.versionText, block, sizeof info.versionText);
    if (!std::memchr(info.versionText, 0, sizeof info.versionText)) info.versionTextEnd = 0;
    info.version[0] = block[0x3E];
    info.version[1] = block[0x3F];
    info.version[2] = block[0x3D];
    // Erased flash reads as 0xFF, so a block of nothing else counts as no image.
    info.imagePresent =
        std::any_of(std::begin(block), std::end(block), [](uint8_t b) { return b != 0xFF; });
  }
  returnControl(t, saved);
  return r;
}

}  // namespace flash
