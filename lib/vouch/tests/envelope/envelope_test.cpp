// The signature envelope parser, its validation, dump and cleanup, on
// hand-made envelopes.
#include <climits>
#include <cstdio>
#include <cstring>

#include "envelope_bytes.h"
#include "guard_pages.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vouch.h"

namespace {

using namespace vouch_test;

// Every case ends with nothing of the tracked allocator outstanding.
class EnvelopeTest : public TrackedTest {};

// Runs the plain parser over the whole buffer. It checks structure only, so whatever it fills,
// even on failure, has to be released with cs_cleanup_signature_envelope.
int parse(const Bytes& b, code_sign_envelope& e) {
  return cs_parse_signature_envelope(b.data(), static_cast<uint32_t>(b.size()), &e);
}

// Parses and then checks the field values. When a parse or a check fails, the call releases the
// owned fields itself, so a caller cleans up only after a 0 result.
int parse_and_verify(const Bytes& b, code_sign_envelope& e) {
  return cs_parse_and_verify_signature_envelope(b.data(), static_cast<uint32_t>(b.size()), &e);
}

TEST_F(EnvelopeTest, ValidEnvelopeFillsTheRecord) {
  // The area is 332 + 259 + 11 = 602 bytes. Since 602 is 2 mod 4, envelope() appends 2 pad bytes,
  // which gives H = 604 and 616 bytes in all.
  const Bytes tlvs = standard_tlvs() + tlv(13, pattern(256, 7)) +
                     tlv(14, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  const Bytes b = envelope(tlvs);
  code_sign_envelope e;
  const std::string out = captured([&] { EXPECT_EQ(parse(b, e), 0); });
  // The key ID line goes to standard output with every class off.
  EXPECT_EQ(out, "\nEnv KeyId after ntohll: 0x1122334455667788\n");
  EXPECT_EQ(e.version[0], 1);
  EXPECT_EQ(e.version[1], 1);
  // H counts the pad bytes too, but not the 12 bytes taken by the version TLV (5) and the
  // header-length TLV (7).
  EXPECT_EQ(e.hdr_length, b.size() - 12);
  // A TLV header is 3 bytes, one for the tag and two for the length, so the 53-byte signer TLV
  // carries an identity of 50.
  EXPECT_EQ(e.signer_id_len, standard_signer().size() - 3);
  EXPECT_STREQ(e.signer_name, "CN=Build;OU=Releases;O=Orvane");
  EXPECT_EQ(e.ca_serial_num_len, 3);
  // The serial number is binary, with its length kept apart. The fourth byte checked is the zero
  // added behind the 3 copied ones.
  EXPECT_EQ(Bytes(e.ca_serial_num, e.ca_serial_num + 4), (Bytes{0x12, 0x34, 0x56, 0}));
  EXPECT_STREQ(e.ca_name, "Orvane CA");
  EXPECT_EQ(e.digest_algo, 0);
  EXPECT_EQ(e.sign_algo, 1);
  EXPECT_EQ(e.mod_size, 0);
  EXPECT_EQ(e.key_type, 1);
  EXPECT_EQ(e.key_version, 'A');
  EXPECT_EQ(Bytes(e.signature, e.signature + 256), pattern(256, 1));
  EXPECT_EQ(Bytes(e.second_signature, e.second_signature + 256), pattern(256, 7));
  // The eight value bytes are read most significant first, whatever the byte order of the host.
  EXPECT_EQ(e.key_id, 0x1122334455667788u);
  // The offsets are those of the tag bytes from the envelope's start.
  const size_t sig_at = 12 + standard_signer().size() + standard_algorithms().size();
  // With the standard TLVs this is 12 + 53 + 16 = 81.
  EXPECT_EQ(e.signature_tlv_offset, sig_at);
  EXPECT_EQ(b[sig_at], 11);
  EXPECT_EQ(e.second_signature_tlv_offset, 12 + standard_tlvs().size());
  EXPECT_EQ(b[e.second_signature_tlv_offset], 13);
  EXPECT_EQ(e.signature_length, 256);
  // Tag t sets bit t - 1, so tags 1 to 14 give 0x3FFF. The sub-TLVs 4, 5 and 6 inside the signer
  // identity count here as well.
  EXPECT_EQ(e.tag_mask, 0x3FFFu);
  // Something must be held at this point, or the fixture's closing check would pass without the
  // cleanup having freed anything.
  EXPECT_GT(quillet_outstanding_total(), 0u);
  cs_cleanup_signature_envelope(&e);
  // Cleanup resets the pointers as well as freeing them, which is what makes the second call below
  // harmless.
  EXPECT_EQ(e.signer_name, nullptr);
  EXPECT_EQ(e.second_signature, nullptr);
  cs_cleanup_signature_envelope(&e);  // twice is harmless
  cs_cleanup_signature_envelope(nullptr);
}

TEST_F(EnvelopeTest, OwnedFieldsAreExactSizePlusOne) {
  code_sign_envelope e;
  ASSERT_EQ(parse(envelope(standard_tlvs() + tlv(13, pattern(256))), e), 0);
  // name 29, serial 3, CA name 9, two signatures of 256: each plus a zero.
  EXPECT_EQ(quillet_outstanding_total(), 5u);
  cs_cleanup_signature_envelope(&e);
}

// BYTES with byte AT set to VALUE.
Bytes patched(Bytes bytes, size_t at, unsigned char value) {
  // at() throws on an offset outside the envelope, so a wrong offset in the table fails the test
  // instead of writing past the buffer.
  bytes.at(at) = value;
  return bytes;
}

// The standard TLVs with one of the one-byte tags 7..10 or 12 changed or
// left out (VALUE < 0).
Bytes with_byte_field(unsigned char tag, int value) {
  // The TLVs are rebuilt in the order of standard_tlvs(), so a case differs from the valid
  // envelope in the one field alone.
  Bytes tlvs = standard_signer();
  const unsigned char defaults[] = {0, 1, 0, 1};  // tags 7..10
  for (unsigned char t = 7; t <= 10; ++t) {
    // VALUE is an int so that -1 can mean "leave out" beside the byte values 0 to 255. A tag that
    // is not TAG gets its default.
    const int v = t == tag ? value : defaults[t - 7];
    if (v >= 0) tlvs = tlvs + byte_tlv(t, static_cast<unsigned char>(v));
  }
  tlvs = tlvs + tlv(11, pattern(256));
  const int v = tag == 12 ? value : 'A';
  if (v >= 0) tlvs = tlvs + byte_tlv(12, static_cast<unsigned char>(v));
  return tlvs;
}

// Envelope TLVs whose signer identity holds FIELDS.
Bytes signer_with(const Bytes& fields) {
  // Only the contents of tag 3 vary. The rest is complete, so a failure comes from the signer
  // identity and not from a missing tag 11 or 12.
  return signer_identity(fields) + standard_algorithms() + tlv(11, pattern(256)) +
         byte_tlv(12, 'A');
}

// One bad envelope with the code and the message it must give. Checking the message tells apart
// failures that share a code, such as the several causes of 41, 43 and 44.
struct Case {
  const char* what;
  Bytes bytes;
  int code;
  std::string line;  // printed on the errors class ("" for no check)
};

std::vector<Case> parse_failures() {
  // Because the base needs no padding, a case can append a few bytes and know the remainder. An
  // empty TLV, for example, gives 335 bytes and calls for exactly 1 pad byte.
  const Bytes base = standard_tlvs();  // 332 bytes, a multiple of 4
  // These take 7, 4 and 5 bytes, 16 together. With a fourth sub-TLV of 4 bytes the identity claims
  // 20 while the walk ends at 16, hence "length 16, expecting 20".
  const Bytes name = tlv(4, text("CN=x")), serial = tlv(5, Bytes{1}), ca = tlv(6, text("ca"));
  // Offsets for patched(): tag 1 is at 0 with its low length byte at 2, tag 2 is at 5 with its low
  // length byte at 7, and the area starts at 12.
  const Bytes valid = envelope(base);
  // Cases built with envelope() get correct padding and H, while with_header() adds no padding and
  // so serves the pad errors. In "TLV past the area" the value claims 9 bytes, but only its 2
  // bytes and 3 pad bytes are left, so the message says 5. "Tag 0 then tag 32" collides because
  // both use bit 31 of the mask.
  return {
      {"length 2", {1, 0}, 55, "\nVersion TLV does not exist"},
      {"first byte 2", patched(valid, 0, 2), 55, "\nInvalid tag found 2, expecting 1"},
      {"version length 3", patched(valid, 2, 3), 52, "\nInvalid length 3 for type 1"},
      {"version past the end", {1, 0, 2, 1}, 52, "\nInvalid length 2 for type 1"},
      {"version 1.2", envelope(base, {1, 2, {}}), 39, "\nUnsupported version 1.2, only 1.1 supported"},
      {"version 2.1", envelope(base, {2, 1, {}}), 39, "\nUnsupported version 2.1, only 1.1 supported"},
      {"length 7", {1, 0, 2, 1, 1, 2, 0}, 41, "\nHDR len TLV does not exist"},
      {"tag 3 second", patched(valid, 5, 3), 56, "\nInvalid tag found 3, expecting 2"},
      {"tag 2 length 5", patched(valid, 7, 5), 43, "\nInvalid length 5 for type 2"},
      {"tag 2 cut at 11 bytes", Bytes(valid.begin(), valid.begin() + 11), 43,
       "\nInvalid length 4 for type 2"},
      {"H past the end", with_header(base, {1, 1, 333}), 53, "\nInvalid env hdr length 333"},
      {"H = 0", with_header({}), 54, "\nMissing some envelope fields, bitfield = 0x3"},
      {"tag 12 missing", envelope(with_byte_field(12, -1)), 54,
       "\nMissing some envelope fields, bitfield = 0x7ff"},
      {"tag 7 missing", envelope(with_byte_field(7, -1)), 54,
       "\nMissing some envelope fields, bitfield = 0xfbf"},
      {"a tag twice", envelope(base + byte_tlv(7, 0)), 40, "\nType 7 already visited"},
      {"tag 1 in the area", envelope(base + tlv(1, {1, 1})), 40, "\nType 1 already visited"},
      {"tag 0 then tag 32", envelope(base + tlv(0, {}) + tlv(32, {})), 40,
       "\nType 32 already visited"},
      {"TLV header cut by H", with_header(base + Bytes{7, 0}), 41, "\nTLV does not exist"},
      {"signer without CA name", envelope(signer_with(name + serial)), 41,
       "\nMissing signer id fields, mask = 0x1f"},
      {"signer cut in a sub-TLV header", envelope(signer_with(name + serial + Bytes{6, 0})), 41,
       "\nTLV does not exist"},
      {"TLV past the area", envelope(base + tlv(0x30, {1, 2}, 9)), 43,
       "\nInvalid length 9 for type 48, remaining 5"},
      {"tag 7 of 2 bytes", envelope(with_byte_field(7, -1) + tlv(7, {0, 0})), 43,
       "\nInvalid length 2 for type 7"},
      {"tag 12 of 0 bytes", envelope(with_byte_field(12, -1) + tlv(12, {})), 43,
       "\nInvalid length 0 for type 12"},
      {"no padding", with_header(base + tlv(0x30, {})), 44, "\nIncorrect number of pad bytes"},
      {"wrong pad byte", with_header(base + tlv(0x30, {0, 0}) + Bytes{0xEB, 0xEB, 0x00}), 44,
       "\nPad byte mismatch 0"},
      {"0xEB at S = 0 mod 4 and two more", with_header(base + Bytes{0xEB, 0xEB, 0xEB}), 44,
       "\nIncorrect number of pad bytes"},
      {"pad run past a multiple of 4", with_header(base + tlv(0x30, {}) + Bytes(5, 0xEB)), 44,
       "\nIncorrect number of pad bytes"},
      {"tag 11 of 255",
       envelope(standard_signer() + standard_algorithms() + tlv(11, pattern(255)) +
                byte_tlv(12, 'A')),
       46, "\nInvalid length 255 for type 11"},
      {"tag 13 of 512", envelope(base + tlv(13, pattern(512))), 46,
       "\nInvalid length 512 for type 13"},
      {"tag 14 of 7", envelope(base + tlv(14, pattern(7))), 46, "\nInvalid length 7 for type 14"},
      {"sub-TLVs 4, 6, 5", envelope(signer_with(name + ca + serial)), 48,
       "\nExpecting type 5, got 6"},
      {"sub-TLV 5 first", envelope(signer_with(serial + name + ca)), 48,
       "\nExpecting type 4, got 5"},
      {"four sub-TLVs", envelope(signer_with(name + serial + ca + byte_tlv(7, 0))), 49,
       "\nInvalid signer id length 16, expecting 20"},
      {"sub-length past the identity", envelope(signer_with(name + serial + tlv(6, text("ca"), 3))),
       49, "\nInvalid length 3 for type 6"},
  };
}

TEST_F(EnvelopeTest, ErrorMatrix) {
  // Class 4 carries the error messages. Without it the searches for a line below would find
  // nothing.
  cs_enable_debug_flag(4, 1);
  for (const Case& c : parse_failures()) {
    SCOPED_TRACE(c.what);
    // The record is left uninitialised on purpose: the cleanup below works only if the parser
    // clears it before its first failing check.
    code_sign_envelope e;
    const std::string out = captured([&] { EXPECT_EQ(parse(c.bytes, e), c.code); });
    if (!c.line.empty()) {
      // A search and not an exact match, as other text may be printed around the expected line.
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // What the failed parse left is the caller's to release.
    cs_cleanup_signature_envelope(&e);
    // Checked per case, so that a leak is reported with the case's name from SCOPED_TRACE and not
    // just at the end of the test.
    EXPECT_EQ(quillet_outstanding_total(), 0u);
  }
}

TEST_F(EnvelopeTest, MaskIsStoredOnFailure) {
  code_sign_envelope e;
  // An area of length 0 ends the walk at once, so only tags 1 and 2 are marked: bits 0 and 1, or
  // 3. Nothing was allocated, so the record can be reused without a cleanup.
  EXPECT_EQ(parse(with_header({}), e), 54);
  EXPECT_EQ(e.tag_mask, 3u);
  // The second tag 9 is refused after tags 1 to 12 were all taken in. The mask is therefore full,
  // and the owned fields are filled and need the cleanup below.
  EXPECT_EQ(parse(envelope(standard_tlvs() + byte_tlv(9, 0)), e), 40);
  EXPECT_EQ(e.tag_mask, 0xFFFu);
  cs_cleanup_signature_envelope(&e);
}

TEST_F(EnvelopeTest, NullStartLeavesTheRecordAlone) {
  code_sign_envelope e;
  // A known pattern in each byte makes any write visible. It also makes the pointers invalid, so a
  // release of this record would not go unnoticed.
  std::memset(&e, 0x5A, sizeof e);
  cs_enable_debug_flag(4, 1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_parse_signature_envelope(nullptr, 100, &e), 3); }),
            "\nInvalid (null) envelope start");
  // Parse-and-verify must not release what it never filled.
  captured([&] { EXPECT_EQ(cs_parse_and_verify_signature_envelope(nullptr, 100, &e), 3); });
  // The whole record is compared, padding between members included. No cleanup follows, because
  // the pointers still hold the pattern.
  for (size_t i = 0; i < sizeof e; ++i)
    ASSERT_EQ(reinterpret_cast<const unsigned char*>(&e)[i], 0x5A) << i;
  const Bytes b = envelope(standard_tlvs());
  // A null record is refused with the same code as a null start, even though the bytes themselves
  // are valid.
  EXPECT_EQ(cs_parse_signature_envelope(b.data(), static_cast<uint32_t>(b.size()), nullptr), 3);
}

