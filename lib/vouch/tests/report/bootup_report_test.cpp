// The boot-up verification report: its exact bytes for the envelope's
// fields and their absence, a report cut by a full file system, and a
// /tmp/csinfo planted by someone else.  Runs inside nsrun, whose /tmp is a
// fresh tmpfs; without root the cases skip.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "envelope_bytes.h"
#include "planted.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

// Compares the library's boot-up report, byte for byte, with text put together by three string
// builders for the heading, the envelope's items and the verifier's lines. Each field case starts
// from a complete envelope record, changes one thing, and reads back what landed at the report
// path. The library appends to that path, so a case that wants a single report must remove the
// file first; the fixture does so before each test and its helper before each call. The later
// tests go through raw envelope bytes and the file driver, then put obstacles at the path: planted
// objects, a mount point and a full disk.
constexpr const char* kReport = "/tmp/csinfo";
constexpr const char* kPkgInfoDir = "/tmp/sw/rp/local/0/rp_base/mount";

// A file that cannot be opened reads as an empty string, so a report that was never written shows
// up as a mismatch with the expected text and not as an error of its own.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An envelope record as the parser leaves it: every field present.
struct Record {
  // The envelope points into these two strings. After assigning a new signer, a test must set
  // e.signer_name again, because the assignment may move the characters. A copied Record would
  // still point into the original's strings, so records are handed on by reference.
  std::string signer = "CN=X;OU=Y;O=Z";
  std::string serial = "0A1B";
  code_sign_envelope e{};
  Record() {
    e.signer_name = signer.data();
    e.ca_serial_num = reinterpret_cast<unsigned char*>(serial.data());
    e.digest_algo = 0;
    e.sign_algo = 1;
    e.mod_size = 0;
    e.key_type = 1;
    e.key_version = 'A';
    // Tag N has its presence bit at position N - 1: tag 4 is 0x8 and tag 12 is 0x800. These eight
    // tags give 0xfd8; tag 6 is not among them.
    for (unsigned tag : {4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u}) e.tag_mask |= 1u << (tag - 1);
  }
  // Clears only the presence bit and leaves the value in place, so a "Not present" line proves
  // that the report goes by the mask and not by the field's content.
  void drop(unsigned tag) { e.tag_mask &= ~(1u << (tag - 1)); }
};

// The rule is two dashes longer than the title line: "PACKAGE pkg" has 11 characters and gets 3 +
// 10 = 13 dashes. No newline follows, since each later item brings its own in front.
std::string head(const std::string& name) {
  return "\nPACKAGE " + name + "\n" + std::string(name.size() + 10, '-');
}

// Nothing is added after the version, so callers pass it with its newline, as in "A\n". Together
// with the newline that opens the verifier's part, this makes the blank line between the two.
std::string body(const std::string& kind, const std::string& cn, const std::string& ou,
                 const std::string& o, const std::string& serial, const std::string& hash,
                 const std::string& signature, const std::string& version) {
  return "\nImage type                    : " + kind + "\n    Signer Information" +
         "\n        Common Name           : " + cn + "\n        Organization Unit     : " + ou +
         "\n        Organization Name     : " + o + "\n    Certificate Serial Number : " + serial +
         "\n    Hash Algorithm            : " + hash + "\n    Signature Algorithm       : " +
         signature + "\n    Key Version               : " + version;
}

// The defaults are what the report says when the base package's info file is missing or lacks one
// of its two lines.
std::string verifier(const std::string& name = "Unknown", const std::string& version = "Unknown") {
  return "\n    Verifier Information\n        Verifier Name         : " + name +
         "\n        Verifier Version      : " + version + "\n\n";
}

class BootupReport : public TrackedTest {
 protected:
  void SetUp() override {
    TrackedTest::SetUp();
    // The skip returns from SetUp before the unlink below, so a run outside the private /tmp does
    // not delete a real report there.
    if (!getenv("NSRUN_INSIDE")) GTEST_SKIP() << "needs nsrun (root): /tmp must be private";
    unlink(kReport);
    // With no umask to trim modes, the 0644 checked later has to be set by the library itself;
    // under 022 a file created as 0666 would pass as well.
    umask(0);
  }
  void TearDown() override {
    umask(022);
    TrackedTest::TearDown();
  }
  // Gives the text of exactly one report. Tests about appending call the library directly, because
  // the unlink here would drop the earlier report.
  static std::string report(const char* path, const code_sign_envelope* e) {
    unlink(kReport);
    cs_save_bootup_verification_info(path, e);
    return read_text(kReport);
  }
};

