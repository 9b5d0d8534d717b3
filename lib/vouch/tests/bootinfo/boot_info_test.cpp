// The boot information readers.  They read fixed paths, so the cases run
// inside nsrun: /proc/gastrelbifo is an empty writable directory, /tmp and
// /sys/bus/platform/devices are private tmpfs mounts.  This program also
// stands in for the platform's board subtype query.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "boot_files.h"
#include "envelope_bytes.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

// Plants text files where the boot information readers look for them, calls the readers, and
// checks both the return values and the global buffers they fill. Later tests go through
// platform_get_code_sign_info and code_sign_get_image_version, which combine several of those
// files into one answer. Files and global buffers outlive a table row, so the tests rewrite or
// remove the files and often prefill the buffers before each call. board_code is the board subtype
// that the query below reports; a test sets it before it calls a reader.
int board_code = 0;

}  // namespace

// The program's definition comes first in symbol lookup, so libvouch asks it.
extern "C" int kestle_cpld_determine_rp_board_subtype(void) noexcept { return board_code; }

namespace {

using namespace vouch_test;
namespace fs = std::filesystem;

const std::string kTmpLdwm = "/tmp/ldwm_envelope";

// The version byte is the only part that varies, so envelopes built with 'P' and 'R' can be told
// apart by content but not by length.
Bytes envelope_bytes(unsigned char version = 'A') {
  const Bytes tlvs = standard_signer() + standard_algorithms() + tlv(11, pattern(256, 1)) +
                     byte_tlv(12, version);
  return with_header(tlvs + pads_after(tlvs.size()));
}

class BootInfoTest : public BootFilesTest {
 protected:
  // board_code is global to the program, so without the reset a test would inherit the board of
  // the one before it.
  void SetUp() override {
    BootFilesTest::SetUp();
    board_code = 0;
  }
};

// ---- the hexadecimal text ----------------------------------------------------

Bytes convert(const std::string& text) {
  // conv_ascii_to_hex takes its text from the global read_buffer. Zeroing it first ends the text
  // and removes what an earlier, longer row left behind.
  std::memset(read_buffer, 0, sizeof read_buffer);
  std::memcpy(read_buffer, text.data(), std::min(text.size(), sizeof read_buffer));
  // The 0xEE fill shows up in the result if the converter counts a byte that it did not write.
  Bytes out(2500, 0xEE);
  const int n = conv_ascii_to_hex(out.data(), static_cast<int>(text.size()));
  EXPECT_GE(n, 0);
  // EXPECT_GE does not stop the function, so a negative count is raised to 0 here; cast to size_t
  // it would ask for a huge buffer.
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

TEST(HexText, TokensAsPercentXReadsThem) {
  // The rows expect a space to end a token and a newline or tab not to: "01\n02" is one token that
  // reads as 01, while in "01 \n02" the second token merely starts with a newline. The low byte of
  // the value is kept, so "1ff" gives ff and "-0x2" gives fe. A token that does not convert ends
  // the whole scan, as in "AB zz 01".
  struct {
    const char* text;
    Bytes bytes;
  } rows[] = {
      {"01 02  ff", {0x01, 0x02, 0xff}},
      {"0x1f 2", {0x1f, 0x02}},
      {"1ff", {0xff}},
      {"01\n02", {0x01}},
      {"01 \n02", {0x01, 0x02}},
      {"  7 8", {0x07, 0x08}},
      {"-1 +a -0x2", {0xff, 0x0a, 0xfe}},
      {"0X1A", {0x1a}},
      {"0x", {0x00}},
      {"0xg1", {0x00}},
      {"fffffffffffffffffffff", {0xff}},
      {"AB zz 01", {0xab}},
      {"zz 01", {}},
      {"", {}},
      {"   ", {}},
      {"12 34 ", {0x12, 0x34}},
      {"1\t2 3", {0x01, 0x03}},
  };
  for (auto& r : rows) EXPECT_EQ(to_hex(convert(r.text)), to_hex(r.bytes)) << '"' << r.text << '"';
  // Only the given length counts, and the text ends at a zero byte.
  EXPECT_EQ(to_hex(convert(std::string("01 02 03", 5))), "0102");
  // The zero byte follows "01 0", so the second token is a lone 0 and the 03 behind it is not
  // reached, although the length of 8 covers it.
  EXPECT_EQ(to_hex(convert(std::string("01 0\0 03", 8))), "0100");
}

// A full buffer has no terminator: the scan stops at its end.
TEST(HexText, FullBufferWithoutTerminator) {
  std::memset(read_buffer, 'f', sizeof read_buffer);
  unsigned char out[2500];
  // Without a space the whole buffer is one token, and its overflowing value still gives a single
  // ff.
  EXPECT_EQ(conv_ascii_to_hex(out, 8192), 1);
  EXPECT_EQ(out[0], 0xff);
  std::string text;
  while (text.size() < sizeof read_buffer) text += "7 ";
  std::memcpy(read_buffer, text.data(), sizeof read_buffer);
  // At two characters a token, 8192 characters hold 4096 tokens. That is more than out can take,
  // so the count stops at 2500.
  EXPECT_EQ(conv_ascii_to_hex(out, 8192), 2500);
  EXPECT_EQ(conv_ascii_to_hex(out, 100000), 2500) << "the length is the buffer's at most";
  EXPECT_EQ(conv_ascii_to_hex(out, 0), 0);
  EXPECT_EQ(conv_ascii_to_hex(out, -5), 0);
}

TEST_F(BootInfoTest, PackageEnvelope) {
  const Bytes env = envelope_bytes();
  // The newline after the last token must not add a byte to the count.
  proc("pkg_envelope", hex_tokens(env) + "\n");
  EXPECT_EQ(read_proc_gastrelbifo_pkg(), static_cast<int>(env.size()));
  EXPECT_EQ(to_hex(Bytes(pkg_image_env, pkg_image_env + env.size())), to_hex(env));
  // An empty file gives 0 and a missing one a negative result. EntityTable depends on the same
  // difference: only the missing file brings in the built-in envelope.
  proc("pkg_envelope", "");
  EXPECT_EQ(read_proc_gastrelbifo_pkg(), 0);
  fs::remove(kProc + "pkg_envelope");
  EXPECT_LT(read_proc_gastrelbifo_pkg(), 0);
  // 3,000 tokens: 2,500 bytes kept.
  std::string many;
  // The separator goes before each token but the first, which makes 5999 characters. They fit the
  // 8192 of the read buffer, so it is the output limit that cuts the count.
  for (int i = 0; i < 3000; ++i) many += i ? " 5" : "5";
  proc("pkg_envelope", many);
  EXPECT_EQ(read_proc_gastrelbifo_pkg(), 2500);
}

// One arrangement of the three envelope files, the board code, and the file whose bytes must come
// back.
struct RomCase {
  const char* name;
  bool rom, proc_ldwm, tmp_ldwm;
  int board;
  char from;  // 'r' rom_envelope, 'p' the proc LDWM file, 't' /tmp, '0' none
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

class RomEnvelope : public BootInfoTest, public testing::WithParamInterface<RomCase> {};

TEST_P(RomEnvelope, Fallbacks) {
  const RomCase& c = GetParam();
  const Bytes rom = envelope_bytes('R'), proc_ldwm = pattern(40, 1), tmp_ldwm = pattern(50, 2);
  // With rom false the file is still there but empty, and that is what leads to the LDWM files.
  proc("rom_envelope", c.rom ? hex_tokens(rom) : "");
  if (c.proc_ldwm) proc("ldwm_envelope", hex_tokens(proc_ldwm));
  if (c.tmp_ldwm) put(kTmpLdwm, hex_tokens(tmp_ldwm));
  board_code = c.board;
  // For '0' this picks tmp_ldwm, but the function returns before want is used.
  const Bytes& want = c.from == 'r' ? rom : c.from == 'p' ? proc_ldwm : tmp_ldwm;
  const int n = read_proc_gastrelbifo_rom();
  if (c.from == '0') {
    EXPECT_EQ(n, 0);
    return;
  }
  // Stops on a wrong count, because n bounds the bytes read from rom_image_env below. The patterns
  // of 40 and 50 bytes also let the count alone tell the two LDWM files apart.
  ASSERT_EQ(n, static_cast<int>(want.size()));
  EXPECT_EQ(to_hex(Bytes(rom_image_env, rom_image_env + n)), to_hex(want));
}

// The flags are in the order rom, proc_ldwm, tmp_ldwm. Board 80 looks in /tmp and the other boards
// in the proc directory, with no second choice: Board80WithoutTmp has the proc file and
// OtherBoardWithoutProc the /tmp file, and both still expect 0.
INSTANTIATE_TEST_SUITE_P(
    Boards, RomEnvelope,
    testing::Values(RomCase{"RomEnvelopeFirst", true, true, true, 80, 'r'},
                    RomCase{"Board80TakesTmp", false, true, true, 80, 't'},
                    RomCase{"OtherBoardTakesProc", false, true, true, 16, 'p'},
                    RomCase{"Board80WithoutTmp", false, true, false, 80, '0'},
                    RomCase{"OtherBoardWithoutProc", false, false, true, 0, '0'},
                    RomCase{"NoLdwmFile", false, false, false, 0, '0'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootInfoTest, RomEnvelopeMissing) {
  // Here rom_envelope does not exist at all, which is an error and not the empty file of the cases
  // above.
  EXPECT_LT(read_proc_gastrelbifo_rom(), 0);
  proc("rom_envelope", "");
  proc("ldwm_envelope", "");
  EXPECT_EQ(read_proc_gastrelbifo_rom(), 0) << "an empty LDWM file: its read result";
}

// ---- version and hash texts --------------------------------------------------

TEST_F(BootInfoTest, BootLoaderVersion) {
  // The version starts at the first S. After a closing parenthesis a comma or a space ends it,
  // while "Sab,cd e" has no parenthesis and is kept whole. The last two rows show that 255
  // characters are read: S and 254 letters remain of 300, and after 254 leading letters only the S
  // is still seen.
  struct {
    std::string text, version;
  } rows[] = {
      {"Sx(1)y,z", "Sx(1)y"},
      {"Sab", "Sab"},
      {"abc", ""},
      {"S1.2(3)r4, built Tue", "S1.2(3)r4"},
      {"boot S2(7) done", "S2(7)"},
      {"xS(1", "S(1"},
      {"Sab,cd e", "Sab,cd e"},
      {testsupport::cat("S", std::string(299, 'a')), testsupport::cat("S", std::string(254, 'a'))},
      {std::string(254, 'a') + "Sb", "S"},
  };
  for (auto& r : rows) {
    proc("bootver", r.text);
    // With no zero left in the buffer, the comparison below passes only if the reader ends the
    // text itself.
    std::memset(rom_image_ver, 'Z', sizeof rom_image_ver);
    EXPECT_EQ(read_proc_gastrelbifo_rom_ver(), static_cast<int>(r.version.size())) << r.text;
    EXPECT_EQ(std::string(rom_image_ver), r.version) << r.text;
  }
  fs::remove(kProc + "bootver");
  EXPECT_LT(read_proc_gastrelbifo_rom_ver(), 0);
}

TEST_F(BootInfoTest, MicroloaderVersionAndHashes) {
  // Only the mlver reader is expected to drop the newline. The mlhash row with 32 characters loses
  // it to the limit of 32, while "abc\n" and "HA-7\n" keep theirs. An mlver text that starts with
  // a control character counts as empty.
  struct {
    const char* file;
    int (*reader)();
    char* buffer;
    std::string text, kept;
  } rows[] = {
      {"mlver", read_proc_gastrelbifo_ml_ver, ml_image_ver, "1.2\n", "1.2"},
      {"mlver", read_proc_gastrelbifo_ml_ver, ml_image_ver, "\x01" "1.2", ""},
      {"mlver", read_proc_gastrelbifo_ml_ver, ml_image_ver, "", ""},
      {"mlver", read_proc_gastrelbifo_ml_ver, ml_image_ver, std::string(40, 'v'), std::string(32, 'v')},
      {"mlhash", read_proc_gastrelbifo_ml_hash, ml_hash, std::string(32, 'h') + "\n", std::string(32, 'h')},
      {"mlhash", read_proc_gastrelbifo_ml_hash, ml_hash, "abc\n", "abc\n"},
      {"hw_anc_ver", read_proc_gastrelbifo_hw_anc, hw_anchor_ver, "HA-7\n", "HA-7\n"},
      {"hw_anc_ver", read_proc_gastrelbifo_hw_anc, hw_anchor_ver, "", ""},
      {"hw_anc_ver", read_proc_gastrelbifo_hw_anc, hw_anchor_ver, std::string(40, 'w'), std::string(32, 'w')},
  };
  for (auto& r : rows) {
    proc(r.file, r.text);
    // 33 bytes are the 32 characters that can be kept and the terminator.
    std::memset(r.buffer, 'Z', 33);
    EXPECT_EQ(r.reader(), static_cast<int>(r.kept.size())) << r.file << ": " << r.text;
    EXPECT_EQ(std::string(r.buffer), r.kept) << r.file;
    // Removing the file gives the missing case for this reader and lets the next row start without
    // it.
    fs::remove(kProc + r.file);
    EXPECT_LT(r.reader(), 0) << r.file << " missing";
  }
}

// ---- boot information per entity ----------------------------------------

struct Files {
  // The defaults describe a complete set of files, so a table row names just what differs from it.
  bool pkg = true, rom = true, bootver = true, mlver = true, mlhash = true, hw_anc = true;
  std::optional<std::string> pkg_text = std::nullopt;  // instead of the envelope's tokens
  std::string mlhash_text = std::string(32, 'm');
};

// Writes or removes all six files on every call, so that nothing from the previous row can answer
// for a file this row leaves out.
void boot_files(const Files& f, const Bytes& pkg, const Bytes& rom) {
  auto write_or_remove = [](const std::string& name, bool present, const std::string& text) {
    if (present)
      put(kProc + name, text);
    else
      fs::remove(kProc + name);
  };
  // An empty pkg_text is still a given text and makes an empty file; only nullopt falls back to
  // the tokens of pkg.
  write_or_remove("pkg_envelope", f.pkg, f.pkg_text.value_or(hex_tokens(pkg)));
  write_or_remove("rom_envelope", f.rom, hex_tokens(rom));
  write_or_remove("bootver", f.bootver, "S7.1(2)r3, built");
  write_or_remove("mlver", f.mlver, "ML-1.4\n");
  write_or_remove("mlhash", f.mlhash, f.mlhash_text);
  write_or_remove("hw_anc_ver", f.hw_anc, "HWA-9");
}

TEST_F(BootInfoTest, EntityTable) {
  const Bytes pkg = envelope_bytes('P'), rom = envelope_bytes('R');
  // With none set the call must return nullptr, and the fields after it are not looked at.
  struct Row {
    const char* name;
    Files files;
    int entity;
    bool none;
    int verifier;
    const void* envelope;
    uint32_t length;
    const char* version;  // expected text, or nullptr for none
  };
  // Entity 0 reports the package envelope and entity 4 the ROM envelope. If that file is missing,
  // both turn to the built-in 388 bytes with verifier 9, but an empty package file stays in use
  // with length 0. Entity 4 names verifier 5 with the mlver text and goes back to verifier 4 and
  // bootver without it. Entities 5 and 7 report the 32-byte ml_hash; they need mlver and a filled
  // mlhash, while a missing hw_anc_ver costs only the version text.
  const Row rows[] = {
      {"system image", {}, 0, false, 4, pkg_image_env, static_cast<uint32_t>(pkg.size()), "S7.1(2)r3"},
      {"system image without bootver", Files{.bootver = false}, 0, false, 4, pkg_image_env,
       static_cast<uint32_t>(pkg.size()), "Bootloader Version Description"},
      {"system image, built-in envelope", Files{.pkg = false}, 0, false, 9, base_image_env, 388,
       "Bootloader Version Description"},
      {"system image, empty envelope", Files{.pkg_text = ""}, 0, false, 4, pkg_image_env, 0, "S7.1(2)r3"},
      {"boot loader", {}, 4, false, 5, rom_image_env, static_cast<uint32_t>(rom.size()), "ML-1.4"},
      {"boot loader without mlver", Files{.mlver = false}, 4, false, 4, rom_image_env,
       static_cast<uint32_t>(rom.size()), "S7.1(2)r3"},
      {"boot loader, built-in envelope", Files{.rom = false}, 4, false, 9, base_image_env, 388,
       "Bootloader Version Description"},
      {"microloader", {}, 5, false, 5, ml_hash, 32, "HWA-9"},
      {"verifier", {}, 7, false, 5, ml_hash, 32, "HWA-9"},
      {"verifier without hw_anc_ver", Files{.hw_anc = false}, 7, false, 5, ml_hash, 32, nullptr},
      {"verifier without mlver", Files{.mlver = false}, 7, true, 0, nullptr, 0, nullptr},
      {"verifier with an empty mlhash", Files{.mlhash_text = ""}, 5, true, 0, nullptr, 0, nullptr},
      {"verifier without mlhash", Files{.mlhash = false}, 7, true, 0, nullptr, 0, nullptr},
      {"entity 1", {}, 1, true, 0, nullptr, 0, nullptr},
      {"entity 6", {}, 6, true, 0, nullptr, 0, nullptr},
      {"entity -1", {}, -1, true, 0, nullptr, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    boot_files(r.files, pkg, rom);
    const code_sign_info* info = platform_get_code_sign_info(r.entity);
    if (r.none) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    // The answers share one global structure that the next call fills again, so each row is
    // checked before the next begins.
    ASSERT_EQ(info, &cs_info_ptr);
    EXPECT_EQ(info->verifier_entity, r.verifier);
    // Comparing addresses shows which global buffer was chosen; the bytes are compared once, after
    // the loop.
    EXPECT_EQ(static_cast<const void*>(info->envelope), r.envelope);
    EXPECT_EQ(info->envelope_length, r.length);
    if (r.version)
      EXPECT_STREQ(info->verifier_version, r.version);
    else
      EXPECT_EQ(info->verifier_version, nullptr);
  }
  // The loop ends with a row of its own choosing, so the full set is put back for the checks that
  // follow.
  boot_files({}, pkg, rom);
  EXPECT_EQ(platform_get_code_sign_info_from_module(0, 1, 2), nullptr);
  const code_sign_info* info = platform_get_code_sign_info(0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(to_hex(Bytes(info->envelope, info->envelope + info->envelope_length)), to_hex(pkg));
  EXPECT_EQ(std::string(bootloader_info), "Bootloader Version Description");
  EXPECT_EQ(std::string(microloader_info), "Microloader Version Description");
}

// The builder's boot information files, read back.
TEST_F(BootInfoTest, BuilderBootFiles) {
  // The builder signs with the test keys, so there is nothing to read back without them.
  SKIP_WITHOUT_TEST_KEYS();
  const std::string out = "/tmp/bootinfo";
  const std::string m = vouchkit_make("bootinfo", out, {"separator= ", "upper=true"});
  for (auto& e : fs::directory_iterator(out + "/gastrelbifo"))
    fs::copy_file(e.path(), kProc + e.path().filename().string());
  // The count must be positive before the buffer is compared, or the bytes could be those of an
  // earlier test.
  ASSERT_GT(read_proc_gastrelbifo_pkg(), 0);
  const std::string pkg = manifest_field(m, "pkg_envelope");
  // The manifest holds hexadecimal text with two digits a byte, hence half its size.
  EXPECT_EQ(to_hex(Bytes(pkg_image_env, pkg_image_env + pkg.size() / 2)), pkg);
  const code_sign_info* rom = platform_get_code_sign_info(4);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(to_hex(Bytes(rom->envelope, rom->envelope + rom->envelope_length)),
            manifest_field(m, "rom_envelope"));
  code_sign_envelope e;
  // Reading back the right bytes is not enough: the envelope must also parse and verify, which is
  // result 0. The parsed envelope is then handed to its cleanup function.
  EXPECT_EQ(cs_parse_and_verify_signature_envelope(rom->envelope, rom->envelope_length, &e), 0);
  cs_cleanup_signature_envelope(&e);
}

// ---- version summary --------------------------------------------------------

struct Versions {
  std::string verifier, bootloader, package;
};

// Fills the buffers with a marker before the call, so a field that still says "untouched" was not
// written. The static buffers are copied into strings on return, so an earlier result survives a
// later call.
Versions image_version(bool with_package = true) {
  static char v[256], b[256], p[256];
  std::strcpy(v, "untouched");
  std::strcpy(b, "untouched");
  std::strcpy(p, "untouched");
  code_sign_get_image_version(v, b, with_package ? p : nullptr);
  return {v, b, p};
}

TEST_F(BootInfoTest, ImageVersion) {
  const Bytes pkg = envelope_bytes('P'), rom = envelope_bytes('R');
  boot_files({}, pkg, rom);
  // The package version comes from the Build line of this file, not from the envelope.
  put(kPkgInfo, "Name : base\nBuild: 17.3.1\n");
  struct {
    std::string board;
    // Anchor boards are recognised by how their name begins: TOLVERANDEX counts as TOLVERANDE, but
    // TOLVERAND is one letter short and gets the microloader's version.
    std::string verifier;
  } boards[] = {
      {"TESSARA-2\n", "ML-1.4"},     // entity 4's verifier
      {"TOLVERANDE", "HWA-9"},       // entity 7's: the hardware anchor
      {"TOLVERANDEX", "HWA-9"},
      {"TOLVERAND", "ML-1.4"},
      {"MIRT-44", "HWA-9"},
      {"SKEPLIN", "HWA-9"},
      {"TINDLE 3", "HWA-9"},
  };
  for (auto& row : boards) {
    board(row.board);
    const Versions v = image_version();
    EXPECT_EQ(v.verifier, row.verifier) << row.board;
    EXPECT_EQ(v.bootloader, "S7.1(2)r3");
    EXPECT_EQ(v.package, "17.3.1");
  }
  // With the name file gone the query has no board to match, so the ordinary verifier is used.
  fs::remove(kBoardDir + "/board_subtype");
  EXPECT_EQ(image_version().verifier, "ML-1.4") << "no board name: not an anchor board";

  // Without a package buffer entity 0 is not visited.
  const Versions no_package = image_version(false);
  // The boot loader version is taken from entity 0, so leaving that entity out leaves this buffer
  // alone too.
  EXPECT_EQ(no_package.bootloader, "untouched");
  EXPECT_EQ(no_package.verifier, "ML-1.4");

  // The built-in envelope: its version text's last word; no .pkginfo.
  boot_files(Files{.pkg = false}, pkg, rom);
  fs::remove(kPkgInfo);
  const Versions built_in = image_version();
  EXPECT_EQ(built_in.bootloader, "Description");
  EXPECT_EQ(built_in.package, "untouched");

  // Envelopes under 32 bytes are passed over.
  boot_files(Files{.pkg_text = "01 02 03", .mlhash_text = "short"}, pkg, Bytes(31, 1));
  board("MIRT");
  const Versions skipped = image_version();
  EXPECT_EQ(skipped.verifier, "untouched");
  EXPECT_EQ(skipped.bootloader, "untouched");
}

// The longest boot loader version fills the 256-byte buffers.
TEST_F(BootInfoTest, LongestVersionText) {
  const Bytes pkg = envelope_bytes('P');
  boot_files({}, pkg, pkg);
  // An empty mlver sends entity 4 to the bootver text, so the longest version reaches the verifier
  // buffer as well as the boot loader buffer. S and 254 letters make 255 characters, and the
  // terminator is the 256th byte.
  proc("mlver", "");
  proc("bootver", testsupport::cat("S", std::string(299, 'b')));
  board("TESSARA");
  const Versions v = image_version();
  EXPECT_EQ(v.verifier, testsupport::cat("S", std::string(254, 'b')));
  EXPECT_EQ(v.bootloader, testsupport::cat("S", std::string(254, 'b')));
}

// ---- secure boot hashes -------------------------------------------------

TEST_F(BootInfoTest, SecureBootHashes) {
  // bl_length is the boot loader length expected after the call; -1 means that it must not have
  // been written.
  struct Row {
    std::string ml, bl, pkg;  // "-": no file
    bool with_package;
    int rc, bl_length;
    std::string out;
  };
  const std::string h32(32, 'a'), h64(64, 'c');
  // The boot loader hash may have 32 to 64 characters: a newline after 32 is not counted, and 70
  // are cut to 64. The microloader hash needs at least 32 and the package hash 64. A package
  // failure still leaves a boot loader length of 32, so that hash is read before the package's,
  // and a missing package file does no harm when no package buffer is passed.
  const Row rows[] = {
      {h32, h32, h64, true, 1, 32, ""},
      {h32, h32 + "\n", h64, true, 1, 32, ""},
      {h32, std::string(40, 'b'), h64, true, 1, 40, ""},
      {h32, std::string(70, 'b'), h64, true, 1, 64, ""},
      {h32, h32, "-", false, 1, 32, ""},
      {std::string(31, 'a'), h32, h64, true, 0, -1, "ERROR:secureboot hash is less than 32 bytes\n"},
      {"-", h32, h64, true, 0, -1, "ERROR: secureboot hash file doesn't exists\n"},
      {h32, std::string(31, 'b'), h64, true, 0, -1, "ERROR:bootloader hash is not correct\n"},
      {h32, "-", h64, true, 0, -1, "ERROR:bootloaderhash file doesn't exists\n"},
      {h32, h32, std::string(63, 'c'), true, 0, 32, "ERROR:OS image hash is not correct\n"},
      {h32, h32, "-", true, 0, 32, "ERROR:pkghash file doesn't exists\n"},
  };
  for (const Row& r : rows) {
    // Each row sets all three files, removing those marked "-", because the row before may have
    // left them.
    for (auto [name, text] : {std::pair{"mlhash", r.ml}, {"bootloaderhash", r.bl}, {"pkghash", r.pkg}}) {
      if (text == "-")
        fs::remove(kProc + name);
      else
        proc(name, text);
    }
    unsigned char ml[64] = {}, bl[64] = {}, pk[64] = {};
    // No real length is -1, so the value shows which lengths the call left alone.
    int ml_len = -1, bl_len = -1, pk_len = -1;
    int rc = -1;
    // The error texts go to standard output, so the call runs inside the capture and hands its
    // result out through rc.
    const std::string out = captured([&] {
      rc = code_sign_secureboot_get_hashes(ml, &ml_len, bl, &bl_len, r.with_package ? pk : nullptr,
                                           &pk_len);
    });
    SCOPED_TRACE(r.ml.size());
    SCOPED_TRACE(r.bl);
    EXPECT_EQ(rc, r.rc);
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(bl_len, r.bl_length);
    if (rc == 1) {
      EXPECT_EQ(ml_len, 32);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(ml), 32), h32);
      // Without a package buffer the length must stay unwritten too.
      EXPECT_EQ(pk_len, r.with_package ? 64 : -1);
    }
  }
}

// ---- base package, board subtype, load status ------------------------------

std::string take(char* text) {
  if (!text) return "(none)";
  std::string s(text);
  __quillet_free(text);
  return s;
}

TEST_F(BootInfoTest, BasePackageInfo) {
  // A key must open its line and be followed by a colon, with blanks allowed before it: "Names",
  // "Build 5" and an indented Name do not match. Blanks after the colon are skipped, but those at
  // the end of the value stay, as does a carriage return. The first matching line wins.
  struct {
    std::string file, name, build;
  } rows[] = {
      {"Name :  base\n", "base", "(none)"},
      {"Names: other\nName:base-2\nBuild\t:\t17.3.1\n", "base-2", "17.3.1"},
      {"Name:\n", "", "(none)"},
      {"Name:", "", "(none)"},
      {"Nam: x\nBuilds: 4\nBuild 5\n", "(none)", "(none)"},
      {"Build: 1\nBuild: 2\n", "(none)", "1"},
      {" Name: indented\n", "(none)", "(none)"},
      {"Name: two words \n", "two words ", "(none)"},
      {"Name: a\r\n", "a\r", "(none)"},
      {"", "(none)", "(none)"},
  };
  for (auto& r : rows) {
    put(kPkgInfo, r.file);
    EXPECT_EQ(take(cs_get_base_pkg_name()), r.name) << r.file;
    EXPECT_EQ(take(cs_get_base_pkg_version()), r.build) << r.file;
  }
  // A line longer than one read: its second part is read as a line too.
  put(kPkgInfo, std::string(130, 'x') + "Build: 9\n");
  EXPECT_EQ(take(cs_get_base_pkg_version()), "(none)");
  // One read takes 127 characters. After 127 x's the next read begins exactly at "Build", which
  // matches; after 130 it begins with three x's and does not.
  put(kPkgInfo, std::string(127, 'x') + "Build: 9\n");
  EXPECT_EQ(take(cs_get_base_pkg_version()), "9");
  fs::remove(kPkgInfo);
  EXPECT_EQ(take(cs_get_base_pkg_name()), "(none)");
  put(kPkgInfo, "Name: n\n");
  // The name is in the file this time, so it is the failed allocation alone that turns the result
  // into null.
  quillet_fail_nth(1);
  EXPECT_EQ(take(cs_get_base_pkg_name()), "(none)") << "no memory for the copy";
}

// Files in /tmp count only when no other user can have put them there.
TEST_F(BootInfoTest, FilesInTmpMustBeOwnedAndClosed) {
  const Bytes ldwm = pattern(48, 3);
  // An empty rom_envelope together with board 80 leads the ROM reader to the planted file in /tmp.
  proc("rom_envelope", "");
  board_code = 80;
  // make creates one kind of object at a path, and read tells whether the readers may accept it.
  // The lambdas capture nothing, so they convert to plain function pointers.
  struct Plant {
    const char* name;
    void (*make)(const std::string& path, const std::string& text);
    bool read;
  } plants[] = {
      {"root 0644", [](const std::string& p, const std::string& t) { put(p, t, 0644); }, true},
      {"root 0600", [](const std::string& p, const std::string& t) { put(p, t, 0600); }, true},
      {"mode 0666", [](const std::string& p, const std::string& t) { put(p, t, 0666); }, false},
      {"mode 0664", [](const std::string& p, const std::string& t) { put(p, t, 0664); }, false},
      {"uid 65534",
       [](const std::string& p, const std::string& t) {
         // The mode is an accepted one, so a refusal can come only from the owner set next.
         put(p, t, 0644);
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
       },
       false},
      {"symlink to a root file",
       [](const std::string& p, const std::string& t) {
         // The target would be accepted under its own name, so the refusal is due to the link.
         put(p + ".real", t, 0644);
         ASSERT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       false},
      {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       false},
      {"directory", [](const std::string& p, const std::string&) { fs::create_directory(p); },
       false},
  };
  for (auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    // Clears both paths and the link targets first. remove_all is needed because one row leaves
    // directories, and mkfifo and symlink fail on a name that exists.
    for (const std::string& p : {kTmpLdwm, kTmpLdwm + ".real", kPkgInfo, kPkgInfo + ".real"})
      fs::remove_all(p);
    plant.make(kTmpLdwm, hex_tokens(ldwm));
    plant.make(kPkgInfo, "Name: planted\n");
    // A refused file gives 0, the same as when no LDWM file is there at all, and not an error.
    EXPECT_EQ(read_proc_gastrelbifo_rom(), plant.read ? 48 : 0);
    EXPECT_EQ(take(cs_get_base_pkg_name()), plant.read ? "planted" : "(none)");
    // The planted text has no Build line, so this is "(none)" even when the file is accepted.
    EXPECT_EQ(take(cs_get_base_pkg_version()), "(none)");
  }
}

TEST_F(BootInfoTest, BoardSubtypeName) {
  char name[32];
  std::memset(name, 'Z', sizeof name);
  // Without the name file the call fails, but it still empties the text, so no Z is left for a
  // caller to read.
  EXPECT_EQ(platform_get_board_subtype_str(name, sizeof name), -1);
  EXPECT_EQ(name[0], '\0');
  board("TESSARA-2\n");
  EXPECT_EQ(platform_get_board_subtype_str(name, sizeof name), 0);
  EXPECT_STREQ(name, "TESSARA-2\n") << "exactly as written";
  // The size includes the terminator: 5 leaves room for 4 characters, and 1 for none. Cutting the
  // name is not an error.
  EXPECT_EQ(platform_get_board_subtype_str(name, 5), 0);
  EXPECT_STREQ(name, "TESS");
  EXPECT_EQ(platform_get_board_subtype_str(name, 1), 0);
  EXPECT_STREQ(name, "");
  // With no buffer or no room for a terminator nothing can be written, so the call fails.
  EXPECT_EQ(platform_get_board_subtype_str(nullptr, 32), -1);
  EXPECT_EQ(platform_get_board_subtype_str(name, 0), -1);
}

// Special-key images may not boot until the platform allows them.
TEST(ImageLoadStatus, ZeroUntilSet) {
  // The status lives as long as the process and nothing here resets it, so this check holds only
  // while no earlier test has set a value.
  EXPECT_EQ(platform_get_dev_image_load_status(), 0);
  platform_set_dev_image_load_status(1);
  EXPECT_EQ(platform_get_dev_image_load_status(), 1);
  // The value is handed back as it was set, even a negative one, and is not reduced to 0 or 1.
  platform_set_dev_image_load_status(-3);
  EXPECT_EQ(platform_get_dev_image_load_status(), -3);
}

}  // namespace