TEST_F(EnvelopeTest, LengthsAboveTwoGibibytesAreNegative) {
  const Bytes b = envelope(standard_tlvs());
  code_sign_envelope e;
  // As a signed 32-bit number this length is below zero, so it fails the first length check with
  // 55, just as a length of 2 does. The real buffer is far shorter and must not be read on the
  // strength of the claim.
  EXPECT_EQ(cs_parse_signature_envelope(b.data(), 0x80000000u, &e), 55);
  EXPECT_EQ(cs_parse_signature_envelope(b.data(), UINT32_MAX, &e), 55);
}

TEST_F(EnvelopeTest, AllocationFailureAtEachOwnedField) {
  const Bytes b = envelope(standard_tlvs() + tlv(13, pattern(256)));
  // The order is that of the allocations, which follows the TLVs: the three signer fields, then
  // tag 11, then tag 13. Entry nth - 1 belongs to the nth allocation.
  const char* lines[] = {
      "\nFailed to allocate memory for signer name", "\nFailed to allocate memory for CA Serial Num",
      "\nFailed to allocate memory for CA Name", "\nFailed to allocate memory for signature",
      "\nFailed to allocate memory for Second signature"};
  cs_enable_debug_flag(4, 1);
  for (unsigned nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE(nth);
    code_sign_envelope e;
    // Makes the nth allocation from here on fail, so each round stops the parser at a different
    // owned field.
    quillet_fail_nth(nth);
    const std::string out = captured([&] { EXPECT_EQ(parse(b, e), 2); });
    // An exact match: the parser stops at the failed allocation and reports nothing else.
    EXPECT_EQ(out, lines[nth - 1]);
    EXPECT_EQ(quillet_outstanding_total(), nth - 1);  // the fields filled before
    cs_cleanup_signature_envelope(&e);
    EXPECT_EQ(quillet_outstanding_total(), 0u);
    // The countdown was used up by the first parse and is set again for the second call.
    quillet_fail_nth(nth);
    // No cleanup follows this call. The zero below shows that parse-and-verify freed the earlier
    // fields itself.
    captured([&] { EXPECT_EQ(parse_and_verify(b, e), 2); });
    EXPECT_EQ(quillet_outstanding_total(), 0u);
  }
}

