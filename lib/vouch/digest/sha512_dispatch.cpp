// Chooses the SHA-512 compression variant for this CPU.
#include "sha512_compress.h"

namespace vouch {
namespace {

bool always() { return true; }

bool has_avx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

// The CPU check also covers the operating system saving the AVX-512 state.
bool has_avx512vl() {
#if defined(__x86_64__)
  return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

const Sha512Variant kVariants[] = {
    {"portable", sha512_compress_portable, always},
    {"avx2+bmi2", sha512_compress_avx2, has_avx2},
    {"avx512vl", sha512_compress_avx512, has_avx512vl},
};

const Sha512Variant& fastest_here() {
  for (std::size_t i = std::size(kVariants); i-- > 1;)
    if (kVariants[i].runs_here()) return kVariants[i];
  return kVariants[0];
}

}  // namespace

std::span<const Sha512Variant> sha512_variants() { return kVariants; }

const Sha512Variant& sha512_chosen() {
  static const Sha512Variant& chosen = fastest_here();
  return chosen;
}

}  // namespace vouch