TEST_F(BootupReport, ByteExactReports) {
  const std::string plain = body("Production", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n");
  struct Row {
    const char* what;
    void (*change)(Record&);
    std::string expected;  // after the heading of "pkg.bin"
  };
  // The last row keeps the presence bit but has a null name pointer. The report then stops right
  // after the image type with an error text, without the verifier's part; a cleared bit instead
  // gives three "Not present" items and a full report.
  const Row rows[] = {
      {"every field", [](Record&) {}, plain + verifier()},
      {"only CN", [](Record& r) { r.signer = "CN=X"; r.e.signer_name = r.signer.data(); },
       body("Production", "X", "Not present", "Not present", "0A1B", "SHA512", "2048-bit RSA", "A\n") +
           verifier()},
      {"leading delimiters, organization is the rest",
       [](Record& r) { r.signer = "==CN=X;;OU=Y;O=Z;more=1"; r.e.signer_name = r.signer.data(); },
       body("Production", "X", "Y", "Z;more=1", "0A1B", "SHA512", "2048-bit RSA", "A\n") + verifier()},
      {"signer name without its presence bit", [](Record& r) { r.drop(4); },
       body("Production", "Not present", "Not present", "Not present", "0A1B", "SHA512",
            "2048-bit RSA", "A\n") + verifier()},
      {"no CA serial number", [](Record& r) { r.drop(5); },
       body("Production", "X", "Y", "Z", "Not present", "SHA512", "2048-bit RSA", "A\n") + verifier()},
      {"key version 0x01", [](Record& r) { r.e.key_version = 1; },
       body("Production", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA",
            "Unknown key version (0x1)\n") + verifier()},
      {"SHA3-384 and 4096-bit", [](Record& r) { r.e.digest_algo = 4; r.e.mod_size = 2; },
       body("Production", "X", "Y", "Z", "0A1B", "SHA3-384", "4096-bit RSA", "A\n") + verifier()},
      {"digest 2", [](Record& r) { r.e.digest_algo = 2; },
       body("Production", "X", "Y", "Z", "0A1B", "Unknown algorithm (0x2)", "2048-bit RSA", "A\n") +
           verifier()},
      {"modulus code 3", [](Record& r) { r.e.mod_size = 3; },
       body("Production", "X", "Y", "Z", "0A1B", "SHA512", "Unknown modulus size (0x3)", "A\n") +
           verifier()},
      {"no modulus size field", [](Record& r) { r.drop(9); },
       body("Production", "X", "Y", "Z", "0A1B", "SHA512", "Not present", "A\n") + verifier()},
      {"signature algorithm 2", [](Record& r) { r.e.sign_algo = 2; },
       body("Production", "X", "Y", "Z", "0A1B", "SHA512", "Unknown algorithm (0x2)", "A\n") +
           verifier()},
      {"key type 5", [](Record& r) { r.e.key_type = 5; },
       body("Unknown image type (0x5)", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n") +
           verifier()},
      {"no key type field", [](Record& r) { r.drop(10); },
       body("Not present", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n") + verifier()},
      {"no signer name", [](Record& r) { r.e.signer_name = nullptr; },
       "\nImage type                    : ProductionError: Unknown Signer Name"},
  };
  // A fresh record for each row keeps one row's change out of the next.
  for (const Row& row : rows) {
    Record r;
    row.change(r);
    EXPECT_EQ(report("/a/b/pkg.bin", &r.e), head("pkg.bin") + row.expected) << row.what;
  }
  // A null envelope gives the heading alone, and a path without a slash is used whole as the name.
  EXPECT_EQ(report("pkg.bin", nullptr), head("pkg.bin"));

  // A missing part of the signer name is explained on the show class; a
  // name without its presence bit is not.
  cs_enable_debug_flag(16, 1);
  Record cn_only;
  cn_only.signer = "CN=X";
  cn_only.e.signer_name = cn_only.signer.data();
  EXPECT_EQ(captured([&] { report("p", &cn_only.e); }),
            "\n%Error: cs_save_bootup_verification_info( ) Invalid Organization Unit"
            "\n%Error: cs_save_bootup_verification_info( ) Invalid Organization Name");
  Record unmarked;
  unmarked.drop(4);
  EXPECT_EQ(captured([&] { report("p", &unmarked.e); }), "");
  cs_enable_debug_flag(16, 0);

  // A 200-character common name: its item is cut at 126 characters.
  Record r;
  r.signer = "CN=" + std::string(200, 'c') + ";OU=Y;O=Z";
  r.e.signer_name = r.signer.data();
  const std::string text = report("p", &r.e);
  const std::string item = "\n        Common Name           : ";
  const size_t at = text.find(item);
  ASSERT_NE(at, std::string::npos);
  // The label takes 33 of the 126 characters, its leading newline included, so 93 of the 200
  // letters remain.
  EXPECT_EQ(text.substr(at, 126), item + std::string(126 - item.size(), 'c'));
  // The next item follows at once with its own newline: the cut shortens this one item and not the
  // rest of the report.
  EXPECT_EQ(text.substr(at + 126, 10), "\n        O");
}

TEST_F(BootupReport, VerifierFromTheBasePackageInfo) {
  ASSERT_EQ(testsupport::sh(std::string("mkdir -p ") + kPkgInfoDir).status, 0);
  const std::string info = std::string(kPkgInfoDir) + "/.pkginfo";
  testsupport::write_file(info, "Name: base-pkg\nBuild: 7.2.1\n");
  chmod(info.c_str(), 0644);
  Record r;
  EXPECT_EQ(report("pkg", &r.e),
            head("pkg") + body("Production", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n") +
                verifier("base-pkg", "7.2.1"));
  // Without the Build line the name is not used either; both verifier lines fall back to
  // "Unknown".
  testsupport::write_file(info, "Name: base-pkg\n");
  EXPECT_EQ(report("pkg", &r.e),
            head("pkg") + body("Production", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n") +
                verifier());
  // The other tests expect an unknown verifier, so the info file must not outlive this one.
  unlink(info.c_str());
}

TEST_F(BootupReport, ReportsAreAppendedAndTheFileIsMade0644) {
  Record r;
  cs_save_bootup_verification_info("one", nullptr);
  cs_save_bootup_verification_info("two", nullptr);
  EXPECT_EQ(read_text(kReport), head("one") + head("two"));
  struct stat st {};
  ASSERT_EQ(stat(kReport, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(BootupReport, FromEnvelopeBytes) {
  // Tag 11 holds 256 pattern bytes, the length of a 2048-bit RSA signature. The call below is
  // given no digest to check them against, so it reports what the envelope says and does not
  // verify it.
  const Bytes good = envelope(signer_identity(tlv(4, text("CN=Build;OU=Releases;O=Orvane")) +
                                              tlv(5, text("77")) + tlv(6, text("Orvane CA"))) +
                              standard_algorithms() + tlv(11, pattern(256, 1)) + byte_tlv(12, 'A'));
  unlink(kReport);
  EXPECT_EQ(cs_save_bootup_verification_from_envptr("/x/pkg", good.data(),
                                                    static_cast<uint32_t>(good.size())),
            0);
  EXPECT_EQ(read_text(kReport),
            head("pkg") +
                body("Production", "Build", "Releases", "Orvane", "77", "SHA512", "2048-bit RSA", "A\n") +
                verifier());
  // A rejected envelope (key version 'a') writes nothing and gives its code.
  Bytes bad = good;
  const std::string before = read_text(kReport);
  // Looks for tag 12, a two-byte length of 1 and the value 'A', and changes the value to lower
  // case. If nothing matched, the bytes would still be the good envelope and the check for a
  // nonzero result would fail.
  for (size_t i = 0; i + 3 < bad.size(); ++i)
    if (bad[i] == 12 && bad[i + 1] == 0 && bad[i + 2] == 1 && bad[i + 3] == 'A') bad[i + 3] = 'a';
  EXPECT_NE(cs_save_bootup_verification_from_envptr("/x/pkg", bad.data(),
                                                    static_cast<uint32_t>(bad.size())),
            0);
  EXPECT_EQ(read_text(kReport), before);
}

// The file driver with operation 64 appends the report of the image it
// verified, and only after the key search succeeded.
TEST_F(BootupReport, FileDriverWithOperation64AppendsTheReport) {
  SKIP_WITHOUT_TEST_KEYS();
  TempDir dir("report");
  const std::string path = dir.path() + "/boot.pkg";
  const std::string manifest = vouchkit_make(
      "package", path,
      {"signer=primary-production", "zero_head=false",
       R"(envelope_opts={"signer_name": "CN=Boot;OU=Images;O=Orvane", "ca_serial": "5150"})"});
  const auto offset = static_cast<unsigned>(manifest_number(manifest, "envelope_offset"));
  const auto length = static_cast<int>(manifest_number(manifest, "envelope_length"));
  const std::string expected =
      head("boot.pkg") +
      body("Production", "Boot", "Images", "Orvane", "5150", "SHA512", "2048-bit RSA", "A\n") +
      verifier();
  unlink(kReport);
  EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), offset, length, 0, 0, 64), 0);
  EXPECT_EQ(read_text(kReport), expected);
  // Other operations write no report.
  EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), offset, length, 0, 0, 0), 0);
  // 0x140 is 0x100 plus 64, so having bit 64 set among others is not enough to get a report.
  EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), offset, length, 0, 0, 0x140), 0);
  EXPECT_EQ(read_text(kReport), expected);
  // Neither does a verification that fails.
  std::string bytes = testsupport::read_file(path);
  // Flipping one bit keeps the file's size, so the envelope's offset and length still hold and the
  // failure comes from the verification itself, with 19.
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  testsupport::write_file(path, bytes);
  EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), offset, length, 0, 0, 64), 19);
  EXPECT_EQ(read_text(kReport), expected);
}

