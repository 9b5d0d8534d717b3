// Each SHA-1 compression variant on its own against the NIST CAVP files, and
// the variants against each other.  The library runs the fastest variant the
// CPU has; the others are checked here through the same context steps.
#include <random>

#include "digest/sha1_compress.h"
#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace {

struct Variant {
  const char* name;
  vouch::Sha1Compress compress;
  bool (*runs_here)();
};

bool always() { return true; }
bool has_sha_extensions() {
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
}

const Variant kVariants[] = {
    {"Portable", vouch::sha1_compress_portable, always},
    {"ShaExtensions", vouch::sha1_compress_shani, has_sha_extensions},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

DigestFn digest_with(vouch::Sha1Compress compress) {
  return [compress](const Bytes& msg) {
    CsSHA1Context ctx;
    cs_SHA1Reset(&ctx);
    // Odd pieces cross block edges, so the partial-block path runs as well.
    for (size_t off = 0; off < msg.size(); off += 100)
      EXPECT_EQ(vouch::sha1_input(&ctx, msg.data() + off,
                                  static_cast<uint32_t>(std::min<size_t>(100, msg.size() - off)),
                                  compress),
                0);
    Bytes d(20);
    EXPECT_EQ(vouch::sha1_result(&ctx, d.data(), compress), 0);
    return d;
  };
}

class Sha1Variant : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here()) GTEST_SKIP() << GetParam().name << " does not run on this CPU";
  }
};

TEST_P(Sha1Variant, PassesTheCavpFiles) {
  DigestFn digest = digest_with(GetParam().compress);
  EXPECT_GE(check_message_file("hashes/SHA1/SHA1ShortMsg.rsp", digest), 65u);
  EXPECT_GE(check_message_file("hashes/SHA1/SHA1LongMsg.rsp", digest), 64u);
  check_monte("hashes/SHA1/SHA1Monte.rsp", digest);
}

TEST_P(Sha1Variant, AgreesWithPortableBlockForBlock) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes data = random_bytes(rng, 64 * 32);
    std::uint32_t start[5];
    for (auto& w : start) w = rng();
    std::size_t blocks = 1 + rng() % 32;
    std::uint32_t want[5], got[5];
    std::copy(start, start + 5, want);
    std::copy(start, start + 5, got);
    vouch::sha1_compress_portable(want, data.data(), blocks);
    GetParam().compress(got, data.data(), blocks);
    ASSERT_TRUE(std::equal(want, want + 5, got)) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Sha1, Sha1Variant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
