// Both SHA-512 compression variants agree block for block.  The library runs
// the fastest one this CPU has (and the known-answer files check that one),
// so the other is compared against it here.
#include <random>

#include "digest/sha512_compress.h"
#include "testsupport.h"

namespace {

TEST(Sha512Variants, PortableAndVectorScheduleAgree) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2"))
    GTEST_SKIP() << "no AVX2/BMI2: only the portable variant runs here";
  std::mt19937_64 rng(9);
  std::vector<unsigned char> data(128 * 64);
  for (int trial = 0; trial < 200; ++trial) {
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    std::uint64_t start[8];
    for (auto& w : start) w = rng();
    std::size_t blocks = 1 + rng() % 64;
    std::uint64_t portable[8], vector[8];
    std::copy(start, start + 8, portable);
    std::copy(start, start + 8, vector);
    vouch::sha512_compress_portable(portable, data.data(), blocks);
    vouch::sha512_compress_avx2(vector, data.data(), blocks);
    ASSERT_TRUE(std::equal(portable, portable + 8, vector)) << "trial " << trial;
  }
}

}  // namespace
