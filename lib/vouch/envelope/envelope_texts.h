// Messages that both envelope parsers print (formats for cs_debug_print).
#pragma once

namespace vouch::text {

// Gives both parsers one shared copy of their debug formats and plain lines. A caller must pass
// arguments that match the conversions in number, type and order; a line without conversions is
// printed through "%s".
inline constexpr const char* kEnvelopeStart = "env start = %p, env len = %d, env = %p";
inline constexpr const char* kNullStart = "\nInvalid (null) envelope start";
inline constexpr const char* kVersionMissing = "\nVersion TLV does not exist";
// The tag found comes first, then the tag expected.
inline constexpr const char* kInvalidTag = "\nInvalid tag found %d, expecting %d";
inline constexpr const char* kInvalidLength = "\nInvalid length %d for type %d";
inline constexpr const char* kInvalidHeaderLength = "\nInvalid env hdr length %u";
inline constexpr const char* kSkippingUnknown = "Skipping unknown TLV, tlv->type %d";
inline constexpr const char* kNoMemorySignerName = "\nFailed to allocate memory for signer name";
inline constexpr const char* kNoMemoryCaName = "\nFailed to allocate memory for CA Name";

}  // namespace vouch::text
