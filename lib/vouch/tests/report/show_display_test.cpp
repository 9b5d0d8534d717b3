// The running-software display, the envelope block and the LDWM boot loader
// test.  The display reads fixed paths, so the cases run inside nsrun:
// /proc/gastrelbifo is an empty writable directory; /tmp and
// /sys/bus/platform/devices are private tmpfs mounts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "boot_files.h"
#include "planted.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

// The local system's report. A module's report has its two numbers added to this name, so show(2,
// 1) reads /tmp/csinfo.2-1.
const std::string kReport = "/tmp/csinfo";
// Debug class of the display. The cases that expect %Warning lines, or %Error lines from
// cs_show_envelope_info, turn it on first.
constexpr int kShowClass = 16;

// Envelopes made by the fixture builder, once per program.
Bytes built(const std::string& kind, const std::vector<std::string>& options) {
  // The directory and the counter are static, so all calls share one directory and get the names
  // e0, e1 and so on. No envelope overwrites an earlier one.
  static TempDir dir("showenv");
  static int n = 0;
  const std::string out = dir.path() + "/e" + std::to_string(n++);
  vouchkit_make(kind, out, options);
  const std::string data = testsupport::read_file(out);
  return Bytes(data.begin(), data.end());
}

// Built on first use and kept until the program ends, so the reference and its data() stay valid
// across cases.
const Bytes& signed_envelope() {
  static const Bytes e = built("envelope", {"signer_name=CN=Build;OU=Releases;O=Orvane Systems",
                                            "ca_serial=SN0042", "key_version=C"});
  return e;
}

// The numbers are codes, not the quantities the display prints: w=4 appears as W_EIGHT and mts=2
// as MTS_K4_H10. The raw bytes of ca_name appear in hex as the certificate serial number, 0a0b0c.
const Bytes& ldwm_envelope() {
  static const Bytes e = built("ldwm", {"signer_name=Brisel_LDWM", "ca_name=hex:0a0b0c",
                                        "key_type=2", "ldwm_alg=3", "sig_type=2", "w=4",
                                        "mts=2", "path=1"});
  return e;
}

// A section heading underlined to its own length: dashes("GASTREL") is a newline, the name, a
// newline, seven dashes and a newline.
std::string dashes(const std::string& name) { return "\n" + name + "\n" + std::string(name.size(), '-') + "\n"; }

// The envelope block of signed_envelope() as the display prints it.
const std::string kEnvelopeInfo =
    "Image type                    : Production"
    "\n    Signer Information"
    "\n        Common Name           : Build"
    "\n        Organization Unit     : Releases"
    "\n        Organization Name     : Orvane Systems"
    "\n    Certificate Serial Number : SN0042"
    "\n    Hash Algorithm            : SHA512"
    "\n    Signature Algorithm       : 2048-bit RSA"
    "\n    Key Version               : C\n";

// Starts with a newline but ends without one. Where the display closes the block with a newline,
// the caller passes it as part of the version, as in "ML 4.2\n".
std::string verifier(const std::string& name, const std::string& version) {
  return "\n    Verifier Information"
         "\n        Verifier Name         : " + name +
         "\n        Verifier Version      : " + version;
}

class ShowDisplay : public BootFilesTest {
 protected:
  // Each case starts on a board for which cs_is_ldwm_bootloader() answers 0, so rom_envelope is
  // read as an RSA envelope until the case calls board() with another name.
  void SetUp() override {
    BootFilesTest::SetUp();
    board("PELLUCE-1");
  }
  // Boot information of entities 0, 4 and 5.
  static void boot_files() {
    // pkg_envelope feeds the SYSTEM IMAGE section and rom_envelope the GASTREL section. Both hold
    // the same envelope, so both sections must print kEnvelopeInfo.
    proc("pkg_envelope", hex_tokens(signed_envelope()));
    proc("rom_envelope", hex_tokens(signed_envelope()));
    // Only the part before the comma is shown, so the verifier version reads S7.1(2)r3.
    proc("bootver", "S7.1(2)r3, built");
    proc("mlver", "ML 4.2");
    // The Microloader's serial number is the first 16 characters of this text, each printed as the
    // hex of its character code: '0' gives 30, 'a' gives 61, and the whole ends at 'f' as 66.
    proc("mlhash", "0123456789abcdef0123456789abcdef");
    proc("hw_anc_ver", "HA-3");
  }
  // Returns what the command prints. The default of -1 for both numbers asks for the local system.
  static std::string show(int first = -1, int second = -1) {
    return captured([&] { code_sign_show_software_authenticity_command(first, second); });
  }
};

