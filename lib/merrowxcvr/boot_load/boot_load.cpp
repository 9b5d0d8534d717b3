// Gang boot load: one image into the RAM of up to 48 PHYs at once.  Each PHY
// is prepared at its own address to answer a shared gang-load address too;
// the image then crosses the bus once, three register writes a word through
// the gang-load port, and each PHY proves what it received with the CRC its
// mailbox ran over the words (1E.0201).  No busy poll: nothing here is a
// firmware request.
#include <array>
#include <span>

#include "boot_image.h"
#include "control/chip_control.h"
#include "flashengine/crc16.h"
#include "frame/waits.h"
#include "mailbox/memory_mailbox.h"

namespace merrow {
namespace {

constexpr std::uint32_t kMaxPorts = 48;
constexpr std::uint32_t kProvAddressLimit = 48;

// 1E.C441: the gang state every PHY must share.  The load sets bit 14 on
// each KESH .. DOVA PHY while it runs, and at its end writes the first PHY's
// value back through the gang: with bit 14 clear, or on TARVO with bit 2 set.
constexpr Register kGangState{0x1E, 0xC441};
constexpr Register kGangStateKeshToDova{0x1E, 0xC441, kKeshToDova};
constexpr std::uint16_t kGangLoading = 0x4000;  // KESH .. DOVA
constexpr std::uint16_t kGangDoneTarvo = 0x0004;
// 1E.C452 bit 0 and 1E.C471 bit 6 open the PHY to the gang; 1E.C471 bits 5:0
// hold its provisioning address.
constexpr Register kBootAccess{0x1E, 0xC452};
constexpr Register kGangMode{0x1E, 0xC471};
constexpr std::uint16_t kBootAccessBit = 0x0001;
constexpr std::uint16_t kGangModeBit = 0x0040;
// The gang-load address: 1E.C440 bits 8:4 on TARVO, 1E.C447 bits 4:0 on the others.
constexpr Register kGangFieldTarvo{0x1E, 0xC440, kTarvoOnly};
constexpr Register kGangField{0x1E, 0xC447, kKeshToDova};
// TARVO starts from RAM only when bits 14:13 read 01.
constexpr Register kBootState{0x1E, 0xC840};

constexpr std::uint32_t kInstructionRam = 0x40000000;
constexpr std::uint32_t kDataRam = 0x3FFE0000;
constexpr std::uint16_t kMailboxCrcReset = 0x1000;
constexpr std::uint16_t kProcessorHold = 0x0041;
constexpr std::uint16_t kProcessorResetPulse = 0x8041;
constexpr std::uint16_t kProcessorStart = 0x0040;

struct Call {
  std::span<const ZQ_PortHandle* const> ports;
  const std::uint32_t* provAddresses;
  ZQ_ReturnCode* results;
  std::span<const std::uint8_t> image;
  std::uint8_t gangAddress;
  const ZQ_PortHandle& gangPort;
  std::span<const std::uint8_t> table;  // with its CRC; when hasTable
  bool hasTable;
  bool dataOnly;
};

ZQ_ReturnCode refuseAll(const Call& c, ZQ_ReturnCode perPhy) {
  for (std::size_t i = 0; i < c.ports.size(); ++i) c.results[i] = perPhy;
  return ZQ_FAILED;
}

// Sets the 5-bit gang-load address field at `shift` unless it holds it.
void setGangField(const ZQ_PortHandle& h, const Register& r, unsigned shift, std::uint8_t gang) {
  const std::uint16_t v = regRead(h, r);
  if (((v >> shift) & 0x1Fu) != gang)
    regWrite(h, r, (v & ~(0x1Fu << shift)) | (gang & 0x1Fu) << shift);
}

// Opens one PHY to the gang, at its own address and under its own kind.
void prepare(const ZQ_PortHandle& h, std::uint32_t provAddress, std::uint8_t gang) {
  regUpdateIfDiffers(h, kBootAccess, kBootAccessBit, kBootAccessBit);
  const std::uint16_t mode = regRead(h, kGangMode);
  regWrite(h, kGangMode, (provAddress & 0x3Fu) | kGangModeBit | (mode & 0xFF80u));
  if (h.kind == ZQ_TARVO) {
    setGangField(h, kGangFieldTarvo, 4, gang);
  } else {
    setGangField(h, kGangField, 0, gang);
    regUpdateIfDiffers(h, kGangStateKeshToDova, kGangLoading, kGangLoading);
  }
}

// Sends the section as little-endian words, the last one padded with zeros,
// and runs the host CRC over each word's bytes 3, 2, 1, 0.
void sendSection(Target gang, const boot::ByteSource& bytes, const boot::Section& s,
                 std::uint16_t& crc) {
  for (std::uint64_t k = 0; k < s.length; k += 4) {
    std::uint32_t word = 0;
    for (unsigned b = 0; b < 4 && k + b < s.length; ++b)
      word |= std::uint32_t{bytes[s.start + k + b]} << (8 * b);
    mailboxWriteWord(gang, word);
    for (int b = 3; b >= 0; --b)
      crc = flash::crc16Step(crc, static_cast<std::uint8_t>(word >> (8 * b)));
  }
}

// The load once the image, the table and the port count are known to be
// whole: the remaining checks (none writes), then the load itself.
ZQ_ReturnCode loadChecked(const Call& c) {
  const std::size_t n = c.ports.size();
  for (std::size_t i = 0; i < n; ++i)
    if (c.provAddresses[i] >= kProvAddressLimit) return refuseAll(c, ZQ_BOOT_PROV_ADDRESS);

  std::array<std::uint16_t, kMaxPorts> gangState{};
  for (std::size_t i = 0; i < n; ++i) gangState[i] = regRead(*c.ports[i], kGangState);
  for (std::size_t i = 1; i < n; ++i)
    if (gangState[i] != gangState[0]) return refuseAll(c, ZQ_BOOT_GANG_MISMATCH);

  // Everything the image's fields point at is checked before the first write.
  const boot::Bytes body = c.image.first(c.image.size() - 2);
  const auto layout = boot::parseLayout(body, c.gangPort.kind, c.dataOnly);
  if (!layout) return refuseAll(c, ZQ_IMAGE_CRC_FAILED);
  boot::ByteSource bytes(body);
  if (c.hasTable) {
    const boot::Bytes table = c.table.first(c.table.size() - 2);
    const auto insertAt = boot::placeTable(body, layout->data, table.size());
    if (!insertAt) return refuseAll(c, ZQ_BOOT_PROV_TABLE_FIT);
    bytes = boot::ByteSource(body, table, *insertAt);
  }

  for (std::size_t i = 0; i < n; ++i) prepare(*c.ports[i], c.provAddresses[i], c.gangAddress);

  const Target gang = Target::of(c.gangPort);
  regWrite(gang, kProcessorControl, kProcessorHold);
  regWrite(gang, kMailboxCommand, kMailboxCrcReset);
  regWrite(gang, kMailboxCommand, 0);
  std::uint16_t crc = 0;
  if (!c.dataOnly) {
    mailboxSetAddress(gang, kInstructionRam);
    sendSection(gang, bytes, layout->instructions, crc);
  }
  mailboxSetAddress(gang, kDataRam);
  sendSection(gang, bytes, layout->data, crc);
  const bool tarvo = c.gangPort.kind == ZQ_TARVO;
  regWrite(gang, kGangState, tarvo ? gangState[0] | kGangDoneTarvo : gangState[0] & ~kGangLoading);

  // Per PHY at its own address, but made or skipped by the gang port's kind.
  auto own = [&](std::size_t i) { return Target{c.gangPort.kind, c.ports[i]->phyAddress}; };
  bool allGood = true;
  for (std::size_t i = 0; i < n; ++i) {
    c.results[i] = regRead(own(i), kMailboxCrc) == crc ? ZQ_SUCCESS : ZQ_BOOT_CRC_MISMATCH;
    allGood = allGood && c.results[i] == ZQ_SUCCESS;
  }
  for (std::size_t i = 0; i < n; ++i) regWrite(own(i), kChipControl, 0);
  for (std::size_t i = 0; i < n; ++i) {
    regWrite(own(i), kProcessorControl, kProcessorHold);
    regWrite(own(i), kProcessorControl, kProcessorResetPulse);
  }
  wait(*c.ports[0], Wait::Tick);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t start = kProcessorStart;
    if (tarvo && ((regRead(own(i), kBootState) >> 13) & 3u) != 1) start = 0;
    regWrite(own(i), kProcessorControl, start);
  }
  return allGood ? ZQ_SUCCESS : ZQ_FAILED;
}

// Sizes, port count and CRCs, then the rest.  A count of 0 or above 48 is
// refused with the results untouched: the gang state is kept for at most 48
// PHYs, and the load needs a first PHY.
ZQ_ReturnCode writeBootLoadImageCommon(const ZQ_PortHandle* const* ports, std::uint32_t count,
                                       const std::uint32_t* provAddresses, ZQ_ReturnCode* results,
                                       const std::uint32_t* imageSize, const std::uint8_t* image,
                                       std::uint8_t gangAddress, const ZQ_PortHandle* gangPort,
                                       const std::uint32_t* tableSize, const std::uint8_t* table,
                                       bool dataOnly) noexcept {
  if (*imageSize < 2) return ZQ_IMAGE_CRC_FAILED;
  if (count == 0 || count > kMaxPorts) return ZQ_FAILED;
  const bool hasTable = tableSize && table;
  Call c{{ports, count}, provAddresses, results, {image, *imageSize}, gangAddress, *gangPort, {},
         hasTable,       dataOnly};
  if (!boot::imageCrcMatches(c.image)) return refuseAll(c, ZQ_IMAGE_CRC_FAILED);
  if (hasTable) {
    if (*tableSize < 2) return ZQ_IMAGE_CRC_FAILED;
    c.table = {table, *tableSize};
    if (!boot::tableCrcMatches(c.table)) return refuseAll(c, ZQ_IMAGE_CRC_FAILED);
  }
  return loadChecked(c);
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_WriteBootLoadImage(
    const ZQ_PortHandle* const* ports, std::uint32_t count, const std::uint32_t* provAddresses,
    ZQ_ReturnCode* results, const std::uint32_t* imageSize, const std::uint8_t* image,
    std::uint8_t gangAddress, const ZQ_PortHandle* gangPort) noexcept {
  return writeBootLoadImageCommon(ports, count, provAddresses, results, imageSize, image,
                                  gangAddress, gangPort, nullptr, nullptr, false);
}

extern "C" ZQ_ReturnCode ZQ_API_WriteBootLoadImageWithProvTable(
    const ZQ_PortHandle* const* ports, std::uint32_t count, const std::uint32_t* provAddresses,
    ZQ_ReturnCode* results, const std::uint32_t* imageSize, const std::uint8_t* image,
    std::uint8_t gangAddress, const ZQ_PortHandle* gangPort, const std::uint32_t* tableSize,
    const std::uint8_t* table) noexcept {
  return writeBootLoadImageCommon(ports, count, provAddresses, results, imageSize, image,
                                  gangAddress, gangPort, tableSize, table, false);
}

extern "C" ZQ_ReturnCode ZQ_API_WriteBootLoadImageDRAMOnly(
    const ZQ_PortHandle* const* ports, std::uint32_t count, const std::uint32_t* provAddresses,
    ZQ_ReturnCode* results, const std::uint32_t* imageSize, const std::uint8_t* image,
    std::uint8_t gangAddress, const ZQ_PortHandle* gangPort) noexcept {
  return writeBootLoadImageCommon(ports, count, provAddresses, results, imageSize, image,
                                  gangAddress, gangPort, nullptr, nullptr, true);
}

extern "C" ZQ_ReturnCode ZQ_API_WriteBootLoadImageWithProvTableDRAMOnly(
    const ZQ_PortHandle* const* ports, std::uint32_t count, const std::uint32_t* provAddresses,
    ZQ_ReturnCode* results, const std::uint32_t* imageSize, const std::uint8_t* image,
    std::uint8_t gangAddress, const ZQ_PortHandle* gangPort, const std::uint32_t* tableSize,
    const std::uint8_t* table) noexcept {
  return writeBootLoadImageCommon(ports, count, provAddresses, results, imageSize, image,
                                  gangAddress, gangPort, tableSize, table, true);
}

extern "C" ZQ_ReturnCode ZQ_API_EnableDaisyChain(const ZQ_PortHandle* port) noexcept {
  regUpdateIfDiffers(*port, kGangMode, kGangModeBit, 0);
  regUpdateIfDiffers(*port, kBootAccess, kBootAccessBit, 0);
  return ZQ_SUCCESS;
}