TEST_F(EnvelopeTest, VerifyRefusesAndReleases) {
  // One field set to a refused value, and the text expected for it. The values sit beside the
  // accepted ones: key types 0 and 4 around 1 to 3, and '@' and '[' around 'A' to 'Z'. The last
  // row has no tag 12 and fails in the parse, before any value is checked.
  struct Row {
    unsigned char tag;
    int value;
    int code;
    std::string line;
  } rows[] = {
      {7, 1, 45, "\nInvalid digest algorithm 1, expecting 0 or 4"},
      {7, 2, 45, ""},
      {8, 2, 45, "\nInvalid signature algorithm 2, expecting 1"},
      {8, 0, 45, ""},
      {9, 1, 45, "\nInvalid modulus size 1, expecting 0"},
      {10, 0, 47, "\nInvalid key type 0"},
      {10, 4, 47, "\nInvalid key type 4"},
      {12, 'a', 50, "\nInvalid env key version 61"},
      {12, '@', 50, ""},
      {12, '[', 50, ""},
      {12, -1, 54, "\nError(54) parsing the envelope(Signature envelope has missing fields)"},
  };
  cs_enable_debug_flag(4, 1);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "tag " << int(r.tag) << " value " << r.value);
    code_sign_envelope e;
    const std::string out =
        captured([&] { EXPECT_EQ(parse_and_verify(envelope(with_byte_field(r.tag, r.value)), e), r.code); });
    // A row with an empty line still has its code checked, along with the closing message below.
    if (!r.line.empty()) {
      EXPECT_NE(out.find(r.line), std::string::npos) << out;
    }
    // Failures of the parse and of the value checks end in this same message, which joins the code
    // with its decoded text.
    EXPECT_NE(out.find("\nError(" + std::to_string(r.code) + ") parsing the envelope(" +
                       code_sign_decode_error_string(static_cast<unsigned>(r.code)) + ")"),
              std::string::npos)
        << out;
    // The structure was valid in most rows, so the owned fields had been allocated and must be
    // gone again by now.
    EXPECT_EQ(quillet_outstanding_total(), 0u);
    // Null pointers let a caller run the cleanup once more after a refusal without freeing
    // anything twice.
    EXPECT_EQ(e.signer_name, nullptr);
    EXPECT_EQ(e.ca_serial_num, nullptr);
    EXPECT_EQ(e.ca_name, nullptr);
    EXPECT_EQ(e.signature, nullptr);
  }
}

