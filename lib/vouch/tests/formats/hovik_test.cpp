// Hovik package pairs: a package file and a file holding only its envelope,
// cut from the builder's signed packages.  Runs inside nsrun, whose /tmp is
// the namespace's own (the boot-up report).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "stdout_capture.h"
#include "verify_fixture.h"

namespace {

using vouch_test::Bytes;
using vouch_test::captured;
using vouch_test::kBoot;
using vouch_test::TempDir;

// Hovik pairs made once by the fixture builder: OUT and OUT.env.
class Pairs {
 public:
  // The builder runs on the first call and its pairs serve the later cases of the same process.
  // They are handed out as const, and cases work on copies made by use().
  static const Pairs& get() {
    static Pairs p;
    return p;
  }
  std::string package(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string envelope(const std::string& name) const { return package(name) + ".env"; }
  // A constructor cannot end a test with a fatal check, so the outcome is kept here and SetUp
  // asserts it. A failed build thus stops the later cases in the process too.
  bool ok = false;

 private:
  // The sizes cover a middling package, an empty one and one of 8 MiB plus a byte. The last two
  // pairs leave out one envelope field each: 12 takes away the key version, 3 the signer name.
  Pairs() : dir_("hovikpairs") {
    testsupport::write_file(
        dir_.path() + "/spec.json",
        R"([{"out": "pair", "kind": "hovik", "signer": "primary-production", "package_size": 70000},
            {"out": "empty", "kind": "hovik", "signer": "primary-production", "package_size": 0},
            {"out": "large", "kind": "hovik", "signer": "primary-production",
             "package_size": 8388609},
            {"out": "no_version", "kind": "hovik", "signer": "primary-production",
             "package_size": 100, "envelope_opts": {"omit": [12]}},
            {"out": "no_signer", "kind": "hovik", "signer": "primary-production",
             "package_size": 100, "envelope_opts": {"omit": [3]}}])");
    const auto run = vouch_test::vouchkit({"batch", dir_.path() + "/spec.json", "--dir", dir_.path()});
    ok = run.status == 0;
    if (!ok) ADD_FAILURE() << "vouchkit batch: " << run.err;
  }
  TempDir dir_;
};

class HovikPair : public vouch_test::VerifyDriver {
 protected:
  void SetUp() override {
    VerifyDriver::SetUp();
    // Must come before use(), which would otherwise copy files that were not built.
    ASSERT_TRUE(Pairs::get().ok);
    use("pair");
  }
  // Copies of pair NAME in this case's directory (a case may change them).
  void use(const std::string& name) {
    // The copies have the same two names whichever pair is chosen. Calling use() again therefore
    // restores a pair that a case has changed or a command has removed.
    package_ = dir_.file("pkg", bytes_of(Pairs::get().package(name)));
    envelope_ = dir_.file("env", bytes_of(Pairs::get().envelope(name)));
  }
  static Bytes bytes_of(const std::string& path) {
    const std::string data = testsupport::read_file(path);
    return Bytes(data.begin(), data.end());
  }
  int verify(unsigned operation = 0) {
    return verify_hovik_package_internal(package_.c_str(), envelope_.c_str(),
                                         static_cast<int>(operation), 0);
  }
  TempDir dir_{"hovik"};
  std::string package_, envelope_;
};

TEST_F(HovikPair, SignedPairsVerifyAndAChangedPackageFails) {
  // The empty package puts the envelope at offset 0; the large one is a
  // heap buffer of more than 8 MiB, hashed whole.
  for (const char* name : {"pair", "empty", "large"}) {
    // The pairs are accepted unchanged first, so the failure further down is due to the changed
    // byte.
    use(name);
    EXPECT_EQ(verify(), 0) << name;
  }
  // The loop ended on the large pair; the small one is brought back for the change.
  use("pair");
  Bytes changed = bytes_of(package_);
  // Flips a single bit at offset 35000 of the 70000 bytes.
  changed[changed.size() / 2] ^= 1;
  package_ = dir_.file("pkg", changed);
  const std::string out = captured([&] { EXPECT_EQ(verify(), 19); });
  // The same form that cs_errmsg gives code 19 with a caller's text. Here that text repeats the
  // path and ends with the table's text for the code.
  EXPECT_EQ(out, "%Error verifying " + package_ + ": Digital signature verification failed for " +
                     package_ + ". error=Digital signature verification failure\n");
}

TEST_F(HovikPair, FileChecks) {
  const std::string missing = dir_.path() + "/none";
  // The lines expected below are debug output of class 4; with the flag off the results would be
  // the same and the output empty.
  cs_enable_debug_flag(4, 1);
  // The missing path and the directory are tried in both places, since either file can be at
  // fault: 15 for a failed open, 8 for a directory. The last row has an envelope of 255 bytes, one
  // short of what is read.
  struct Case {
    std::string package, envelope;
    int result;
    std::string line;
  } cases[] = {
      {missing, envelope_, 15, "File " + missing + " open failed"},
      {package_, missing, 15, "File " + missing + " open failed"},
      {dir_.path(), envelope_, 8,
       "File " + dir_.path() + " or " + envelope_ + " is a directory"},
      {package_, dir_.path(), 8,
       "File " + package_ + " or " + dir_.path() + " is a directory"},
      {package_, dir_.file("short", Bytes(255, 0xAB)), 8, "Signature envelope have invalid size\n"},
  };
  for (const Case& c : cases) {
    const std::string out = captured([&] {
      EXPECT_EQ(verify_hovik_package_internal(c.package.c_str(), c.envelope.c_str(), 0, 0),
                c.result)
          << c.package << " " << c.envelope;
    });
    EXPECT_EQ(out, c.line);
  }
  // 256 bytes are enough to be read: the parser decides.
  const Bytes whole = bytes_of(envelope_);
  // Fatal, because the cut below needs that many bytes and must really shorten the envelope to
  // leave it incomplete.
  ASSERT_GT(whole.size(), 256u);
  const std::string env256 = dir_.file("env256", Bytes(whole.begin(), whole.begin() + 256));
  const int result = verify_hovik_package_internal(package_.c_str(), env256.c_str(), 0, 0);
  // 8 would mean that the size check had refused the file. Some other failure shows that the
  // envelope went on past it.
  EXPECT_NE(result, 8);
  EXPECT_NE(result, 0);
  EXPECT_EQ(verify_hovik_package_internal(nullptr, env256.c_str(), 0, 0), 3);
}

// Above 2,147,483,646 bytes together the pair is refused before anything is
// allocated or read (a forced allocation failure would give 17 otherwise).
TEST_F(HovikPair, PairAboveTwoGigabytesIsRefusedBeforeAllocating) {
  const std::uint64_t envelope_size = bytes_of(envelope_).size();
  // The first total is one byte above the limit. The second is 2^32 + 300, which would shrink to a
  // harmless 300 if the sum were kept in 32 bits.
  for (const std::uint64_t total : {2147483647ull, 4294967296ull + 300}) {
    // Growing a file this way writes no data, so the huge package costs neither time nor disk
    // space.
    ASSERT_EQ(truncate(package_.c_str(), static_cast<off_t>(total - envelope_size)), 0);
    quillet_fail_nth(1);
    EXPECT_EQ(verify(), 13) << total;
    quillet_fail_nth(0);
  }
  ASSERT_EQ(truncate(package_.c_str(), static_cast<off_t>(2147483646 - envelope_size)), 0);
  // At the limit itself the size check lets the pair through, and the forced failure answers with
  // 17. It also spares the test a real buffer of 2 GiB.
  quillet_fail_nth(1);
  EXPECT_EQ(verify(), 17) << "the largest pair is allocated";
  quillet_fail_nth(0);
}

TEST_F(HovikPair, VerifiedPairAppendsTheBootUpReportWithBit64) {
  // An earlier report would spoil the check that a plain verification writes none.
  unlink("/tmp/csinfo");
  EXPECT_EQ(verify(), 0);
  EXPECT_NE(access("/tmp/csinfo", F_OK), 0) << "no report without bit 64";
  EXPECT_EQ(verify(kBoot), 0);
  const std::string report = testsupport::read_file("/tmp/csinfo");
  // The report names the package by the last part of its path, pkg, not by the full path.
  EXPECT_NE(report.find("PACKAGE pkg\n"), std::string::npos) << report;
  unlink("/tmp/csinfo");
}

// ---- the show command of a pair ----------------------------------------------

class HovikCommand : public HovikPair {
 protected:
  // The name to show, pair.pkg, differs from the file's real name, pkg, so the output tells which
  // of the two a message used.
  int command(const char* text, int verbose = 0) {
    return cs_show_hovik_commands(text, "pair.pkg", package_.c_str(), envelope_.c_str(), verbose);
  }
  // access() follows links, so a link whose target is gone counts as gone too. The link case uses
  // lstat for that reason.
  bool both_gone() const {
    return access(package_.c_str(), F_OK) != 0 && access(envelope_.c_str(), F_OK) != 0;
  }
  bool both_there() const {
    return access(package_.c_str(), F_OK) == 0 && access(envelope_.c_str(), F_OK) == 0;
  }
};

// A pair that fails its verification is reported and never gives 0.
TEST_F(HovikCommand, VerificationReturnsItsOwnResult) {
  // "verify 4" here and the bare "4" below both start a verification. Success removes the two
  // files, and so does a failed signature.
  EXPECT_EQ(captured([&] { EXPECT_EQ(command("verify 4"), 0); }),
            "Digital signature successfully verified in file pair.pkg\n");
  EXPECT_TRUE(both_gone());
  use("pair");
  Bytes changed = bytes_of(package_);
  changed[10] ^= 1;
  package_ = dir_.file("pkg", changed);
  const std::string out = captured([&] { EXPECT_EQ(command("4"), 19); });
  // Two lines come out: the first from the verification, which knows the real path, the second
  // from the command, which uses the name to show.
  EXPECT_EQ(out, "%Error verifying " + package_ + ": Digital signature verification failed for " +
                     package_ + ". error=Digital signature verification failure\n"
                     "%Error verifying pair.pkg: Digital signature verification failure\n");
  EXPECT_TRUE(both_gone());
  // With verbose set the verification announces itself first.
  use("pair");
  // rfind with position 0 can match at the start alone, so this checks that the output begins with
  // the line.
  EXPECT_EQ(captured([&] { command("4", 1); }).rfind("\nStarting image verification\n", 0), 0u);
  EXPECT_TRUE(both_gone());
}

TEST_F(HovikCommand, ShowCommandPrintsTheEnvelopeBlock) {
  const std::string out = captured([&] { EXPECT_EQ(command("2"), 0); });
  EXPECT_EQ(out.rfind("\nFile Name                     : pair.pkg\nImage type                    : "
                      "Production\n    Signer Information\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\n    Key Version               : A\n"), std::string::npos) << out;
  EXPECT_TRUE(both_gone());
  // Missing fields (54): shown, removed, and the parse result stays unless
  // the display fails (no signer name: 1).
  use("no_version");
  // A missing version is read as 0 and shown as unknown, which does not count as a display
  // failure, so 54 from the parser remains the result.
  EXPECT_NE(captured([&] { EXPECT_EQ(command("2"), 54); })
                .find("Key Version               : Unknown key version (0x0)\n"),
            std::string::npos);
  EXPECT_TRUE(both_gone());
  use("no_signer");
  EXPECT_EQ(captured([&] { EXPECT_EQ(command("2"), 1); }),
            "\nFile Name                     : pair.pkg\nImage type                    : Production"
            "%Error processing signature envelope information of pair.pkg: " +
                std::string(code_sign_decode_error_string(1)) + "\n");
  EXPECT_TRUE(both_gone());
}

TEST_F(HovikCommand, OtherCommandsOnlyParseAndRemove) {
  // The cast gives the list one element type; a bare nullptr has a type of its own and the loop
  // would not compile.
  for (const char* text : {"show 9", "x", "", static_cast<const char*>(nullptr)}) {
    // Needed in every round, because the command before has removed the pair.
    use("pair");
    EXPECT_EQ(captured([&] { EXPECT_EQ(command(text), 0); }), "") << (text ? text : "null");
    EXPECT_TRUE(both_gone()) << (text ? text : "null");
  }
}

TEST_F(HovikCommand, EnvelopeThatDoesNotParseKeepsBothFiles) {
  // 300 bytes pass the minimum of 256, so the refusal with 55 comes from the parser and not from
  // the size check.
  envelope_ = dir_.file("env", Bytes(300, 0x07));
  cs_enable_debug_flag(4, 1);
  const std::string out = captured([&] { EXPECT_EQ(command("4"), 55); });
  EXPECT_NE(out.find("\ncs_show_hovik_commands: Failed to parse the Signature Envelope."),
            std::string::npos)
      << out;
  EXPECT_TRUE(both_there());
  const std::string missing = dir_.path() + "/none";
  // A missing envelope and a directory give 15 and 8, as in the verification itself, and leave the
  // pair in place like the parse failure above.
  EXPECT_EQ(cs_show_hovik_commands("2", "p", package_.c_str(), missing.c_str(), 0), 15);
  EXPECT_EQ(cs_show_hovik_commands("2", "p", package_.c_str(), dir_.path().c_str(), 0), 8);
  EXPECT_TRUE(both_there());
}

// Removing a link removes the link, never what it points at.
TEST_F(HovikCommand, LinksAreRemovedAndTheirTargetsKept) {
  const std::string target = package_;
  const std::string link = dir_.path() + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The verification reads through the link and succeeds on the target's bytes; the removal that
  // follows acts on the link.
  package_ = link;
  EXPECT_EQ(captured([&] { EXPECT_EQ(command("4"), 0); }),
            "Digital signature successfully verified in file pair.pkg\n");
  struct stat st {};
  // lstat looks at the link itself, so a failure means the link has gone, and the next check finds
  // the target still there.
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  EXPECT_EQ(access(target.c_str(), F_OK), 0);
}

}  // namespace
