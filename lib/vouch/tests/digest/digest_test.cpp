// SHA-512, SHA-1 and MD5 against the NIST CAVP and RFC 1321 files, split
// feeding, and the context rules of each family.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace {

// One row of the parameterised test below: a vector file, the digest to run over it and the fewest
// cases it has to yield.
struct MessageFile {
  const char* name;
  const char* path;  // under the vectors directory
  DigestFn digest;
  // A floor, not an exact count. It makes a file that is cut short or parsed to nothing fail
  // instead of passing with no comparisons.
  size_t min_cases;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MessageFile. Without it, failure messages would show the raw bytes of the struct.
void PrintTo(const MessageFile& f, std::ostream* os) { *os << f.path; }

class MessageFiles : public ::testing::TestWithParam<MessageFile> {};

TEST_P(MessageFiles, EveryCaseGivesTheListedDigest) {
  const MessageFile& f = GetParam();
  EXPECT_GE(check_message_file(f.path, f.digest), f.min_cases);
}

// sha512 is also called with a pointer and a length further down, so the lambdas select the form
// that takes Bytes. The last argument turns each row's name into the test name, which has to be
// unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cavp, MessageFiles,
    ::testing::Values(
        MessageFile{"Sha512Short", "hashes/SHA2/SHA512ShortMsg.rsp", [](const Bytes& b) { return sha512(b); }, 129},
        MessageFile{"Sha512Long", "hashes/SHA2/SHA512LongMsg.rsp", [](const Bytes& b) { return sha512(b); }, 128},
        MessageFile{"Sha1Short", "hashes/SHA1/SHA1ShortMsg.rsp", sha1, 65},
        MessageFile{"Sha1Long", "hashes/SHA1/SHA1LongMsg.rsp", sha1, 64},
        MessageFile{"Md5Rfc1321", "hashes/MD5/rfc-1321.txt", md5, 7}),
    [](const ::testing::TestParamInfo<MessageFile>& info) { return std::string(info.param.name); });

// In the CAVP Monte Carlo procedure each digest feeds later messages, so a single wrong result
// carries through to the checkpoints after it.
TEST(Monte, Sha512) { check_monte("hashes/SHA2/SHA512Monte.rsp", [](const Bytes& b) { return sha512(b); }); }
TEST(Monte, Sha1) { check_monte("hashes/SHA1/SHA1Monte.rsp", sha1); }

// Feeds MSG in pieces of PIECE bytes.
Bytes sha512_in_pieces(const Bytes& msg, size_t piece) {
  SHA512Context ctx;
  SHA512Init(&ctx);
  // The last piece is cut to what is left: 129 bytes in pieces of 64 go in as 64, 64 and 1. An
  // empty message makes no update call, which leaves the final step to work on a fresh context.
  for (size_t off = 0; off < msg.size(); off += piece)
    SHA512Update(&ctx, msg.data() + off, static_cast<uint32_t>(std::min(piece, msg.size() - off)));
  Bytes d(64);
  SHA512Final(d.data(), &ctx);
  return d;
}

Bytes sha1_in_pieces(const Bytes& msg, size_t piece) {
  CsSHA1Context ctx;
  cs_SHA1Reset(&ctx);
  for (size_t off = 0; off < msg.size(); off += piece)
    EXPECT_EQ(cs_SHA1Input(&ctx, msg.data() + off, static_cast<uint32_t>(std::min(piece, msg.size() - off))), 0);
  Bytes d(20);
  EXPECT_EQ(cs_SHA1Result(&ctx, d.data()), 0);
  return d;
}

Bytes md5_in_pieces(const Bytes& msg, size_t piece) {
  CsMD5Context ctx;
  cs_MD5Init(&ctx);
  for (size_t off = 0; off < msg.size(); off += piece)
    cs_MD5Update(&ctx, msg.data() + off, static_cast<uint32_t>(std::min(piece, msg.size() - off)));
  Bytes d(16);
  cs_MD5Final(d.data(), &ctx);
  return d;
}

