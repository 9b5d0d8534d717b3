// The SHA-512 and RSA self tests, run in a child process against the library
// as built and against copies whose known-answer data has one byte changed.
#include <filesystem>
#include <fstream>

#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;
namespace fs = std::filesystem;

namespace {

const std::string kLibDir = fs::path(VOUCH_SO).parent_path();
const std::string kSorvekDir = fs::path(SORVEK_SO).parent_path();

testsupport::RunResult run_self_test(const std::string& lib_dir, std::vector<std::string> args) {
  args.insert(args.begin(), SELFTEST_RUNNER);
  testsupport::RunOptions opts;
  opts.env["LD_LIBRARY_PATH"] = lib_dir + ":" + kSorvekDir;
  return testsupport::run(args, opts);
}

// A copy of the library in a fresh directory with one byte of the first
// occurrence of NEEDLE flipped at OFFSET.
class PatchedLibrary {
 public:
  PatchedLibrary(const Bytes& needle, size_t offset) : dir_(testsupport::make_temp_dir("patched")) {
    std::string image = testsupport::read_file(VOUCH_SO);
    const std::string pattern(needle.begin(), needle.end());
    size_t at = image.find(pattern);
    found_ = at != std::string::npos && image.find(pattern, at + 1) == std::string::npos;
    if (found_) image[at + offset] = static_cast<char>(image[at + offset] ^ 0x01);
    testsupport::write_file(dir_ + "/" + fs::path(VOUCH_SO).filename().string(), image);
  }
  ~PatchedLibrary() { testsupport::remove_tree(dir_); }
  bool found_once() const { return found_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool found_ = false;
};

const Bytes kAbcDigest = from_hex(
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");

TEST(Sha2SelfTest, QuietAndZeroOnACorrectBuild) {
  auto r = run_self_test(kLibDir, {"sha2", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Sha2SelfTest, VerbosePrintsBothDigests) {
  const std::string pad = "\n                      ";
  const std::string hex = to_hex(kAbcDigest);
  std::string dump;
  for (int line = 0; line < 4; ++line) dump += hex.substr(32 * line, 32) + pad;
  auto r = run_self_test(kLibDir, {"sha2", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nExpected hash" + dump + "\nObtained hash" + dump);
}

TEST(Sha2SelfTest, WrongExpectedWordPrintsTheMismatchAndGives64) {
  for (size_t word : {0, 5, 7}) {
    PatchedLibrary lib(kAbcDigest, 8 * word + 3);
    ASSERT_TRUE(lib.found_once());
    auto r = run_self_test(lib.dir(), {"sha2", "0"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "hash Mismatch in " + std::to_string(word) + " \n");
  }
}

TEST(RsaSelfTest, ZeroOnACorrectBuild) {
  auto r = run_self_test(kLibDir, {"rsa", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// 66: the check ran and refused (the built-in digest no longer matches).
TEST(RsaSelfTest, RefusedSignatureGives66) {
  // The built-in digest is SHA-512 of this text.
  const std::string text = "libvouch RSA-2048 known answer";
  Bytes digest = sha512(Bytes(text.begin(), text.end()));
  PatchedLibrary lib(digest, 40);
  ASSERT_TRUE(lib.found_once());
  auto quiet = run_self_test(lib.dir(), {"rsa", "0"});
  EXPECT_EQ(quiet.status, 66);
  EXPECT_EQ(quiet.out, "");
  auto verbose = run_self_test(lib.dir(), {"rsa", "1"});
  EXPECT_EQ(verbose.status, 66);
  EXPECT_EQ(verbose.out, "RSA Self test failed\n");
}

// 65: the check could not run (every pool number is taken).
TEST(RsaSelfTest, FullPoolGives65) {
  auto r = run_self_test(kLibDir, {"rsa", "1", "hold"});
  EXPECT_EQ(r.status, 65);
  EXPECT_EQ(r.out, "RSA Self test failed\n");
}

}  // namespace