// ---- the local system ----------------------------------------------------------

TEST_F(ShowDisplay, LocalSystemGolden) {
  // Two reports by the library's writer: one made before the base package
  // was known (its verifier lines say "Unknown"), one naming its verifier.
  cs_save_bootup_verification_info("/a/first.pkg", nullptr);
  // The first report, saved with a null envelope, consists of its heading and dashes alone. This
  // envelope serves the two later reports and is released once both are written.
  code_sign_envelope e{};
  ASSERT_EQ(cs_parse_signature_envelope(signed_envelope().data(),
                                        static_cast<uint32_t>(signed_envelope().size()), &e), 0);
  cs_save_bootup_verification_info("/a/second.pkg", &e);
  // Written between the second and third save on purpose. The third report records base-real 1.0
  // for good, while the second was saved too early to know any name.
  put(kPkgInfoDir + "/.pkginfo", "Name: base-real\nBuild: 1.0\n");
  cs_save_bootup_verification_info("/a/third.pkg", &e);
  cs_cleanup_signature_envelope(&e);
  // Changed again before the display runs. The second report must show base-now 2.5, which proves
  // that unknown verifier lines are filled in while showing, and the third must keep base-real.
  put(kPkgInfoDir + "/.pkginfo", "Name: base-now\nBuild: 2.5\n");
  boot_files();
  cs_enable_debug_flag(kShowClass, 1);

  // The body of a report for signed_envelope().
  const std::string body = "\n" + kEnvelopeInfo + "\n    Verifier Information";
  // A report heading uses the base name of the path, and its dashes run two past the text:
  // "PACKAGE second.pkg" has 18 characters and gets 20.
  const std::string second_report = "\nPACKAGE second.pkg\n" + std::string(20, '-') + body + "\n";
  const std::string third_report = "\nPACKAGE third.pkg\n" + std::string(19, '-') + body +
                                   "\n        Verifier Name         : base-real"
                                   "\n        Verifier Version      : 1.0\n\n";
  const std::string reports = "\nPACKAGE first.pkg\n" + std::string(19, '-') + second_report +
                              "        Verifier Name         : base-now"
                              "\n        Verifier Version      : 2.5\n" +
                              third_report;
  const std::string warning = "\n%Warning : code_sign_show_software_authenticity_command( ) "
                              "Platform does not supportentity : ";
  // Reports come first, then entities 0 to 6 in order, with a warning for 1, 2, 3 and 6. Each
  // section names the stage that checked it: GASTREL with bootver for the image, Microloader with
  // mlver for GASTREL, and Hardware Anchor with hw_anc_ver for the Microloader.
  const std::string expected =
      reports + dashes("SYSTEM IMAGE") + kEnvelopeInfo + verifier("GASTREL", "S7.1(2)r3\n") +
      warning + "1" + warning + "2" + warning + "3" + dashes("GASTREL") + kEnvelopeInfo +
      verifier("Microloader", "ML 4.2\n") + dashes("Microloader") +
      "Image type                    : Release"
      "\n    Signer Information"
      "\n        Common Name           : OrvaneSystems"
      "\n        Organization Name     : OrvaneSystems"
      "\n    Certificate Serial Number : 30313233343536373839616263646566"
      "\n    Hash Algorithm            : HMAC-SHA256" +
      verifier("Hardware Anchor", "HA-3") + warning + "6";
  EXPECT_EQ(show(), expected);
}