// /tmp is open to every user.  An object someone else left at the report's
// name gives way to a new file of ours (the object's target untouched, and
// no wait on a FIFO); a second name of a root file takes no report.
TEST_F(BootupReport, PlantedObjectsAreReplacedOrRefused) {
  SKIP_UNLESS_ROOT();
  const std::string victim = "/tmp/victim";
  for (const auto& c : testsupport::planted_cases()) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(victim, "precious");
    testsupport::plant(c.kind, kReport, victim);
    // Opening a FIFO can block until the other end is opened, so the call runs under a five-second
    // limit and a hang becomes a failure.
    EXPECT_TRUE(
        testsupport::finishes_within(5, [] { cs_save_bootup_verification_info("pkg", nullptr); }));
    EXPECT_EQ(read_text(victim), "precious");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a symbolic link left in place and could
    // take its target for a new regular file.
    ASSERT_EQ(lstat(kReport, &st), 0);
    if (c.kind == testsupport::Planted::kSecondLink) {
      EXPECT_EQ(st.st_nlink, 2u) << "left as it was";
    } else {
      ASSERT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_EQ(read_text(kReport), head("pkg"));
    }
    unlink(kReport);
    unlink(victim.c_str());
  }
}

// What the report cannot move aside (a mount point) is left, and said so.
TEST_F(BootupReport, AnObjectThatCannotBeReplacedIsLeft) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(mkdir(kReport, 0755), 0);
  // A mount point cannot be removed or renamed while mounted, which gives the "Device or resource
  // busy" in the last expected line. The file written inside shows afterwards that the contents
  // were left alone.
  ASSERT_EQ(mount("planted", kReport, "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  testsupport::write_file(std::string(kReport) + "/inside", "x");
  cs_enable_debug_flag(4, 1);
  const std::string out = captured([] { cs_save_bootup_verification_info("pkg", nullptr); });
  cs_enable_debug_flag(4, 0);
  EXPECT_EQ(out,
            "\ncs_open: Error opening file /tmp/csinfo(Is a directory)"
            "Error: /tmp/csinfo is not this system's file and could not be replaced\n"
            "Error: failed to open file /tmp/csinfo, Error:Device or resource busy\n");
  EXPECT_EQ(read_text(std::string(kReport) + "/inside"), "x");
  // The directory can be removed only once nothing is mounted on it, and later tests need the name
  // free.
  EXPECT_EQ(umount(kReport), 0);
  rmdir(kReport);
}

// A full file system cuts the report at the item that did not fit: the
// report file already fills all but 40 bytes of a one-page tmpfs.
TEST_F(BootupReport, WriteFailureLeavesTheReportCut) {
  ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "size=4k"), 0) << strerror(errno);
  // The heading for "pkg.bin" takes 34 of the 40 free bytes. The image type item gets the last 6,
  // so the file ends in a newline and "Image".
  const std::string filler(4096 - 40, 'f');
  testsupport::write_file(kReport, filler);
  chmod(kReport, 0644);
  Record r;
  cs_enable_debug_flag(4, 1);
  // Standard output goes to /dev/shm meanwhile: /tmp is full.
  std::fflush(stdout);
  // Keeps the real standard output so that it can be put back. The flush before it stops earlier
  // buffered text from landing in the sink, and the flush after the call gets the library's lines
  // there before the switch back.
  const int saved = dup(1);
  const int sink = open("/dev/shm/report-out", O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink, 0);
  dup2(sink, 1);
  cs_save_bootup_verification_info("/a/pkg.bin", &r.e);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(sink);
  const std::string out = read_text("/dev/shm/report-out");
  cs_enable_debug_flag(4, 0);
  // Must be read before the unmount, which discards this /tmp and the report in it.
  const std::string text = read_text(kReport);
  umount("/tmp");
  EXPECT_NE(out.find("Error: write failed for /tmp/csinfo, Error:"), std::string::npos) << out;
  const std::string full = filler + head("pkg.bin") +
                           body("Production", "X", "Y", "Z", "0A1B", "SHA512", "2048-bit RSA", "A\n") +
                           verifier();
  EXPECT_EQ(text.size(), 4096u);
  // The cut report has to be an exact prefix of the complete one: nothing is written out of order,
  // and the filler is still at its start.
  EXPECT_EQ(full.substr(0, text.size()), text);
}

}  // namespace
