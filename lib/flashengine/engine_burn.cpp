// Writing an image: the checks that come before any erase, erase, program,
// the programmed-data CRC, the read-back verify; and the whole-image entries
// that take and return control themselves.
#include <algorithm>

#include "flashengine/clock.h"
#include "flashengine/crc16.h"
#include "engine_io.h"

namespace flash {
namespace {

// Whole-image entries take control with the processor halted.
constexpr uint16_t kDivider = 16;

// An image whose size counts a 2-byte big-endian CRC trailer: below 2 bytes
// there is no trailer to check it against.
template <class Work>
int withTrailer(uint32_t size, const uint8_t *image, Work &&work) {
  // The size test also keeps size - 2 from wrapping to a huge length.
  if (size < 2 || !image) return ZQ_IMAGE_CRC_FAILED;
  const uint16_t crc = static_cast<uint16_t>(image[size - 2] << 8 | image[size - 1]);
  // The work gets the image without its trailer, so the two CRC bytes are never programmed or
  // compared as data. The pointer is to a local and is valid only until work returns.
  return work(std::span<const uint8_t>(image, size - 2), &crc);
}

}  // namespace

// Compares the CRC first, since that needs only the image, then fills p for the caller and tests
// the size against it. A null expectedCrc skips the comparison.
int Engine::checkImage(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
                       const uint16_t *expectedCrc, FlashParameters &p) {
  if (expectedCrc) {
    const uint16_t crc = crc16(image);
    if (crc != *expectedCrc) return ZQ_IMAGE_CRC_FAILED;
    log("CRC check good on image file (0x%X)\n", crc);
  }
  if (const int r = parameters(t, type, p)) return r;
  // Only 3 address bytes go out: past 16 MiB the image would wrap over its start.
  if (image.size() > std::min(p.capacity, kAddressableBytes)) return ZQ_IMAGE_TOO_LARGE;
  return ZQ_SUCCESS;
}

// Expects the caller to hold control of the interface already, as withDetectedPart arranges. Each
// failing step returns at once, so a failure after the erase leaves the part erased or partly
// programmed.
int Engine::writeAndVerify(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
                           const uint16_t *expectedCrc, bool verifyAfter, bool quiet,
                           bool crcCheck) {
  const uint32_t length = static_cast<uint32_t>(image.size());
  FlashParameters p;
  if (const int r = checkImage(t, type, image, expectedCrc, p)) return r;

  const bool dataflash = isDataflash(type);
  if (dataflash) {
    int r = isPageSizePower2(t, p);
    if (r == ZQ_FLASH_PAGE_NOT_POWER2) {
      log("Device page size is set to 264 /528 bytes\n  - setting page size to 256 /512bytes\n");
      r = setPageSizePower2(t, p);
      const PartSpec *s = part(type);
      // A part that needs a power cycle before the new page size takes effect ends the burn here,
      // before erase and program; for others the same result counts as success.
      if (r == ZQ_FLASH_NEEDS_POWER_CYCLE && !(s && s->powerCycleAfterPageSize)) r = ZQ_SUCCESS;
    }
    if (r != ZQ_SUCCESS) return r;
  }
  if (!dataflash || profile_.chipEraseDataflash)
    if (const int r = chipErase(t, p)) return r;

  Io io(backend_, t);
  // Must be set before the first program command, so that the CRC read afterwards covers the whole
  // image.
  if (crcCheck) io.setBits(Reg::Command, kCrcOn);
  log("Bytes in file 0x%X\n", length);
  const uint64_t started = flashTicks();
  uint32_t written = 0;
  if (const int r = program(t, p, nullptr, 0, image, written)) return r;
  // Ten ticks make one microsecond.
  log("Program duration %lu us\n", static_cast<unsigned long>((flashTicks() - started) / 10));
  // A mismatch here is only logged and does not end the burn; the read-back below is what can fail
  // it.
  if (crcCheck) {
    if (profile_.compareProgrammedCrc)
      checkProgrammedCrc(image, t);
    else
      io.read(Reg::ProgrammedCrc);
  }
  if (verifyAfter) {
    log("Verifying the flash image\n");
    if (const int r = verify(t, type, image, expectedCrc, quiet)) return r;
  }
  // Reached only when every step before it succeeded: a failed program or verify returns without
  // this restart.
  backend_.restartProcessor(t);
  return ZQ_SUCCESS;
}

// The register is compared with crc16OfWords, not crc16, because the two take the bytes of each
// word in opposite order and would differ for the same image.
bool Engine::checkProgrammedCrc(std::span<const uint8_t> image, const ZQ_PortHandle &t) {
  Io io(backend_, t);
  const uint16_t reported = io.read(Reg::ProgrammedCrc);
  const uint16_t computed = crc16OfWords(image);
  const bool good = reported == computed;
  log("%s CRC for loaded flash image (mailBoxCrc == 0x%X and crc16Calculated == 0x%X)\n",
      good ? "Correct" : "Incorrect", reported, computed);
  return good;
}

// The caller picks the divider, and only flag 1 gives a verify that is not quiet. The part is
// detected before the trailer is looked at, so a detection error is reported ahead of a bad size.
int Engine::burn(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image, uint16_t divider,
                 int flag) {
  return withDetectedPart(t, divider, [&](uint32_t type) {
    return withTrailer(size, image, [&](std::span<const uint8_t> body, const uint16_t *crc) {
      return writeAndVerify(t, type, body, crc, true, flag != 1, true);
    });
  });
}

// Same path as burn, but with the fixed divider, a verify that is not quiet and no use of the
// programmed-data CRC.
int Engine::writeAndVerifyImage(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image) {
  return withDetectedPart(t, kDivider, [&](uint32_t type) {
    return withTrailer(size, image, [&](std::span<const uint8_t> body, const uint16_t *crc) {
      return writeAndVerify(t, type, body, crc, true, false, false);
    });
  });
}

// Needs the same trailer as the burn, but programs nothing: size counts the two CRC bytes, and the
// body alone is compared.
int Engine::verifyImage(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image) {
  return withDetectedPart(t, kDivider, [&](uint32_t type) {
    return withTrailer(size, image, [&](std::span<const uint8_t> body, const uint16_t *crc) {
      return verify(t, type, body, crc, false);
    });
  });
}

// Works on raw offsets and knows nothing of a trailer: to get one back, length must include its
// two bytes.
int Engine::readImage(const ZQ_PortHandle &t, uint32_t start, uint32_t length, uint8_t *buffer) {
  return withDetectedPart(t, kDivider, [&](uint32_t type) {
    uint32_t count = 0;
    return read(t, type, start, length, buffer, count, false);
  });
}

}  // namespace flash