TEST_F(ShowDisplay, MorlaBootLoaderGetsTheLdwmBlockAndTheMicroloaderItsLdwmLines) {
  boot_files();
  // This name makes cs_is_ldwm_bootloader() answer 1 without an ldwm_envelope file. The next line
  // replaces the RSA envelope that boot_files() wrote.
  board("MORLA-X");
  proc("rom_envelope", hex_tokens(ldwm_envelope()));
  const std::string out = show();
  const std::string ldwm_block =
      dashes("GASTREL") +
      "Image type                    : Special"
      "\n    Signer Information"
      "\n        Common Name           : OrvaneSystems"
      "\n        Organization Unit     : NORVEX-ZR"
      "\n        Organization Name     : OrvaneSystems"
      "\n    Certificate Serial Number : 0a0b0c"
      "\n    Hash Algorithm            : SHA256"
      "\n    Signature Algorithm       : LDWM"
      "\n    Key Type                  : DEV"
      "\n    LDWM Algorithm            : SHA256_TRUNC_4"
      "\n    LDWM Signature Type       : SIGNATURE_Y133"
      "\n    LDWM W Parameter          : W_EIGHT"
      "\n    LDWM MTS Parameter        : MTS_K4_H10"
      "\n    LDWM APATH Parameter      : MTS_PATH_T20" +
      verifier("Microloader", "ML 4.2");
  // The next heading is part of the searched text, so nothing may be printed between the last
  // verifier line and the Microloader section.
  EXPECT_NE(out.find(ldwm_block + dashes("Microloader")), std::string::npos) << out;
  // The Microloader section changes with the board as well: on the PELLUCE board of
  // LocalSystemGolden it shows HMAC-SHA256 and has no signature algorithm line.
  EXPECT_NE(out.find("\n    Hash Algorithm            : SHA256"
                     "\n    Signature Algorithm       : LDWM (m=20, w=4, k=4, h=10)" +
                     verifier("Hardware Anchor", "HA-3")),
            std::string::npos)
      << out;
  // On a PELLUCE board the same envelope is shown as an RSA envelope.
  board("PELLUCE");
  // Only the board name changed, so it alone selects the parser. The error must follow the heading
  // directly.
  EXPECT_NE(show().find(dashes("GASTREL") + "%Error parsing signature envelope information: "),
            std::string::npos);
}

TEST_F(ShowDisplay, LdwmSignerLabelsMatchInTheirFirstSixCharacters) {
  board("MORLA");
  // BriselX matches because its first six characters are Brisel. Brise is one short, so it is
  // printed as it stands, like any signer without a known label.
  struct {
    const char* signer;
    const char* unit;
  } rows[] = {{"Brisel_LDWM", "NORVEX-ZR"}, {"BriselX", "NORVEX-ZR"}, {"QT4417W", "NORVEX-ZR"},
              {"Brise", "Brise"}, {"Other_LDWM", "Other_LDWM"}};
  for (const auto& r : rows) {
    proc("rom_envelope", hex_tokens(built("ldwm", {std::string("signer_name=") + r.signer})));
    // The Organization Name label after the unit pins where the unit ends. Without it, a longer
    // unit that merely begins with r.unit would pass.
    EXPECT_NE(show().find(std::string("\n        Organization Unit     : ") + r.unit +
                          "\n        Organization Name     : OrvaneSystems"),
              std::string::npos)
        << r.signer;
  }
}

TEST_F(ShowDisplay, ModuleDisplayShowsItsReportFileAndOnlyWarnings) {
  boot_files();
  put("/tmp/csinfo.2-1", "module report\n");
  put(kReport, "local report\n");
  cs_enable_debug_flag(kShowClass, 1);
  // The boot files exist, yet all seven entities give a warning: for a module, the local boot
  // information must not be shown.
  std::string expected = "module report\n";
  for (int e = 0; e < 7; ++e)
    expected += "\n%Warning : code_sign_show_software_authenticity_command( ) Platform does not "
                "supportentity : " + std::to_string(e);
  EXPECT_EQ(show(2, 1), expected);
  // A negative first number is the local system, whatever the second.
  EXPECT_EQ(show(-1, 1).rfind("local report\n", 0), 0u);
  EXPECT_NE(show(-1, 1).find(dashes("SYSTEM IMAGE")), std::string::npos);
  // Command 5 of the dispatcher reads the numbers from the file name.
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_show_commands("show 5", "2/1", 0), 0); }), expected);
  // A file name without numbers falls back to the local system, and so does command 3 with an
  // empty one.
  EXPECT_EQ(captured([] { cs_show_commands("show 5", "none", 0); }), show(-1, -1));
  EXPECT_EQ(captured([] { cs_show_commands("show 3", "", 0); }), show(-1, -1));
}