TEST_F(EnvelopeTest, VerifyAcceptsWhatTheFormatAllows) {
  // SHA3-384, a 4096-bit modulus, every key type and key versions A and Z.
  const std::pair<unsigned char, int> rows[] = {{7, 0}, {7, 4}, {9, 2}, {10, 1}, {10, 2},
                                                {10, 3}, {12, 'A'}, {12, 'Z'}};
  // The success message belongs to class 2, the progress class, and not to the errors class used
  // above.
  cs_enable_debug_flag(2, 1);
  // Each row changes one field and leaves the others at their defaults. The row for tag 9
  // therefore passes with a signature of 256 bytes still in tag 11.
  for (auto [tag, value] : rows) {
    code_sign_envelope e;
    const std::string out =
        captured([&] { EXPECT_EQ(parse_and_verify(envelope(with_byte_field(tag, value)), e), 0); });
    EXPECT_NE(out.find("\nSuccessfully validated the envelope fields"), std::string::npos);
    // After a 0 result the fields belong to the caller, unlike in the refusals above.
    cs_cleanup_signature_envelope(&e);
  }
}

TEST_F(EnvelopeTest, EveryPrefixEndingAtAGuardPage) {
  // All optional fields are present, so the prefixes cut through each kind of TLV: 604 bytes of
  // area, 616 in all.
  const Bytes b = envelope(standard_tlvs() + tlv(13, pattern(256)) + tlv(14, pattern(8)));
  // Output is captured only to keep it out of the test log. Nothing here looks at the text.
  captured([&] {
    for (size_t n = 0; n < b.size(); ++n) {
      // The copy ends right at the guard page, so reading even one byte past n faults instead of
      // passing unseen.
      const GuardedBytes g(Bytes(b.begin(), b.begin() + static_cast<long>(n)));
      code_sign_envelope e;
      // A prefix cannot succeed: it either lacks part of the first 12 bytes or has fewer bytes
      // behind them than H claims.
      EXPECT_NE(cs_parse_signature_envelope(g.data(), static_cast<uint32_t>(n), &e), 0) << n;
      cs_cleanup_signature_envelope(&e);
      EXPECT_NE(cs_parse_and_verify_signature_envelope(g.data(), static_cast<uint32_t>(n), &e), 0)
          << n;
    }
    // The full envelope in the same setting must pass, which shows that the prefixes fail for
    // their length and not for their contents.
    const GuardedBytes whole(b);
    code_sign_envelope e;
    EXPECT_EQ(cs_parse_and_verify_signature_envelope(whole.data(), static_cast<uint32_t>(b.size()), &e), 0);
    cs_cleanup_signature_envelope(&e);
  });
}