// An independent reference from the openssl command line tool. With -r it prints the hex digest, a
// space and the file name, so the text before the first space is the digest.
std::string openssl_dgst(const char* algorithm, const Bytes& msg) {
  std::string dir = testsupport::make_temp_dir("dgst");
  testsupport::write_file(dir + "/m", std::string(msg.begin(), msg.end()));
  auto r = testsupport::sh(std::string("openssl dgst -") + algorithm + " -r " + dir + "/m");
  testsupport::remove_tree(dir);
  return r.out.substr(0, r.out.find(' '));
}

// Lengths whose last block holds 111, 112 and 113 bytes before padding
// (112 needs one more block for the length), and block edges.
TEST(SplitFeeding, PiecesAndLastBlockSizesGiveTheOneCallDigest) {
  // SHA-512 padding adds one marker byte and a 16-byte length: 111 + 17 = 128 just fills a block,
  // while 112 + 17 = 129 spills into another. 239 to 241 repeat this after one full block.
  for (size_t length : {0, 1, 111, 112, 113, 127, 128, 129, 239, 240, 241, 1000, 5000}) {
    // Seeding with the length gives the same message on every run, so a failure can be reproduced.
    std::mt19937 rng(static_cast<unsigned>(length));
    Bytes msg = random_bytes(rng, length);
    const std::string want512 = openssl_dgst("sha512", msg);
    const std::string want1 = openssl_dgst("sha1", msg);
    const std::string want5 = openssl_dgst("md5", msg);
    // 63 to 65 straddle the 64-byte block of SHA-1 and MD5, 127 to 129 the 128-byte block of
    // SHA-512. 100000 exceeds every length above, so it feeds the message in one call.
    for (size_t piece : {1, 63, 64, 65, 127, 128, 129, 100000}) {
      SCOPED_TRACE("length " + std::to_string(length) + " piece " + std::to_string(piece));
      EXPECT_EQ(to_hex(sha512_in_pieces(msg, piece)), want512);
      EXPECT_EQ(to_hex(sha1_in_pieces(msg, piece)), want1);
      EXPECT_EQ(to_hex(md5_in_pieces(msg, piece)), want5);
    }
  }
}

// One update of 600 MiB: the bit count must be kept in 64 bits.  The file is
// sparse apart from a few written bytes, so it costs no disk.
TEST(Sha512, SixHundredMebibytesInOneUpdateMatchesOpenssl) {
  // 629,145,600 bytes still fit a 32-bit length, but they are 5,033,164,800 bits, more than 2^32.
  // A 32-bit bit count would wrap to 738,197,504 and change the digest.
  constexpr size_t kSize = size_t{600} << 20;
  std::string dir = testsupport::make_temp_dir("big");
  std::string path = dir + "/sparse";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  // The last write ends exactly at the end of the file, so an implementation that drops the tail
  // gives a different digest.
  for (off_t off : {off_t{0}, off_t{123456789}, off_t{kSize - 5}}) ASSERT_EQ(pwrite(fd, "vouch", 5, off), 5);
  void* map = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  Bytes ours = sha512(static_cast<const unsigned char*>(map), kSize);
  munmap(map, kSize);
  close(fd);
  // openssl reads the same file, so the directory can be removed only after this.
  auto r = testsupport::sh("openssl dgst -sha512 -r " + path);
  testsupport::remove_tree(dir);
  EXPECT_EQ(to_hex(ours), r.out.substr(0, r.out.find(' ')));
}

TEST(Sha512, FinalLeavesTheContextAsItIs) {
  SHA512Context ctx;
  SHA512Init(&ctx);
  SHA512Update(&ctx, "ab", 2);
  // A null pointer is accepted with length 0 and adds nothing to the message.
  SHA512Update(&ctx, nullptr, 0);
  SHA512Update(&ctx, "c", 1);
  unsigned char d[64];
  SHA512Final(d, &ctx);
  SHA512Context zero{};
  EXPECT_NE(std::memcmp(&ctx, &zero, sizeof ctx), 0);
  // Three message bytes make 24 bits; the padding added by the final step is not counted.
  EXPECT_EQ(ctx.bit_count, 24u);
}

