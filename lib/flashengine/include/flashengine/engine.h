// The SPI flash engine: detection, parameters, erase, program, burn, verify,
// read, modify and range operations, written against a register back end and
// a profile.  Each build binds one engine to its interface.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <span>

#include "flashengine/backend.h"
#include "flashengine/profile.h"
#include "zq_flash_types.h"

namespace flash {

struct CommandWords {
  uint16_t word1 = 0, word2 = 0;
};

// Command word bits.
inline constexpr uint16_t kStart = 0x8000, kWrite = 0x4000, kCrcOn = 0x1000, kHold = 0x0400,
                          kBusy = 0x0100;
// Only 3 address bytes go out: the part is reached up to 16 MiB.
inline constexpr uint32_t kAddressableBytes = 0x1000000;

// A caller's buffer and length as a span; a null buffer is an empty one.
inline std::span<const uint8_t> bytes(const uint8_t *data, uint32_t length) {
  return data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
}

class Engine {
 public:
  Engine(const Profile &profile, Backend &backend) : profile_(profile), backend_(backend) {}

  const Profile &profile() const { return profile_; }
  Backend &backend() { return backend_; }
  const PartSpec *part(uint32_t type) const;
  bool isDataflash(uint32_t type) const;
  void log(const char *format, ...) const __attribute__((format(printf, 2, 3)));

  // Register seam.
  int waitInterfaceReady(const ZQ_PortHandle &t);
  int waitFlashStatus(const ZQ_PortHandle &t, const FlashParameters &p);
  CommandWords setupCommandWords(const ZQ_PortHandle &t, uint16_t opcode, uint16_t hold,
                                 uint16_t write, uint16_t addressBytes, uint16_t dummyBytes,
                                 uint16_t dataBytes) const;
  int execute(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t word1, uint16_t word2,
              const uint32_t *address);
  void takeControl(const ZQ_PortHandle &t, SavedControl &saved, bool halt, uint16_t divider);
  void returnControl(const ZQ_PortHandle &t, const SavedControl &saved);
  void resetInterface(const ZQ_PortHandle &t);

  // Detection and parameters.
  int determineType(const ZQ_PortHandle &t, uint32_t &type, uint32_t *rawId);
  uint32_t readSfdpDword(const ZQ_PortHandle &t, uint32_t address);
  int detect(const ZQ_PortHandle &t, uint32_t &type);
  int parameters(const ZQ_PortHandle &t, uint32_t type, FlashParameters &p);
  // Fills the record (type kept) from the part's SFDP table.
  void sfdpParameters(const ZQ_PortHandle &t, FlashParameters &p);
  void prepareCommandWords(const ZQ_PortHandle &t, FlashParameters &p) const;

  // Erase, program, page size.
  int statusCommon(const ZQ_PortHandle &t, uint16_t word1, uint16_t word2, uint16_t &status);
  int status16(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t &status);
  int isPageSizePower2(const ZQ_PortHandle &t, const FlashParameters &p);
  int setPageSizePower2(const ZQ_PortHandle &t, const FlashParameters &p);
  int eraseCommand(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t word1,
                   uint16_t word2, uint32_t address);
  int erase(const ZQ_PortHandle &t, const FlashParameters &p, uint16_t opcode, uint32_t address);
  int chipErase(const ZQ_PortHandle &t, const FlashParameters &p);
  int program(const ZQ_PortHandle &t, const FlashParameters &p, const uint16_t *opcode,
              uint32_t start, std::span<const uint8_t> data, uint32_t &written);

  // Burn and verify.
  int writeAndVerify(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
                     const uint16_t *expectedCrc, bool verify, bool quiet, bool crcCheck);
  bool checkProgrammedCrc(std::span<const uint8_t> image, const ZQ_PortHandle &t);
  int verify(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
             const uint16_t *expectedCrc, bool quiet);
  // size counts the trailer.
  int burn(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image, uint16_t divider,
           int flag);

  // Read, information, modify, ranges.
  int writeAndVerifyImage(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image);
  int verifyImage(const ZQ_PortHandle &t, uint32_t size, const uint8_t *image);
  int readImage(const ZQ_PortHandle &t, uint32_t start, uint32_t length, uint8_t *buffer);
  int read(const ZQ_PortHandle &t, uint32_t type, uint32_t start, uint32_t length,
           uint8_t *buffer, uint32_t &count, bool quiet);
  // Reads [start, start + length) back and compares it with the first length
  // bytes of `expected`, or with erased bytes (0xFF) when `expected` is
  // empty.  good: the bytes from start that read as expected before the
  // first that does not.  0, 209 on a difference, 203, 204.
  int readBack(const ZQ_PortHandle &t, const FlashParameters &p, uint32_t start,
               uint32_t length, std::span<const uint8_t> expected, uint32_t &good);
  int information(const ZQ_PortHandle &t, FlashInformation &info);
  int modify(const ZQ_PortHandle &t, uint32_t type, int mode, uint32_t start,
             std::span<const uint8_t> data, uint32_t &written);
  int keepSectors(const ZQ_PortHandle &t, const FlashParameters &p, const uint16_t *opcode,
                  uint32_t from, uint32_t to);
  int open(FlashContext &c, uint32_t kind, uint32_t port);
  void close(FlashContext &c);
  int eraseRange(FlashContext &c, uint32_t start, uint32_t length, uint32_t &first,
                 uint32_t &erased);
  int programRange(FlashContext &c, uint32_t start, std::span<const uint8_t> data);
  int readRange(FlashContext &c, uint32_t start, uint32_t length, uint8_t *buffer);

 private:
  int linearPages(FlashContext &c);
  class Io;
  // The part time-out's clock: whole seconds of time() where the profile
  // counts whole seconds, else ticks of flashTicks().
  uint64_t timeoutNow() const;
  bool expired(uint64_t start, uint16_t seconds) const;
  int readyPoll(Io &io);
  // Reads [start, start + length) in 4-byte transfers, handing each word to
  // sink(index of its first byte, word, bytes in it).
  template <class Sink>
  int readTransfers(Io &io, const FlashParameters &p, uint32_t start, uint32_t length,
                    Sink &&sink, uint32_t &count);
  // The image's CRC against the expected one, the part's parameters, and the
  // image against the part's size.
  int checkImage(const ZQ_PortHandle &t, uint32_t type, std::span<const uint8_t> image,
                 const uint16_t *expectedCrc, FlashParameters &p);
  template <class Work>
  int withDetectedPart(const ZQ_PortHandle &t, uint16_t divider, Work &&work);
  int statusEnable(Io &io, const FlashParameters &p, uint16_t opcode);

  const Profile &profile_;
  Backend &backend_;
};

}  // namespace flash
