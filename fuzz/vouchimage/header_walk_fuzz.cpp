// A package header from the fuzzer, walked as vouchimage walks it, with the
// verification calls recorded instead of made.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "header_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Call {
    uint64_t offset, length;
  };
  std::vector<Call> calls;
  const auto walk = vouchimage::walk_package_header(std::span<const uint8_t>(data, size),
                                                    [&](uint64_t offset, uint64_t length) {
                                                      calls.push_back({offset, length});
                                                      // Every envelope is handed over: each
                                                      // value's first byte picks a result.
                                                      return offset < size ? data[offset] % 3 : 0;
                                                    });
  // Each envelope starts inside the header (at least at 152) and its length
  // never exceeds the header length.
  const uint64_t header_length =
      size >= 68 ? (uint64_t{data[64]} << 24 | uint64_t{data[65]} << 16 | uint64_t{data[66]} << 8 | data[67]) : 0;
  for (const auto& c : calls)
    if (c.offset < 152 || c.offset > header_length || c.length > header_length) std::abort();
  if (!calls.empty() && walk.result != 13 &&
      (walk.envelope_offset != calls.back().offset || walk.envelope_length != calls.back().length))
    std::abort();
  return 0;
}
