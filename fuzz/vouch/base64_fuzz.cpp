// Base64 texts from the fuzzer: the queried length is what is written, and
// the cursor ends right behind it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  const int decoded = cns_map_from_base64(text, length, nullptr);
  if (decoded < 0 || decoded > length) std::abort();
  std::vector<char> out(static_cast<size_t>(decoded));
  char* cursor = out.data();
  if (cursor == nullptr) return 0;
  if (cns_map_from_base64(text, length, &cursor) != decoded) std::abort();
  if (cursor != out.data() + decoded) std::abort();
  return 0;
}
