// Record Set and Get on the MACsec tables.  The working copy of the data
// words is wiped before return, since key tables pass through it.
#include "macsec_record.h"

#include <cstring>

#include <array>

namespace merrow {
namespace {

using Words = std::array<std::uint16_t, kMaxTableWords>;

void wipe(Words& w) noexcept { explicit_bzero(w.data(), sizeof w); }

}  // namespace

ZQ_ReturnCode setRecord(const ZQ_PortHandle* port, const TableSpec& t,
                        std::span<const std::uint32_t> members, std::uint16_t index) noexcept {
  if (index > t.lastIndex) return ZQ_MACSEC_BAD_INDEX;
  Words w{};
  const std::span<std::uint16_t> words(w.data(), t.words);
  packFields(t.layout, members, words);
  const ZQ_ReturnCode rc = writeEntry(*port, *t.block, t.table, index + t.entryOffset, words);
  wipe(w);
  return rc;
}

ZQ_ReturnCode getRecord(const ZQ_PortHandle* port, const TableSpec& t,
                        std::span<std::uint32_t> members, std::uint16_t index) noexcept {
  if (index > t.lastIndex) return ZQ_MACSEC_BAD_INDEX;
  Words w{};
  const std::span<std::uint16_t> words(w.data(), t.words);
  const bool direct = port->kind >= ZQ_ULMA && port->kind <= ZQ_DOVA;
  if (t.pairedRead && direct && (index & 1u) != 0)
    readEntry(*port, *t.block, t.table, index - 1u + t.entryOffset, words);
  const ZQ_ReturnCode rc = readEntry(*port, *t.block, t.table, index + t.entryOffset, words);
  unpackFields(t.layout, words, members);
  wipe(w);
  return rc;
}

}  // namespace merrow
