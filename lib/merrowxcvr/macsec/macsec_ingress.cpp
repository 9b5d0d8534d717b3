// The ingress MACsec tables: the two control-frame filters, the pre- and
// post-classification tables, secure channels, secure associations and keys.
#include "macsec_layouts.h"
#include "macsec_record.h"
#include "macsec_record_api.h"

using namespace merrow;

namespace {

// Binds seven ingress record types to tables 0 to 5 and exports their Set and Get functions. A
// call goes from the exported function to setRecord or getRecord with the matching spec, which
// limits the index and selects the layout.
constexpr TableSpec kPreCtlf{&kIngressBlock, 0, 23, 0, 6, kCtlfLayout, true};
constexpr TableSpec kPreClass{&kIngressBlock, 1, 47, 0, 20, kIngressPreClassLayout, true};
constexpr TableSpec kSaKey{&kIngressBlock, 2, 31, 0, 18, kIngressSAKeyLayout, false};
constexpr TableSpec kSc{&kIngressBlock, 3, 31, 0, 8, kIngressSCLayout, false};
// Shares table 3 with the channels in entries 0 to 31; the offset puts association 5 at entry 37.
// A wrong offset would make the two record types overwrite each other.
constexpr TableSpec kSa{&kIngressBlock, 3, 31, 32, 8, kIngressSALayout, false};
constexpr TableSpec kPostClass{&kIngressBlock, 4, 47, 0, 8, kIngressPostClassLayout, true};
constexpr TableSpec kPostCtlf{&kIngressBlock, 5, 23, 0, 6, kCtlfLayout, true};

}  // namespace

MACSEC_RECORD_FUNCTIONS(IngressPreCTLFRecord, ZQ_CTLFRecord, kPreCtlf)
MACSEC_RECORD_FUNCTIONS(IngressPreClassRecord, ZQ_IngressPreClassRecord, kPreClass)
MACSEC_RECORD_FUNCTIONS(IngressSCRecord, ZQ_IngressSCRecord, kSc)
MACSEC_RECORD_FUNCTIONS(IngressSARecord, ZQ_IngressSARecord, kSa)
MACSEC_RECORD_FUNCTIONS(IngressSAKeyRecord, ZQ_IngressSAKeyRecord, kSaKey)
MACSEC_RECORD_FUNCTIONS(IngressPostClassRecord, ZQ_IngressPostClassRecord, kPostClass)
MACSEC_RECORD_FUNCTIONS(IngressPostCTLFRecord, ZQ_CTLFRecord, kPostCtlf)
