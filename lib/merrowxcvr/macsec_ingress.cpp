// The ingress MACsec tables: the two control-frame filters, the pre- and
// post-classification tables, secure channels, secure associations and keys.
#include "macsec_layouts.h"
#include "macsec_record.h"
#include "merrowxcvr.h"

using namespace merrow;

namespace {

// Sets out the ingress tables as TableSpec constants and generates a Set and Get function for each
// record type from a local macro. Each generated function only forwards the port, spec, field
// array and index; setRecord and getRecord apply the spec's limit, offset and layout. Filters
// accept indexes up to 23, classification rows up to 47, and channels, associations and keys up to
// 31.
constexpr TableSpec kPreCtlf{&kIngressBlock, 0, 23, 0, 6, kCtlfLayout, true};
constexpr TableSpec kPreClass{&kIngressBlock, 1, 47, 0, 20, kIngressPreClassLayout, true};
// The layout ends at bit 257, in word 16, so the record needs 17 words; 18 makes whole register
// pairs.
constexpr TableSpec kSaKey{&kIngressBlock, 2, 31, 0, 18, kIngressSAKeyLayout, false};
constexpr TableSpec kSc{&kIngressBlock, 3, 31, 0, 8, kIngressSCLayout, false};
// Association 0 is entry 32 and association 31 is entry 63, just above the channels in the same
// table.
constexpr TableSpec kSa{&kIngressBlock, 3, 31, 32, 8, kIngressSALayout, false};
constexpr TableSpec kPostClass{&kIngressBlock, 4, 47, 0, 8, kIngressPostClassLayout, true};
constexpr TableSpec kPostCtlf{&kIngressBlock, 5, 23, 0, 6, kCtlfLayout, true};

}  // namespace

// The spec argument is used by name inside the generated bodies, so its constant must be declared
// before the expansion. The record type must have a `field` array that converts to a span of
// 32-bit members.
#define MACSEC_RECORD_FUNCTIONS(Name, Record, spec)                                     \
  extern "C" ZQ_ReturnCode ZQ_API_Set##Name(const ZQ_PortHandle* port, const Record* r, \
                                            std::uint16_t index) noexcept {             \
    return setRecord(port, spec, r->field, index);                                      \
  }                                                                                     \
  extern "C" ZQ_ReturnCode ZQ_API_Get##Name(const ZQ_PortHandle* port, Record* r,       \
                                            std::uint16_t index) noexcept {             \
    return getRecord(port, spec, r->field, index);                                      \
  }

MACSEC_RECORD_FUNCTIONS(IngressPreCTLFRecord, ZQ_CTLFRecord, kPreCtlf)
MACSEC_RECORD_FUNCTIONS(IngressPreClassRecord, ZQ_IngressPreClassRecord, kPreClass)
MACSEC_RECORD_FUNCTIONS(IngressSCRecord, ZQ_IngressSCRecord, kSc)
MACSEC_RECORD_FUNCTIONS(IngressSARecord, ZQ_IngressSARecord, kSa)
MACSEC_RECORD_FUNCTIONS(IngressSAKeyRecord, ZQ_IngressSAKeyRecord, kSaKey)
MACSEC_RECORD_FUNCTIONS(IngressPostClassRecord, ZQ_IngressPostClassRecord, kPostClass)
MACSEC_RECORD_FUNCTIONS(IngressPostCTLFRecord, ZQ_CTLFRecord, kPostCtlf)
