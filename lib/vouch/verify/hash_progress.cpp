// The percentage display of the image digests: a header, then every 5 % the
// number overwritten in place with backspaces.
#include "hash_progress.h"

#include <cstdio>

#include "vouch.h"

namespace vouch {

namespace {

constexpr unsigned kPercentStep = 5;

template <class... Args>
void print(bool terminal, const char* format, Args... args) {
  if (terminal)
    std::printf(format, args...);
  else
    cs_printf_trace(format, args...);
}

}  // namespace

void show_hash_progress(std::uint64_t total, std::uint64_t done, bool terminal) {
  if (done == 0) {
    print(terminal, "Hash Computation:    %-3d%%", 0);
    return;
  }
  if (total == 0) return;
  const auto percent =
      static_cast<unsigned long long>(static_cast<unsigned __int128>(done) * 100 / total);
  if (percent % kPercentStep == 0) print(terminal, "\b\b\b\b%-3llu%%", percent);
}

void show_hash_done(bool terminal) {
  if (terminal)
    std::puts("Done!");
  else
    cs_printf_trace("Done!\n");
}

}  // namespace vouch

// The arguments are widened as the signed numbers they are, then divided as
// unsigned 64-bit numbers.
extern "C" void display_hash_progress(int total, int done, int terminal) noexcept {
  vouch::show_hash_progress(static_cast<std::uint64_t>(static_cast<std::int64_t>(total)),
                            static_cast<std::uint64_t>(static_cast<std::int64_t>(done)),
                            terminal != 0);
}