TEST_F(EnvelopeTest, PaddingForEachRemainder) {
  const Bytes base = standard_tlvs();  // ends at S = 0 mod 4
  struct Row {
    Bytes tlvs;
    size_t pads;
  } rows[] = {
      {base, 0},
      {base + tlv(0x30, {0, 0}), 3},  // S = 1 mod 4
      {base + tlv(0x30, {0, 0, 0}), 2},
      {base + tlv(0x30, {}), 1},
  };
  for (const auto& r : rows) {
    // envelope() works out the padding itself. For 332 + 5 = 337 bytes it adds 3, which brings the
    // area to 340.
    const Bytes b = envelope(r.tlvs);
    EXPECT_EQ(b.size() - 12 - r.tlvs.size(), r.pads);
    code_sign_envelope e;
    EXPECT_EQ(parse(b, e), 0) << r.pads;
    cs_cleanup_signature_envelope(&e);
  }
  // A pad byte where a TLV would start at S = 0 mod 4 needs three more.
  code_sign_envelope e;
  // At a multiple of 4 no padding is due, so a pad byte there starts a full group of four. The
  // error table has the same envelope with three, which is refused.
  EXPECT_EQ(parse(with_header(base + Bytes(4, 0xEB)), e), 0);
  cs_cleanup_signature_envelope(&e);
}