TEST_F(ShowDisplay, EnvelopesOfThirtyOneBytesAreInvalid) {
  cs_enable_debug_flag(kShowClass, 1);
  // One byte below the accepted size: the envelope is refused by length, and the display goes on
  // to the warning for entity 1.
  proc("pkg_envelope", hex_tokens(Bytes(31, 0x01)));
  EXPECT_NE(show().find("\nPlatform Signature is invalid for, entity : 0\n%Warning"),
            std::string::npos);
  // With 32 bytes the length check passes and the parser is reached. It fails on this filler, so
  // the heading is now printed, followed by the parse error.
  proc("pkg_envelope", hex_tokens(Bytes(32, 0x01)));
  const std::string out = show();
  EXPECT_EQ(out.find("invalid for, entity : 0"), std::string::npos);
  EXPECT_NE(out.find(dashes("SYSTEM IMAGE") + "%Error parsing signature envelope information: "),
            std::string::npos)
      << out;
}

// The report file lies in /tmp, where anyone may plant one: only a regular
// file of root or of this user that no one else can change is shown.
TEST_F(ShowDisplay, PlantedReportFilesAreNotShown) {
  boot_files();
  // The output with no report file at all. A refused file must leave exactly this, with no trace
  // of its text.
  const std::string tail = show();
  put("/tmp/real", "forged report\n");
  symlink("/tmp/real", kReport.c_str());
  EXPECT_EQ(show(), tail) << "a link";
  unlink(kReport.c_str());
  put(kReport, "forged report\n", 0666);
  EXPECT_EQ(show(), tail) << "writable by others";
  // Takes write permission from others but leaves it to the group, so the group bit is tested
  // alone.
  chmod(kReport.c_str(), 0620);
  EXPECT_EQ(show(), tail) << "writable by the group";
  chmod(kReport.c_str(), 0644);
  // Giving the file to another user needs root, so these cases are left out for other users.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(kReport.c_str(), 65534, 65534), 0);
    EXPECT_EQ(show(), tail) << "another user's";
    ASSERT_EQ(chown(kReport.c_str(), 0, 0), 0);
    // Every object the report's writer would not take, the second name of a
    // root file among them.
    unlink(kReport.c_str());
    put("/tmp/real", "forged report\n", 0644);
    for (const auto& c : testsupport::planted_cases()) {
      testsupport::plant(c.kind, kReport, "/tmp/real", "forged report\n");
      EXPECT_EQ(show(), tail) << c.name;
      testsupport::remove_tree(kReport);
    }
    // The loop removed the last planted object, so the good file is made again. Without root, the
    // file set to 0644 above is still in place.
    put(kReport, "forged report\n", 0644);
  }
  // The control case: an acceptable file is shown, so the earlier results were refusals and not a
  // display that ignores the report altogether.
  EXPECT_EQ(show(), "forged report\n" + tail) << "a file of ours";
}

// ---- the LDWM boot loader test --------------------------------------------------

TEST_F(ShowDisplay, LdwmBootLoaderBoards) {
  // Three rules in turn. A name starting with PELLUCE answers 0 even when an LDWM file exists; one
  // starting with MORLA, 7QX, 7QY or OXB answers 1 without a file; for the rest a non-empty file
  // decides, so OTHER gives 1 with "01" but 0 with "". PELLUC and MORL are one letter short of a
  // prefix.
  struct {
    const char* board;
    const char* ldwm_file;  // nullptr: none
    int answer;
  } rows[] = {
      {"PELLUCE", "01 02", 0},   {"PELLUCE-7", nullptr, 0}, {"MORLA", nullptr, 1},
      {"MORLA2", "", 1},         {"7QX", nullptr, 1},       {"7QY-A", nullptr, 1},
      {"OXB", nullptr, 1},       {"PELLUC", "01", 1},       {"OTHER", "01", 1},
      {"OTHER", "", 0},          {"OTHER", nullptr, 0},     {"MORL", nullptr, 0},
  };
  for (const auto& r : rows) {
    board(r.board);
    // Clears the file left by the row before, which would otherwise decide the answer for names
    // without a known prefix.
    unlink((kProc + "ldwm_envelope").c_str());
    if (r.ldwm_file) proc("ldwm_envelope", r.ldwm_file);
    EXPECT_EQ(cs_is_ldwm_bootloader(), r.answer) << r.board << " " << (r.ldwm_file ? r.ldwm_file : "-");
  }
  unlink((kBoardDir + "/board_subtype").c_str());
  EXPECT_EQ(cs_is_ldwm_bootloader(), 0) << "no board name, no LDWM file";
}

