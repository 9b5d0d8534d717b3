// Each SHA-512 compression variant on its own against the NIST CAVP files,
// and the variants against each other.  The library runs the fastest variant
// the CPU has; the others are checked here through the same context steps.
#include <random>

#include "digest/sha512_compress.h"
#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace vouch {
// Test names and failure messages show a variant by its name.
static void PrintTo(const Sha512Variant& v, std::ostream* os) { *os << v.name; }
}  // namespace vouch

namespace {

DigestFn digest_with(vouch::Sha512Compress compress) {
  return [compress](const Bytes& msg) {
    SHA512Context ctx;
    SHA512Init(&ctx);
    // Odd pieces cross block edges, so the partial-block path runs as well.
    for (size_t off = 0; off < msg.size(); off += 300)
      EXPECT_EQ(vouch::sha512_update(&ctx, msg.data() + off,
                                     static_cast<uint32_t>(std::min<size_t>(300, msg.size() - off)),
                                     compress),
                0);
    Bytes d(64);
    vouch::sha512_final(d.data(), &ctx, compress);
    return d;
  };
}

class Sha512Variant : public ::testing::TestWithParam<vouch::Sha512Variant> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here()) GTEST_SKIP() << GetParam().name << " does not run on this CPU";
  }
};

TEST_P(Sha512Variant, PassesTheCavpFiles) {
  DigestFn digest = digest_with(GetParam().compress);
  EXPECT_GE(check_message_file("hashes/SHA2/SHA512ShortMsg.rsp", digest), 129u);
  EXPECT_GE(check_message_file("hashes/SHA2/SHA512LongMsg.rsp", digest), 128u);
  check_monte("hashes/SHA2/SHA512Monte.rsp", digest);
}

TEST_P(Sha512Variant, AgreesWithPortableBlockForBlock) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes data = random_bytes(rng, 128 * 64);
    std::uint64_t start[8];
    for (auto& w : start) w = (std::uint64_t{rng()} << 32) | rng();
    std::size_t blocks = 1 + rng() % 64;
    std::uint64_t want[8], got[8];
    std::copy(start, start + 8, want);
    std::copy(start, start + 8, got);
    vouch::sha512_compress_portable(want, data.data(), blocks);
    GetParam().compress(got, data.data(), blocks);
    ASSERT_TRUE(std::equal(want, want + 8, got)) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Sha512, Sha512Variant, ::testing::ValuesIn(vouch::sha512_variants().begin(),
                                                                      vouch::sha512_variants().end()),
                         [](const ::testing::TestParamInfo<vouch::Sha512Variant>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