TEST(Md5, FinalZeroesTheContext) {
  CsMD5Context ctx;
  cs_MD5Init(&ctx);
  cs_MD5Update(&ctx, "ab", 2);
  cs_MD5Update(&ctx, nullptr, 0);
  cs_MD5Update(&ctx, "c", 1);
  unsigned char d[16];
  cs_MD5Final(d, &ctx);
  CsMD5Context zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
  // The MD5 of "abc", which shows that the empty update in the middle left the message unchanged.
  EXPECT_EQ(to_hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Sha1, ResultCodesForMissingArgumentsAndEmptyInput) {
  CsSHA1Context ctx;
  unsigned char d[20];
  EXPECT_EQ(cs_SHA1Reset(nullptr), 1);
  EXPECT_EQ(cs_SHA1Input(nullptr, "x", 0), 0);  // length 0 is tested first
  EXPECT_EQ(cs_SHA1Input(nullptr, "x", 1), 1);
  ASSERT_EQ(cs_SHA1Reset(&ctx), 0);
  // This refusal, and the null output below, do not mark the context: the later result call still
  // returns 0 with the digest of the empty message.
  EXPECT_EQ(cs_SHA1Input(&ctx, nullptr, 1), 1);
  EXPECT_EQ(cs_SHA1Result(nullptr, d), 1);
  EXPECT_EQ(cs_SHA1Result(&ctx, nullptr), 1);
  EXPECT_EQ(cs_SHA1Result(&ctx, d), 0);
  EXPECT_EQ(to_hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, InputAfterTheResultPoisonsTheContext) {
  CsSHA1Context ctx;
  unsigned char first[20], again[20];
  ASSERT_EQ(cs_SHA1Reset(&ctx), 0);
  ASSERT_EQ(cs_SHA1Input(&ctx, "abc", 3), 0);
  ASSERT_EQ(cs_SHA1Result(&ctx, first), 0);
  // Later result calls copy the same digest out; the message is cleared.
  ASSERT_EQ(cs_SHA1Result(&ctx, again), 0);
  EXPECT_EQ(std::memcmp(first, again, 20), 0);
  EXPECT_EQ(to_hex(first, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(ctx.length_low, 0u);
  EXPECT_EQ(ctx.length_high, 0u);
  EXPECT_EQ(ctx.computed, 1);

  // The context is already computed, so input returns 3 and stores that code in corrupted. Later
  // calls with data, and the result call, return the stored code.
  EXPECT_EQ(cs_SHA1Input(&ctx, "d", 1), 3);
  EXPECT_EQ(ctx.corrupted, 3);
  EXPECT_EQ(cs_SHA1Input(&ctx, "d", 1), 3);
  EXPECT_EQ(cs_SHA1Result(&ctx, again), 3);
  EXPECT_EQ(cs_SHA1Input(&ctx, "d", 0), 0);  // length 0 still comes first
  // A reset clears the poison.
  ASSERT_EQ(cs_SHA1Reset(&ctx), 0);
  ASSERT_EQ(cs_SHA1Input(&ctx, "abc", 3), 0);
  ASSERT_EQ(cs_SHA1Result(&ctx, again), 0);
  EXPECT_EQ(std::memcmp(first, again, 20), 0);
}

TEST(Sha1, MessageOfTwoToTheSixtyFourBitsPoisonsWithOne) {
  CsSHA1Context ctx;
  ASSERT_EQ(cs_SHA1Reset(&ctx), 0);
  // The length is set by hand because reaching it with real input would take 2^61 bytes. The two
  // words together hold 2^64 - 8 bits, so the first byte of "ab" carries out of both.
  ctx.length_high = 0xFFFFFFFF;
  ctx.length_low = 0xFFFFFFF8;  // one more byte fills 2^64 bits
  EXPECT_EQ(cs_SHA1Input(&ctx, "ab", 2), 1);
  EXPECT_EQ(ctx.corrupted, 1);
  unsigned char d[20];
  EXPECT_EQ(cs_SHA1Result(&ctx, d), 1);
}

}  // namespace