TEST_F(EnvelopeTest, SignatureLengthIsThatOfTheLastSignatureTlv) {
  // These 73 bytes hold all required tags but 11, so the two signature TLVs can follow in either
  // order.
  const Bytes head = standard_signer() + standard_algorithms() + byte_tlv(12, 'A');
  code_sign_envelope e;
  ASSERT_EQ(parse(envelope(head + tlv(11, pattern(512)) + tlv(13, pattern(256))), e), 0);
  // Both signature tags write the one length field. Here tag 13 comes last and leaves 256,
  // although the first signature holds 512 bytes.
  EXPECT_EQ(e.signature_length, 256);
  EXPECT_EQ(Bytes(e.signature, e.signature + 512), pattern(512));
  // Needed between the two parses: the parser starts by clearing the record, and the pointers of
  // the first parse would be lost.
  cs_cleanup_signature_envelope(&e);
  ASSERT_EQ(parse(envelope(head + tlv(13, pattern(256)) + tlv(11, pattern(512))), e), 0);
  EXPECT_EQ(e.signature_length, 512);
  cs_cleanup_signature_envelope(&e);
}

TEST_F(EnvelopeTest, UnknownAndUntrackedTagsAreSkipped) {
  // The messages about skipped tags are printed with class 4 on, even though the parse succeeds.
  cs_enable_debug_flag(4, 1);
  code_sign_envelope e;
  const std::string out = captured([&] {
    EXPECT_EQ(parse(envelope(standard_tlvs() + tlv(20, pattern(17)) + tlv(40, {1}) + tlv(40, {2}) +
                             tlv(0xEA, {})),
                    e),
              0);
  });
  // The two tags 40 are both skipped, since a tag above 32 has no bit in the mask and a repeat is
  // not noticed. Tag 234 is 0xEA, one below the pad byte 0xEB, and still counts as a TLV.
  EXPECT_EQ(out,
            "Skipping unknown TLV, tlv->type 20Skipping unknown TLV, tlv->type 40"
            "Skipping unknown TLV, tlv->type 40Skipping unknown TLV, tlv->type 234");
  EXPECT_EQ(e.tag_mask, 0x80FFFu);  // tag 20 is tracked, 40 and 234 are not
  cs_cleanup_signature_envelope(&e);
  // Sub-TLV tags outside the signer identity are marked and skipped.
  // (After the signer identity tag 5 would already be marked: 40.)
  ASSERT_EQ(parse(envelope(tlv(5, {9}) + standard_tlvs() + tlv(0, {})), e), 0);
  // The serial number comes from inside the signer identity. The 1-byte tag 5 placed before it
  // left only its mark.
  EXPECT_EQ(e.ca_serial_num_len, 3);
  // Bits 0 to 11 are tags 1 to 12, and bit 31 is tag 0.
  EXPECT_EQ(e.tag_mask, 0x80000FFFu);
  cs_cleanup_signature_envelope(&e);
}

