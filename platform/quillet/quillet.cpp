// Tracked allocator stand-in: the C allocator plus per-tag accounting.
#include "quillet.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr std::uint64_t kLiveMagic = 0x71756C6C65744C56ULL;  // "qulletLV"
constexpr std::uint64_t kFreedMagic = 0x71756C6C65744644ULL;  // "qulletFD"

// Put in front of every block; 16 bytes keep the caller's pointer aligned
// as malloc's.
struct alignas(16) Header {
  std::uint64_t magic;
  std::uint32_t tag;
  std::uint32_t size;  // saturates at 4 GiB; accounting only
};
static_assert(sizeof(Header) == 16);

struct TagCount {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

// Guards counts. The two atomics below stay outside it, so should_fail() does not take the lock.
std::mutex lock;
std::map<std::uint32_t, TagCount> counts;
std::atomic<unsigned> fail_countdown{0};
std::atomic<std::size_t> allocations{0};

// Counts the attempt, then steps the countdown. After quillet_fail_nth(2) the first call moves 2
// to 1 and passes, the second moves 1 to 0 and fails, and later ones pass. A failed exchange
// reloads n, so only one thread can take the last step.
bool should_fail() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  unsigned n = fail_countdown.load();
  while (n != 0) {
    if (fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

// A failed allocation passes through uncounted. The caller gets the address 16 bytes past the
// block's start, and __quillet_free() steps back by the same amount.
void* track(void* raw, std::size_t size, std::uint32_t tag) {
  if (!raw) return nullptr;
  auto* h = static_cast<Header*>(raw);
  h->magic = kLiveMagic;
  h->tag = tag;
  h->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(size);
  {
    std::lock_guard<std::mutex> g(lock);
    auto& c = counts[tag];
    ++c.blocks;
    c.bytes += h->size;
  }
  return h + 1;
}

}  // namespace

extern "C" {

void* __quillet_malloc(std::size_t size, std::uint32_t tag) noexcept {
  // should_fail() comes first, so an oversized request still counts as an attempt. The size test
  // keeps the sum with the header from wrapping round.
  if (should_fail() || size > SIZE_MAX - sizeof(Header)) return nullptr;
  return track(std::malloc(sizeof(Header) + size), size, tag);
}

void* __quillet_calloc(std::size_t count, std::size_t size, std::uint32_t tag) noexcept {
  if (should_fail()) return nullptr;
  // The division needs a non-zero size; it makes sure that count * size plus the header fits in
  // size_t.
  if (size != 0 && count > (SIZE_MAX - sizeof(Header)) / size) return nullptr;
  std::size_t total = count * size;
  void* raw = std::calloc(1, sizeof(Header) + total);
  return track(raw, total, tag);
}

char* __quillet_strdup(const char* s, std::uint32_t tag) noexcept {
  if (!s) return nullptr;
  std::size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(__quillet_malloc(n, tag));
  if (p) std::memcpy(p, s, n);
  return p;
}

void __quillet_free(void* p) noexcept {
  if (!p) return;
  auto* h = static_cast<Header*>(p) - 1;
  if (h->magic != kLiveMagic) {
    // A double free or a pointer that did not come from here: stop loudly.
    std::fputs("quillet: free of a block that is not live\n", stderr);
    std::abort();
  }
  {
    std::lock_guard<std::mutex> g(lock);
    auto& c = counts[h->tag];
    --c.blocks;
    // Takes off the capped size that track() added, so the byte count balances even for a block
    // above 4 GiB.
    c.bytes -= h->size;
  }
  h->magic = kFreedMagic;
  std::free(h);
}

void __quillet_init_tls_var_for_memory_tracking(void) noexcept {}

std::size_t quillet_outstanding(std::uint32_t tag) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // find() rather than [], so asking about an unused tag adds no entry.
  auto it = counts.find(tag);
  return it == counts.end() ? 0 : it->second.blocks;
}

std::size_t quillet_outstanding_bytes(std::uint32_t tag) noexcept {
  std::lock_guard<std::mutex> g(lock);
  auto it = counts.find(tag);
  return it == counts.end() ? 0 : it->second.bytes;
}

std::size_t quillet_outstanding_total(void) noexcept {
  std::lock_guard<std::mutex> g(lock);
  std::size_t n = 0;
  for (const auto& [tag, c] : counts) n += c.blocks;
  return n;
}

std::size_t quillet_report_leaks(FILE* out) noexcept {
  std::lock_guard<std::mutex> g(lock);
  std::size_t n = 0;
  for (const auto& [tag, c] : counts) {
    // An entry stays in the map after its last block is freed, so tags at zero are passed over.
    if (c.blocks == 0) continue;
    n += c.blocks;
    if (out)
      std::fprintf(out, "quillet: leak: tag %u: %zu block(s), %zu byte(s)\n", tag, c.blocks,
                   c.bytes);
  }
  return n;
}

void quillet_fail_nth(unsigned n) noexcept { fail_countdown.store(n); }

std::size_t quillet_allocation_count(void) noexcept { return allocations.load(); }

}  // extern "C"
