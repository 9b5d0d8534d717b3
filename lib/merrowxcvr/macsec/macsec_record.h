// One MACsec table as the Set and Get functions see it: the block and table
// number, the indexes accepted, where index 0 lies in the table, the data
// words moved and the record's layout.
#pragma once

#include <cstdint>
#include <span>

#include "macsec_table.h"

namespace merrow {

struct TableSpec {
  const TableBlock* block;
  std::uint8_t table;
  std::uint16_t lastIndex;
  std::uint16_t entryOffset;
  std::uint8_t words;
  std::span<const Field> layout;
  // The filter and classification tables: on kinds 2 to 4 an odd index is
  // read after a read of the entry below it.
  bool pairedRead;
};

// 236 for an index beyond the table (nothing accessed); otherwise 0 or the
// first failed mailbox command's code.
ZQ_ReturnCode setRecord(const ZQ_PortHandle* port, const TableSpec& t,
                        std::span<const std::uint32_t> members, std::uint16_t index) noexcept;
// The record's members are all overwritten (zeros where nothing was read).
ZQ_ReturnCode getRecord(const ZQ_PortHandle* port, const TableSpec& t,
                        std::span<std::uint32_t> members, std::uint16_t index) noexcept;

}  // namespace merrow