TEST_F(EnvelopeTest, ProgressLines) {
  cs_enable_debug_flag(2, 1);
  const Bytes b = envelope(standard_tlvs());
  code_sign_envelope e;
  const std::string out = captured([&] { EXPECT_EQ(parse(b, e), 0); });
  char start[128];
  // The first line holds addresses and a length that change from run to run, so the expected text
  // is made from the same values.
  std::snprintf(start, sizeof start, "env start = %p, env len = %d, env = %p",
                static_cast<const void*>(b.data()), static_cast<int>(b.size()),
                static_cast<void*>(&e));
  // rfind with position 0 can only match at the very start, so this is a test for a prefix.
  EXPECT_EQ(out.rfind(start, 0), 0u) << out;
  for (const char* line :
       {"\nSuccessfully parsed type 1, len = 2", "\nSuccessfully parsed type 2, len = 4",
        "\nVersion, length check passed, hdr len = 332", "\nGot type 3\nSigner ID length = 50",
        "\nSuccessfully parsed type 3, len = 50", "\nGot type 11\nSuccessfully parsed type 11, len = 256",
        "\nGot type 12\nSuccessfully parsed type 12, len = 1"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  cs_cleanup_signature_envelope(&e);
}

TEST_F(EnvelopeTest, DumpGolden) {
  // Signatures are printed as 4-byte words, most significant byte first, without leading zeros.
  // The bytes set below make that visible: the second word is 0x0a0b0c0d but prints as a0b0c0d.
  Bytes sig(512, 0), second(256, 0);
  sig[3] = 0x01;  // word 0 = 1
  sig[4] = 0x0A, sig[5] = 0x0B, sig[6] = 0x0C, sig[7] = 0x0D;
  second[0] = 0xFF, second[255] = 0x02;
  // Tag 13 comes before tag 11, so the offsets are 12 + 73 = 85 for the second signature and 85 +
  // 259 = 344 for the first. The area is 858 bytes plus 2 pad bytes, hence hdr_length 860.
  const Bytes tlvs = standard_signer() + standard_algorithms(4, 1, 2, 3) + byte_tlv(12, 'C') +
                     tlv(13, second) + tlv(11, sig) +
                     tlv(14, {0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
  code_sign_envelope e;
  // Swallows the key ID line that the parser prints by itself, so the dump can be compared alone.
  captured([&] { ASSERT_EQ(parse(envelope(tlvs), e), 0); });
  const std::string out = captured([&] { cs_dump_envelope_content(&e); });
  const std::string rule = "\n\t\t\t\t##################\n";
  // In the first signature the words 1 and a0b0c0d are followed by 126 zero words, 128 in all. The
  // second has ff000000, 62 zero words and 2, which makes 64.
  const std::string expected =
      rule + "\t\t\t\tSignature Envelope\n" +
      "\nVersion 1.1"
      "\nhdr_length 860"
      "\nsigner_id_len 50"
      "\nsigner_name CN=Build;OU=Releases;O=Orvane"
      "\nca serial num len 3"
      "\nca_serial_num \x12\x34\x56"
      "\nca_name Orvane CA"
      "\ndigest_algo 4"
      "\nsign_algo 1"
      "\nmod_size 2"
      "\nkey_type 3"
      "\nkey_version 0x43"
      "\nsignature length 512"
      "\nsignature TLV offset 344"
      "\nsignature 1a0b0c0d" +
      std::string(126, '0') + "\n key_id 0xdeadbeef\n" + "\nSecond Signature TLV offset 85" +
      "\nSecond Signature ff000000" + std::string(62, '0') + "2" + rule;
  EXPECT_EQ(out, expected);
  cs_cleanup_signature_envelope(&e);

  // Missing texts and signatures print as Null; no key ID or second signature.
  const code_sign_envelope empty{};
  const std::string none = captured([&] { cs_dump_envelope_content(&empty); });
  for (const char* line : {"\nsigner_name Null", "\nca_serial_num Null", "\nca_name Null",
                           "\nsignature Null"})
    EXPECT_NE(none.find(line), std::string::npos) << line;
  // A key ID of zero is taken as absent, and its line is left out instead of being printed as 0.
  EXPECT_EQ(none.find("key_id"), std::string::npos);
  EXPECT_EQ(none.find("Second"), std::string::npos);
  EXPECT_EQ(captured([] { cs_dump_envelope_content(nullptr); }), "");
}

}  // namespace
