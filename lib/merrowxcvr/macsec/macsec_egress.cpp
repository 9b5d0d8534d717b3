// The egress MACsec tables: the control-frame filter, classification, secure
// channels, secure associations and keys.  A key fills two entries: its first
// four words at SA index + 96, its last four at SA index + 64.
#include "macsec_layouts.h"
#include "macsec_record.h"
#include "macsec_record_api.h"

#include <algorithm>

using namespace merrow;

namespace {

// Describes each egress table as a TableSpec and exports a Set and Get pair for each record type.
// The specs carry the table number, index limit, entry offset, word count and layout, so setRecord
// and getRecord do the checking, packing and transfer. Only the key functions are written out,
// because one key record spans two specs.
constexpr TableSpec kCtlf{&kEgressBlock, 0, 23, 0, 6, kCtlfLayout, true};
constexpr TableSpec kClass{&kEgressBlock, 1, 47, 0, 28, kEgressClassLayout, true};
constexpr TableSpec kSc{&kEgressBlock, 2, 31, 0, 8, kEgressSCLayout, false};
// Table 2 is shared in runs of 32 entries: channels at 0, associations at 32, key halves at 64 and
// 96. The limit of 31 keeps an index inside its own run.
constexpr TableSpec kSa{&kEgressBlock, 2, 31, 32, 8, kEgressSALayout, false};
constexpr TableSpec kKeyFirst{&kEgressBlock, 2, 31, 96, 8, kEgressKeyHalfLayout, false};
constexpr TableSpec kKeySecond{&kEgressBlock, 2, 31, 64, 8, kEgressKeyHalfLayout, false};

}  // namespace

MACSEC_RECORD_FUNCTIONS(EgressCTLFRecord, ZQ_CTLFRecord, kCtlf)
MACSEC_RECORD_FUNCTIONS(EgressClassRecord, ZQ_EgressClassRecord, kClass)
MACSEC_RECORD_FUNCTIONS(EgressSCRecord, ZQ_EgressSCRecord, kSc)
MACSEC_RECORD_FUNCTIONS(EgressSARecord, ZQ_EgressSARecord, kSa)

extern "C" ZQ_ReturnCode ZQ_API_SetEgressSAKeyRecord(const ZQ_PortHandle* port,
                                                     const ZQ_EgressSAKeyRecord* r,
                                                     std::uint16_t index) noexcept {
  const std::span<const std::uint32_t> key(r->field);
  // A bad index or a failed command ends the call here, before the second half is sent.
  if (const ZQ_ReturnCode rc = setRecord(port, kKeyFirst, key.first(4), index); rc != ZQ_SUCCESS)
    return rc;
  return setRecord(port, kKeySecond, key.last(4), index);
}

extern "C" ZQ_ReturnCode ZQ_API_GetEgressSAKeyRecord(const ZQ_PortHandle* port,
                                                     ZQ_EgressSAKeyRecord* r,
                                                     std::uint16_t index) noexcept {
  const std::span<std::uint32_t> key(r->field);
  // Checked ahead of the fill, so a bad index leaves the caller's record untouched.
  if (index > kKeyFirst.lastIndex) return ZQ_MACSEC_BAD_INDEX;
  // Clears all eight words, since a failed first read returns before getRecord can overwrite the
  // last four.
  std::fill(key.begin(), key.end(), 0);
  if (const ZQ_ReturnCode rc = getRecord(port, kKeyFirst, key.first(4), index); rc != ZQ_SUCCESS)
    return rc;
  return getRecord(port, kKeySecond, key.last(4), index);
}
