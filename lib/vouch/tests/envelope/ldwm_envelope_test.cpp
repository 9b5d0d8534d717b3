// The LDWM envelope parser.  Its header-length rule for version 128.1 reads
// the board subtype name from the CPLD platform device, so the cases run
// inside nsrun with a private /sys/bus/platform/devices.
#include <sys/stat.h>
#include <unistd.h>

#include "envelope_bytes.h"
#include "guard_pages.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vouch.h"

namespace {

using namespace vouch_test;

// The parser reads this path itself, so the tests steer its choice of header-length rule by
// rewriting or removing the file.
const std::string kBoardFile = "/sys/bus/platform/devices/cpld/board_subtype";

// Gives each case a known board name, all debug classes off and no tracked memory held, and checks
// at the end that none was left behind.
class LdwmTest : public testing::Test {
 protected:
  void SetUp() override {
    // This has to come first, since the next lines create a directory and write a file under /sys.
    SKIP_UNLESS_NSRUN();
    // The result is ignored on purpose: the directory may be there already from an earlier case.
    mkdir("/sys/bus/platform/devices/cpld", 0755);
    // Any name that does not begin with VELDMARK will do as the default. The file is written again
    // for each case, so one that removed or changed it does not affect the next.
    set_board("TESSARA-2\n");
    cs_enable_debug_flag(127, 0);
    ASSERT_EQ(quillet_outstanding_total(), 0u);
  }
  void TearDown() override {
    // Takes back an allocation failure that a case set but did not reach, so it cannot hit a later
    // test.
    quillet_fail_nth(0);
    cs_enable_debug_flag(127, 0);
    EXPECT_EQ(quillet_outstanding_total(), 0u);
  }
  static void set_board(const std::string& name) { testsupport::write_file(kBoardFile, name); }
};

// Signer identity and tags 7 to 12: 77 bytes, so 3 pad bytes follow.
Bytes ldwm_tlvs(const Bytes& serial = {0x12, 0x34, 0x56}) {
  // The name takes 38 bytes with its header, the default serial number 6 and the CA name 6, which
  // makes an identity of 50. The CA name has a zero byte inside, so it comes out right only if it
  // is copied by length.
  return signer_identity(tlv(4, text("CN=Boot;OU=Loaders;O=Orvane Systems")) + tlv(5, serial) +
                         tlv(6, Bytes{0xCA, 0x00, 0xFE})) +
         byte_tlv(7, 1) + byte_tlv(8, 2) + byte_tlv(9, 3) + byte_tlv(10, 4) + byte_tlv(11, 1) +
         byte_tlv(12, 2);
}

// A LENGTH of 0 stands for the size of B. The cases that end at a guard page call the parser
// directly with their own length.
int parse(const Bytes& b, code_sign_ldwm_envelope& e, uint32_t length = 0) {
  return cs_parse_signature_ldwm_envelope(b.data(),
                                          length ? length : static_cast<uint32_t>(b.size()), &e);
}

// A version 128.1 envelope whose area claims 2390 bytes while AREA follows
// the header, up to a total of TOTAL bytes (zeros after AREA).
Bytes fixed_area(const Bytes& area, size_t total, uint32_t claimed = 2390) {
  // The header claims CLAIMED bytes whatever really follows. With a TOTAL of 400, for example, H
  // says 2390 but only 388 bytes come after the 12 header bytes.
  Bytes b = with_header(area, {128, 1, claimed});
  b.resize(total, 0);
  return b;
}

TEST_F(LdwmTest, Version129FillsTheRecord) {
  code_sign_ldwm_envelope e;
  ASSERT_EQ(parse(envelope(ldwm_tlvs(), {129, 1, {}}), e), 0);
  EXPECT_EQ(e.version[0], 129);
  EXPECT_EQ(e.version[1], 1);
  // The 77 bytes of TLVs and their 3 pad bytes.
  EXPECT_EQ(e.hdr_length, 80u);
  EXPECT_EQ(e.signer_id_len, 50);
  EXPECT_STREQ(e.signer_name, "CN=Boot;OU=Loaders;O=Orvane Systems");
  // The serial number sits in 8 bytes inside the record and is not allocated, so all eight can be
  // compared, unused ones included.
  EXPECT_EQ(Bytes(e.ca_serial_num, e.ca_serial_num + 8), (Bytes{0x12, 0x34, 0x56, 0, 0, 0, 0, 0}));
  EXPECT_EQ(e.ca_name_len, 3);
  EXPECT_EQ(Bytes(e.ca_name, e.ca_name + 4), (Bytes{0xCA, 0x00, 0xFE, 0}));
  // The six one-byte tags 7 to 12 were given different neighbours in value, so a swap of adjacent
  // fields would show up here.
  EXPECT_EQ(e.key_type, 1);
  EXPECT_EQ(e.ldwm_algo, 2);
  EXPECT_EQ(e.ldwm_sig_type, 3);
  EXPECT_EQ(e.w_parm, 4);
  EXPECT_EQ(e.mts_parm, 1);
  EXPECT_EQ(e.apath_parm, 2);
  EXPECT_EQ(e.tag_mask, 0xFFFu);
  // Only the signer name and the CA name are allocated.
  EXPECT_EQ(quillet_outstanding_total(), 2u);
  cs_cleanup_ldwm_signature_envelope(&e);
  EXPECT_EQ(e.signer_name, nullptr);
  EXPECT_EQ(e.ca_name, nullptr);
  cs_cleanup_ldwm_signature_envelope(&e);
  cs_cleanup_ldwm_signature_envelope(nullptr);
}

TEST_F(LdwmTest, HeaderLengthRules) {
  // Padding is included by hand, because most rows need with_header() to state an H of their own
  // or to put extra bytes behind the area.
  const Bytes area = ldwm_tlvs() + pads_after(ldwm_tlvs().size());  // 80 bytes
  // Three rules are covered. Version 129.1 wants H = length - 12. Version 128.1 wants H = length -
  // 18, so 98 bytes go with H = 80 and 97 do not. On a VELDMARK board 128.1 wants H = 2390
  // instead. A missing board file, or only seven letters of that name, leaves the length - 18 rule
  // in force.
  struct Row {
    const char* what;
    const char* board;  // nullptr: no board file
    Bytes bytes;
    int code;
  } rows[] = {
      {"129.1, H = length - 12", "VELDMARK-1", envelope(ldwm_tlvs(), {129, 1, {}}), 0},
      {"129.1, H = length - 11", "VELDMARK-1", with_header(area, {129, 1, 81}), 43},
      {"128.1, other board, 6 bytes after the area", "TESSARA-2",
       with_header(area + Bytes(6), {128, 1, 80}), 0},
      {"128.1, other board, 5 bytes after the area", "TESSARA-2",
       with_header(area + Bytes(5), {128, 1, 80}), 43},
      {"128.1, VELDMARK, H = 2390", "VELDMARK-1", fixed_area(area, 12 + 2390), 0},
      {"128.1, VELDMARK, H = 2391", "VELDMARK-1", fixed_area(area, 12 + 2391, 2391), 43},
      {"128.1, VELDMARK, H = 80", "VELDMARK-1", with_header(area + Bytes(6), {128, 1, 80}), 43},
      {"128.1, board name of 7 of its letters", "VELDMAR", fixed_area(area, 12 + 2390), 43},
      {"128.1, no board file, H = 2390", nullptr, fixed_area(area, 400), 43},
      {"128.1, no board file, H + 6 rule", nullptr, with_header(area + Bytes(6), {128, 1, 80}), 0},
  };
  cs_enable_debug_flag(4, 1);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The board is set before each parse, so no row depends on what the row before it left.
    if (r.board) {
      set_board(r.board);
    } else {
      unlink(kBoardFile.c_str());
    }
    code_sign_ldwm_envelope e;
    const std::string out = captured([&] { EXPECT_EQ(parse(r.bytes, e), r.code); });
    // Code 43 also stands for other bad lengths. The message proves that the header-length rule
    // refused the envelope and not a TLV further on.
    if (r.code == 43) {
      EXPECT_NE(out.find("\nInvalid env hdr length "), std::string::npos) << out;
    }
    cs_cleanup_ldwm_signature_envelope(&e);
  }
}

