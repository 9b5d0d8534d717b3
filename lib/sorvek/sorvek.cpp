// The per-thread handle block.
#include "sorvek.h"

#include <cstdint>

namespace {

constexpr std::uint64_t kMarker = 0x1122334455667788ULL;

struct HandleBlock {
  std::uint64_t marker;
  std::uint64_t second;
  std::uint64_t third;
  std::uint64_t fourth;
};
static_assert(sizeof(HandleBlock) == 32);

// Zero-initialised and trivially constructible, so no TLS guard or lazy
// constructor runs; initial-exec keeps the first touch free of allocation
// (callers include a signal handler).
thread_local HandleBlock handle_block __attribute__((tls_model("initial-exec")));

}  // namespace

extern "C" void* sorv_init(void) noexcept {
  HandleBlock* b = &handle_block;
  if (b->marker != kMarker) {
    b->marker = kMarker;
    b->third = ~std::uint64_t{0};
  }
  return b;
}
