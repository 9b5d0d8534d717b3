// Messages that several readers and digests of signed images print (formats
// for cs_debug_print; the "%s" is the function's name).
#pragma once

namespace vouch::text {

inline constexpr const char* kUnableToMalloc = "\n%s: Unable to malloc %d bytes.";
inline constexpr const char* kEnvelopeParseFailed = "\n%s: Failed to parse the Signature Envelope.";

}  // namespace vouch::text