TEST_F(LdwmTest, ErrorCodes) {
  // Version 129.1 is used throughout, as its header-length rule does not depend on the board.
  const Bytes valid = envelope(ldwm_tlvs(), {129, 1, {}});
  // Some codes differ from those of the other envelope parser: a length of 2 gives 41 here and not
  // 55, and a version length of 3 gives 43 and not 52. The repeated tag 9 also has a wrong length
  // of 2, so its code 40 shows that the repeat is looked for first.
  struct Row {
    const char* what;
    Bytes bytes;
    int code;
    std::string line;
  } rows[] = {
      {"length 2", {1, 0}, 41, "\nVersion TLV does not exist"},
      {"first byte 2", [&] { Bytes b = valid; b[0] = 2; return b; }(), 55,
       "\nInvalid tag found 2, expecting 1"},
      {"version length 3", [&] { Bytes b = valid; b[2] = 3; return b; }(), 43,
       "\nInvalid length 3 for type 1"},
      {"version 1.1", envelope(ldwm_tlvs(), {1, 1, {}}), 39,
       "\nUnsupported version 1.1, only 128.1 and 129.1 supported"},
      {"version 129.2", envelope(ldwm_tlvs(), {129, 2, {}}), 39, ""},
      {"7 bytes", {1, 0, 2, 129, 1, 2, 0}, 41, "\nHDR len TLV does not exist"},
      {"tag 3 second", [&] { Bytes b = valid; b[5] = 3; return b; }(), 56,
       "\nInvalid tag found 3, expecting 2"},
      {"H = 0", with_header({}, {129, 1, {}}), 54, "\nMissing some envelope fields, bitfield = 0x3"},
      {"tag 9 twice", envelope(ldwm_tlvs() + tlv(9, {0, 0}), {129, 1, {}}), 40,
       "\nType 9 already visited"},
      {"tag 13 twice is tracked", envelope(ldwm_tlvs() + tlv(13, {}) + tlv(13, {}), {129, 1, {}}),
       40, "\nType 13 already visited"},
      {"no padding", with_header(ldwm_tlvs(), {129, 1, {}}), 44, "\nIncorrect number of pad bytes"},
  };
  cs_enable_debug_flag(4, 1);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Left uninitialised, as the cleanup after each failure depends on the parser having cleared
    // the record first.
    code_sign_ldwm_envelope e;
    const std::string out = captured([&] { EXPECT_EQ(parse(r.bytes, e), r.code); });
    if (!r.line.empty()) {
      EXPECT_NE(out.find(r.line), std::string::npos) << out;
    }
    cs_cleanup_ldwm_signature_envelope(&e);
  }
  // Tags 7..12 must be one byte long.
  Bytes tlvs = ldwm_tlvs();
  // The last TLV is the bytes 12, 0, 1, 2, so its low length byte is second from the end. The
  // extra byte pushed below makes the 2-byte value complete, and only the rule on the length is
  // broken.
  tlvs[tlvs.size() - 2] = 2;  // tag 12's length field
  tlvs.push_back(0);
  code_sign_ldwm_envelope e;
  const std::string out =
      captured([&] { EXPECT_EQ(parse(envelope(tlvs, {129, 1, {}}), e), 43); });
  EXPECT_NE(out.find("\nInvalid length 2 for type 12"), std::string::npos) << out;
  cs_cleanup_ldwm_signature_envelope(&e);
}