// ---- the envelope block ------------------------------------------------------------

TEST_F(ShowDisplay, EnvelopeInfoResults) {
  // The results are 0 for a printed block, 1 for a null envelope or signer name, and 2 when memory
  // runs out.
  cs_enable_debug_flag(kShowClass, 1);
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_show_envelope_info(nullptr), 1); }),
            "\n%Error: cs_show_envelope_info( ) Code sign envelope cannot be null");
  code_sign_envelope e{};
  ASSERT_EQ(cs_parse_signature_envelope(signed_envelope().data(),
                                        static_cast<uint32_t>(signed_envelope().size()), &e), 0);
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_show_envelope_info(&e), 0); }), kEnvelopeInfo);
  // Makes the next allocation fail. The image type and the signer heading are printed before it,
  // so that partial output stays.
  quillet_fail_nth(1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_show_envelope_info(&e), 2); }),
            "Image type                    : Production\n    Signer Information"
            "\n%Error: cs_show_envelope_info( ) Unable to allocate memory for signer name");
  quillet_fail_nth(0);
  // Kept aside so that cleanup later gets the envelope as the parser filled it.
  char* name = e.signer_name;
  e.signer_name = nullptr;
  // The null check stands between the image type and the signer heading, so here the heading is
  // missing.
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_show_envelope_info(&e), 1); }),
            "Image type                    : Production"
            "\n%Error: cs_show_envelope_info( ) Signer name cannot be null");
  e.signer_name = name;
  cs_cleanup_signature_envelope(&e);
}

TEST_F(ShowDisplay, EnvelopeInfoFieldRules) {
  cs_enable_debug_flag(kShowClass, 1);
  // The empty parts before CN=X are skipped. The absent unit and organization each give an error
  // and "Not present", but printing goes on. Codes without a name are shown in hex, as with image
  // type 0x7.
  struct {
    std::vector<std::string> options;
    std::string expected;
  } rows[] = {
      {{"signer_name=;;CN=X", "ca_serial=S1", "digest_alg=4", "modulus_size=2", "key_type=7",
        "values={\"12\": \"hex:01\"}"},
       "Image type                    : Unknown image type (0x7)"
       "\n    Signer Information"
       "\n        Common Name           : X"
       "\n%Error: cs_show_envelope_info( ) Invalid Organization Unit"
       "\n        Organization Unit     : Not present"
       "\n%Error: cs_show_envelope_info( ) Invalid Organization Name"
       "\n        Organization Name     : Not present"
       "\n    Certificate Serial Number : S1"
       "\n    Hash Algorithm            : SHA3-384"
       "\n    Signature Algorithm       : 4096-bit RSA"
       "\n    Key Version               : Unknown key version (0x1)\n"},
  };
  for (const auto& r : rows) {
    const Bytes bytes = built("envelope", r.options);
    code_sign_envelope e{};
    const int rc = cs_parse_signature_envelope(bytes.data(), static_cast<uint32_t>(bytes.size()), &e);
    // Either parser result will do, since this case is about the printed block and both leave
    // enough in e to print it.
    EXPECT_TRUE(rc == 0 || rc == 54) << rc;
    EXPECT_EQ(captured([&] { cs_show_envelope_info(&e); }), r.expected);
    cs_cleanup_signature_envelope(&e);
  }
}

}  // namespace
