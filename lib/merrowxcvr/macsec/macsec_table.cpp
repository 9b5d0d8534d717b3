// Entry access on the MACsec table blocks, and the record bit layouts.
#include "macsec_table.h"

#include <algorithm>
#include <array>

#include "frame/access.h"
#include "mailbox/pif_mailbox.h"

namespace merrow {
namespace {

// Moves entries between the caller's words and a block's data registers, and converts those words
// to and from record members. Registers travel through sendPair and readPair, which choose direct
// access or a PIF mailbox command by kind. A write loads the data registers first and strobes
// last; a read strobes first and then collects the data. Since the data registers are shared by
// all tables of a block, calls on one block must not interleave.
constexpr std::uint16_t kStrobeWrite = 0x8000, kStrobeRead = 0x4000;
constexpr std::uint32_t kBlockDevice = 0x1E;

Register blockReg(std::uint16_t reg) { return {0x1E, reg, kUlmaToDova}; }

// Table 3, entry 256 gives 0x3100. Higher bits of either number are cut off, so callers must check
// their indexes beforehand.
std::uint16_t controlWord(unsigned table, unsigned entry) {
  return static_cast<std::uint16_t>(((table & 0xFu) << 12) | (entry & 0x1FFu));
}

bool direct(std::uint32_t kind) { return kind >= ZQ_ULMA && kind <= ZQ_DOVA; }
bool mailbox(std::uint32_t kind) { return kind <= ZQ_KESH; }

// On direct kinds r1 is written before r2. The callers rely on this to put the control word in
// place before the strobe.
ZQ_ReturnCode sendPair(const ZQ_PortHandle& h, std::uint16_t r1, std::uint16_t v1,
                       std::uint16_t r2, std::uint16_t v2) noexcept {
  if (direct(h.kind)) {
    regWrite(h, blockReg(r1), v1);
    regWrite(h, blockReg(r2), v2);
    return ZQ_SUCCESS;
  }
  if (!mailbox(h.kind)) return ZQ_SUCCESS;
  return pifWritePair(h, {kBlockDevice, r1}, v1, {kBlockDevice, r2}, v2);
}

ZQ_ReturnCode readPair(const ZQ_PortHandle& h, std::uint16_t r1, std::uint16_t& v1,
                       std::uint16_t r2, std::uint16_t& v2) noexcept {
  if (direct(h.kind)) {
    v1 = regRead(h, blockReg(r1));
    v2 = regRead(h, blockReg(r2));
    return ZQ_SUCCESS;
  }
  if (!mailbox(h.kind)) return ZQ_SUCCESS;
  std::uint32_t a = 0, b = 0;
  const ZQ_ReturnCode rc = pifReadPair(h, {kBlockDevice, r1}, a, {kBlockDevice, r2}, b);
  // The outputs change only on success, so after a failure the caller's words keep the zeros
  // readEntry gave them.
  if (rc == ZQ_SUCCESS) {
    v1 = static_cast<std::uint16_t>(a);
    v2 = static_cast<std::uint16_t>(b);
  }
  return rc;
}

}  // namespace

void packFields(std::span<const Field> layout, std::span<const std::uint32_t> members,
                std::span<std::uint16_t> words) noexcept {
  std::fill(words.begin(), words.end(), 0);
  const std::size_t n = std::min(layout.size(), members.size());
  for (std::size_t m = 0; m < n; ++m) {
    for (unsigned bit = 0; bit < layout[m].width; ++bit) {
      if (((members[m] >> bit) & 1u) == 0) continue;
      // Fields may cross word boundaries: a 32-bit member starting at bit 67 begins at bit 3 of
      // word 4 and ends at bit 2 of word 6. Going bit by bit needs no special case for this.
      const std::size_t pos = std::size_t{layout[m].start} + bit;
      if (pos / 16 < words.size()) words[pos / 16] |= static_cast<std::uint16_t>(1u << (pos % 16));
    }
  }
}

void unpackFields(std::span<const Field> layout, std::span<const std::uint16_t> words,
                  std::span<std::uint32_t> members) noexcept {
  std::fill(members.begin(), members.end(), 0);
  const std::size_t n = std::min(layout.size(), members.size());
  for (std::size_t m = 0; m < n; ++m) {
    for (unsigned bit = 0; bit < layout[m].width; ++bit) {
      const std::size_t pos = std::size_t{layout[m].start} + bit;
      // Bits beyond the words supplied read as 0, which keeps a short span from being overrun.
      if (pos / 16 < words.size() && ((words[pos / 16] >> (pos % 16)) & 1u) != 0)
        members[m] |= 1u << bit;
    }
  }
}

ZQ_ReturnCode writeEntry(const ZQ_PortHandle& h, const TableBlock& b, unsigned table,
                         unsigned entry, std::span<const std::uint16_t> words) noexcept {
  // The zeros pad short records: a 6-word filter on the 24-word ingress block still sends 12
  // pairs, so leftovers in the data registers are not stored with it.
  std::array<std::uint16_t, kMaxTableWords> all{};
  const std::size_t n = std::min<std::size_t>(words.size(), b.words);
  std::copy_n(words.begin(), n, all.begin());
  // Both blocks have an even number of words, so the pairs cover them all.
  for (std::uint16_t k = 0; k + 1u < b.words; k += 2) {
    const ZQ_ReturnCode rc = sendPair(h, static_cast<std::uint16_t>(b.firstData + k), all[k],
                                      static_cast<std::uint16_t>(b.firstData + k + 1), all[k + 1]);
    if (rc != ZQ_SUCCESS) return rc;
  }
  // Goes last because the strobe stores whatever the data registers hold at that moment.
  return sendPair(h, b.control, controlWord(table, entry), b.strobe, kStrobeWrite);
}

ZQ_ReturnCode readEntry(const ZQ_PortHandle& h, const TableBlock& b, unsigned table,
                        unsigned entry, std::span<std::uint16_t> words) noexcept {
  std::fill(words.begin(), words.end(), 0);
  // The entry must be loaded before the data registers are read; without this strobe they would
  // still hold words of an earlier access.
  if (const ZQ_ReturnCode rc = sendPair(h, b.control, controlWord(table, entry), b.strobe,
                                        kStrobeRead);
      rc != ZQ_SUCCESS)
    return rc;
  const std::size_t n = std::min<std::size_t>(words.size(), b.words);
  for (std::size_t k = 0; k < n; k += 2) {
    std::uint16_t second = 0;
    const ZQ_ReturnCode rc =
        readPair(h, static_cast<std::uint16_t>(b.firstData + k), words[k],
                 static_cast<std::uint16_t>(b.firstData + k + 1), k + 1 < n ? words[k + 1] : second);
    if (rc != ZQ_SUCCESS) return rc;
  }
  return ZQ_SUCCESS;
}

}  // namespace merrow