TEST_F(LdwmTest, LongSerialNumberIsCutToSevenBytes) {
  code_sign_ldwm_envelope e;
  // Twelve bytes are offered for a field of 8. Seven are kept and the eighth stays zero, and the
  // parse still succeeds.
  ASSERT_EQ(parse(envelope(ldwm_tlvs(pattern(12, 0x41)), {129, 1, {}}), e), 0);
  EXPECT_EQ(Bytes(e.ca_serial_num, e.ca_serial_num + 8),
            (Bytes{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0}));
  cs_cleanup_ldwm_signature_envelope(&e);
  // A signer identity that stops after a 30-byte serial number: the fields
  // behind the 8-byte one are still as cleared.
  const Bytes stop = signer_identity(tlv(4, text("CN=x")) + tlv(5, pattern(30, 0x41))) +
                     byte_tlv(7, 1);
  // The identity has no tag 6, so the parser stops with 41 before it gets to tag 7. The 30-byte
  // serial number would reach well into the members behind the field if it were copied whole.
  ASSERT_EQ(parse(envelope(stop, {129, 1, {}}), e), 41);
  EXPECT_EQ(e.ca_serial_num[6], 0x47);
  EXPECT_EQ(e.ca_serial_num[7], 0);
  EXPECT_EQ(e.ca_name, nullptr);
  // Tag 7 in the envelope holds 1, so a 0 here shows both that it was not reached and that the
  // serial number did not spill over.
  EXPECT_EQ(e.key_type, 0);
  EXPECT_EQ(e.ca_name_len, 0);
  cs_cleanup_ldwm_signature_envelope(&e);
}

TEST_F(LdwmTest, FixedAreaIsWalkedOnlyInsideTheEnvelope) {
  // On this board H must be 2390 but is not compared with the length passed in, so the walk itself
  // has to stop at the end of the buffer.
  set_board("VELDMARK-1\n");
  const Bytes tlvs = ldwm_tlvs();  // 77 bytes
  // TLVs up to the envelope's last byte (400 bytes, area 388 of 2390).
  const Bytes full = fixed_area(tlvs + tlv(0x30, Bytes(388 - 77 - 3, 0x5A)), 400);
  ASSERT_EQ(full.size(), 400u);
  const GuardedBytes g(full);
  code_sign_ldwm_envelope e;
  cs_enable_debug_flag(4, 1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_parse_signature_ldwm_envelope(g.data(), 400, &e), 41); }),
            "\nTLV does not exist");
  cs_cleanup_ldwm_signature_envelope(&e);
  // A TLV whose value would run past the envelope.
  const GuardedBytes past(fixed_area(tlvs + tlv(0x30, {}, 400), 400));
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_parse_signature_ldwm_envelope(past.data(), 400, &e), 43); }),
            "\nInvalid length 400 for type 48, remaining 308");
  cs_cleanup_ldwm_signature_envelope(&e);
  // Pad bytes that would run past it (399 bytes: 3 pads would be needed).
  const GuardedBytes pads(fixed_area(tlvs + tlv(0x30, Bytes(306, 0)) + Bytes{0xEB}, 399));
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_parse_signature_ldwm_envelope(pads.data(), 399, &e), 44); }),
            "\nIncorrect number of pad bytes");
  cs_cleanup_ldwm_signature_envelope(&e);
  // TLVs that end early, followed by their pad bytes.
  const GuardedBytes early(fixed_area(tlvs + Bytes(3, 0xEB), 400));
  // Once the pad bytes complete a multiple of 4 the walk is over, and the zeros behind them are
  // not read as TLVs.
  EXPECT_EQ(cs_parse_signature_ldwm_envelope(early.data(), 400, &e), 0);
  // The record keeps the H that the header claimed, not the number of bytes present.
  EXPECT_EQ(e.hdr_length, 2390u);
  cs_cleanup_ldwm_signature_envelope(&e);
}

TEST_F(LdwmTest, EveryPrefixEndingAtAGuardPage) {
  set_board("VELDMARK-1\n");
  // The area is 77 + 23 = 100 bytes and needs no padding. Any shorter length breaks the H = length
  // - 12 rule.
  const Bytes b129 = envelope(ldwm_tlvs() + tlv(13, pattern(20)), {129, 1, {}});
  const Bytes b128 = fixed_area(ldwm_tlvs() + Bytes(3, 0xEB), 12 + 2390);
  captured([&] {
    for (const Bytes* b : {&b129, &b128}) {
      for (size_t n = 0; n < b->size(); ++n) {
        // Placed so that the byte after the prefix lies on the guard page and a read past n
        // faults.
        const GuardedBytes g(Bytes(b->begin(), b->begin() + static_cast<long>(n)));
        code_sign_ldwm_envelope e;
        const int rc = cs_parse_signature_ldwm_envelope(g.data(), static_cast<uint32_t>(n), &e);
        // Run whatever the result was, because some prefixes of the 128.1 envelope succeed and
        // others fail with fields already filled.
        cs_cleanup_ldwm_signature_envelope(&e);
        // A prefix of the 128.1 envelope that still holds the TLVs and pads parses.
        if (b == &b129 || n < 12 + 80) {
          EXPECT_NE(rc, 0) << n;
        }
      }
    }
  });
}

TEST_F(LdwmTest, AllocationFailures) {
  const Bytes b = envelope(ldwm_tlvs(), {129, 1, {}});
  // In the order of allocation. The serial number has no entry, since it is stored inside the
  // record.
  const char* lines[] = {"\nFailed to allocate memory for signer name",
                         "\nFailed to allocate memory for CA Name"};
  cs_enable_debug_flag(4, 1);
  for (unsigned nth = 1; nth <= 2; ++nth) {
    code_sign_ldwm_envelope e;
    quillet_fail_nth(nth);
    // The exact match shows that the parser stops at the failed allocation. The cleanup then has
    // to cope with a record that is only partly filled.
    EXPECT_EQ(captured([&] { EXPECT_EQ(parse(b, e), 2); }), lines[nth - 1]);
    cs_cleanup_ldwm_signature_envelope(&e);
    EXPECT_EQ(quillet_outstanding_total(), 0u);
  }
}

TEST_F(LdwmTest, ProgressLinesHaveNoLeadingLineFeed) {
  // Only class 2 is on, so the line about the skipped tag 20 is a progress message in this parser.
  // The other envelope parser prints it with class 4 on.
  cs_enable_debug_flag(2, 1);
  code_sign_ldwm_envelope e;
  const std::string out = captured(
      [&] { EXPECT_EQ(parse(envelope(ldwm_tlvs() + tlv(20, {}), {129, 1, {}}), e), 0); });
  for (const char* line :
       {"Got type 3Signer ID length = 50 ... Successfully parsed type 4, len = 35",
        " ... Successfully parsed type 5, len = 3 ... Successfully parsed type 6, len = 3"
        "Successfully parsed type 3, len = 50Got type 7Successfully parsed type 7, len = 1",
        "Got type 20Skipping unknown TLV, tlv->type 20Successfully parsed type 20, len = 0"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
  // The other envelope parser starts these messages with a line feed. The texts are kept apart
  // here, so sharing one format between the two would break a test.
  EXPECT_EQ(out.find("\nGot type"), std::string::npos);
  EXPECT_EQ(out.find("\nSuccessfully"), std::string::npos);
  cs_cleanup_ldwm_signature_envelope(&e);
}

TEST_F(LdwmTest, NullStart) {
  // Cleared by hand, as the parser is not expected to fill a record when the start is null.
  code_sign_ldwm_envelope e{};
  EXPECT_EQ(cs_parse_signature_ldwm_envelope(nullptr, 10, &e), 3);
  const Bytes b = envelope(ldwm_tlvs(), {129, 1, {}});
  // The envelope is valid here, so the code 3 can only come from the null record.
  EXPECT_EQ(cs_parse_signature_ldwm_envelope(b.data(), static_cast<uint32_t>(b.size()), nullptr), 3);
}

}  // namespace
