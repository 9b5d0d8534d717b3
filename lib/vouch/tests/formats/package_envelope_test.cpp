// The package header reader: hand-built headers around hand-built
// envelopes, and one package from the fixture builder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "envelope_bytes.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

Bytes be32(uint32_t v) {
  return Bytes{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// A package TLV: 32-bit type and length, the value, zeros up to 4 bytes.
Bytes ptlv(uint32_t type, const Bytes& value, std::optional<uint32_t> length = std::nullopt) {
  // The outer % 4 turns a pad of 4 into 0: 5 bytes get 3 zeros and 8 bytes get none. The pad
  // follows the real size of the value, also when LENGTH puts another number in the length field.
  return be32(type) + be32(length.value_or(static_cast<uint32_t>(value.size()))) + value +
         Bytes((4 - value.size() % 4) % 4, 0);
}

Bytes envelope_with(const Bytes& tlvs) { return with_header(tlvs + pads_after(tlvs.size())); }
// VERSION ends up as key_version in the parsed record, which lets a test tell two envelopes apart.
// The 12 here is a tag inside the envelope and is unrelated to package TLV type 12, which holds
// the envelope.
Bytes good_envelope(unsigned char version = 'A') {
  return envelope_with(standard_signer() + standard_algorithms() + tlv(11, pattern(256, 1)) +
                       byte_tlv(12, version));
}

// A header of 144 bytes, the TLVs, then BODY; the header length is where the
// TLVs end unless HL is given.
Bytes package(const Bytes& tlvs, std::optional<uint32_t> hl = std::nullopt,
              const Bytes& body = pattern(200)) {
  Bytes head(144, 0x11);
  const Bytes len = be32(hl.value_or(static_cast<uint32_t>(144 + tlvs.size())));
  // The header length is a big-endian word at bytes 64 to 67, so a file shorter than 68 bytes
  // cannot hold it.
  std::copy(len.begin(), len.end(), head.begin() + 64);
  return head + tlvs + body;
}

// The start values -7 and 7, with the 0xEE bytes that read() puts in the envelope, are marks:
// untouched() finds them again when a call wrote nothing.
struct Result {
  int rc;
  int32_t offset = -7;
  uint32_t length = 7;
  code_sign_envelope envelope;
  std::string out;
};

class PackageTest : public TrackedTest {
 protected:
  std::string write(const Bytes& data) { return dir_.file("p" + std::to_string(count_++), data); }
  // Reads PATH; the record is released after and its signer name kept.
  static Result read(const std::string& path, int verbose = 0, std::string* signer = nullptr) {
    Result r{};
    std::memset(&r.envelope, 0xEE, sizeof r.envelope);
    r.out = captured([&] {
      r.rc = code_sign_get_image_envelope(path.c_str(), &r.envelope, &r.offset, &r.length, verbose);
    });
    // Results 0 and 54 leave a filled record to release. After other results the pointers may
    // still be 0xEE bytes, so a cleanup there could free garbage. The name is copied first because
    // the cleanup releases it.
    if (r.rc == 0 || r.rc == 54) {
      if (signer) *signer = r.envelope.signer_name ? r.envelope.signer_name : "";
      cs_cleanup_signature_envelope(&r.envelope);
    }
    return r;
  }
  static bool untouched(const Result& r) {
    code_sign_envelope e;
    // memcmp also compares padding bytes, so both records have to be filled with memset rather
    // than set field by field.
    std::memset(&e, 0xEE, sizeof e);
    return std::memcmp(&e, &r.envelope, sizeof e) == 0 && r.offset == -7 && r.length == 7;
  }

  TempDir dir_{"pkg"};
  int count_ = 0;
};

TEST_F(PackageTest, FirstEnvelopeTlvAt144) {
  const Bytes env = good_envelope();
  const Result r = read(write(package(ptlv(12, env) + ptlv(7, pattern(5)))));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.offset, 152);
  EXPECT_EQ(r.length, env.size());
}

TEST_F(PackageTest, OnlyTheFirstEnvelopeIsParsed) {
  const Bytes first = good_envelope('C'), second = good_envelope('D');
  const Bytes tlvs = ptlv(3, pattern(5)) + ptlv(12, first) + ptlv(12, second);
  const std::string path = write(package(tlvs));
  Result r{};
  // Called directly because read() would release the record before its fields can be looked at.
  r.rc = code_sign_get_image_envelope(path.c_str(), &r.envelope, &r.offset, &r.length, 0);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.envelope.key_version, 'C');
  // The type 3 TLV in front takes 8 + 5 + 3 pad bytes = 16, then comes the envelope TLV's own
  // 8-byte head.
  EXPECT_EQ(r.offset, 144 + 16 + 8);
  cs_cleanup_signature_envelope(&r.envelope);
  // The outputs are optional.
  ASSERT_EQ(code_sign_get_image_envelope(path.c_str(), &r.envelope, nullptr, nullptr, 0), 0);
  cs_cleanup_signature_envelope(&r.envelope);
}

struct HeaderCase {
  const char* name;
  Bytes file;
  int verbose;
  int rc;
  std::string out;  // with the errors class on
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

const std::string kInvalid = "Invalid file format.\n";
const std::string kUnsigned = "\nUnsigned package found ... continuining ...\n";

std::vector<HeaderCase> header_cases() {
  const Bytes env = good_envelope();
  const Bytes fields_missing = envelope_with(standard_signer() + standard_algorithms() +
                                             tlv(11, pattern(256, 1)));
  // The header length decides where the walk stops. In HeadCutByTheHeaderEnd the first TLV takes
  // 12 bytes and 7 remain, too few for an 8-byte head, so the result is 4 as if there were no
  // envelope. In LengthOverTheHeaderLength the body is 6000 bytes, so the claimed 5000 lie inside
  // the file and it is the header that refuses them. 131071 is the largest accepted length.
  return {
      {"Unsigned144", package(ptlv(12, env), 144), 1, 4, kUnsigned},
      {"UnsignedQuiet", package(ptlv(12, env), 100), 0, 4, ""},
      {"NoEnvelopeTlv", package(ptlv(1, pattern(9)) + ptlv(5, pattern(3))), 1, 4, kUnsigned},
      {"LengthZero", package(ptlv(12, {})), 0, 1, kInvalid},
      {"LengthZeroOfAnotherType", package(ptlv(5, {}) + ptlv(12, env)), 0, 1, kInvalid},
      {"Length131071", package(ptlv(3, Bytes(131071, 3)) + ptlv(12, env)), 0, 0, ""},
      {"Length131072", package(ptlv(3, Bytes(131072, 3)) + ptlv(12, env)), 0, 1, kInvalid},
      {"LengthOverTheHeaderLength",
       package(ptlv(12, env, 5000), std::nullopt, Bytes(6000, 0)), 0, 1,
       "TLV length 5000 exceeds header\n"},
      {"ValuePastTheHeaderEnd",
       package(ptlv(12, env), static_cast<uint32_t>(144 + 8 + env.size() - 1)), 0, 1,
       "TLV length " + std::to_string(env.size()) + " exceeds header\n"},
      {"HeadCutByTheHeaderEnd", package(ptlv(1, pattern(4)) + ptlv(12, env), 144 + 12 + 7), 1, 4,
       kUnsigned},
      {"HeaderLongerThanTheFile", package(ptlv(12, env), 1 << 20, {}), 0, 13, ""},
      {"HeaderLengthZero", Bytes(145, 0), 0, 4, ""},
      {"FileUnder68Bytes", Bytes(40, 0), 0, 13, ""},
      {"FieldsMissing", package(ptlv(12, fields_missing)), 1, 54,
       "\nsignature verification FAILED... FIX IT!!! \n"},
      {"EnvelopeDoesNotParse", package(ptlv(12, with_header({}, {2, 1, {}}))), 0, 39,
       "\ncode_sign_get_image_envelope: Failed to parse the Signature Envelope."},
  };
}

class HeaderCases : public PackageTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderCases, ResultAndMessage) {
  const HeaderCase& c = GetParam();
  cs_enable_debug_flag(4, 1);
  const Result r = read(write(c.file), c.verbose);
  EXPECT_EQ(r.rc, c.rc);
  // Only the errors class is on, so the parser adds nothing but its own
  // failure lines, which come first.
  EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
  if (c.rc == 0 || c.rc == 54) {
    // The one row with result 0 has a 131071-byte value in front, padded to 131072, plus its
    // 8-byte head. Another row with result 0 would need its own offset here.
    EXPECT_EQ(r.offset, 152 + (c.rc == 0 ? 131072 + 8 : 0));
  } else if (c.rc < 30) {
    // Below 30 the header itself was refused, so nothing may be written; 39 comes from the
    // envelope parser, which may already have written to the record.
    EXPECT_TRUE(untouched(r)) << "record and outputs untouched";
  } else {
    EXPECT_EQ(r.offset, -7) << "no outputs";
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderCases, testing::ValuesIn(header_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageTest, NotARegularFile) {
  cs_enable_debug_flag(4, 1);
  for (std::string path : {dir_.path(), std::string("/dev/null"), dir_.path() + "/missing"}) {
    const Result r = read(path);
    EXPECT_EQ(r.rc, 3) << path;
    EXPECT_EQ(r.out, "\nFailed to stat " + path + " not a regular file\n");
    EXPECT_TRUE(untouched(r));
  }
}

// A header length far past the file: nothing past the mapping is read (a
// walk of small TLVs would reach the end of the file's only page).
TEST_F(PackageTest, HeaderLongerThanTheFileIsRefusedBeforeTheWalk) {
  Bytes tlvs;
  while (144 + tlvs.size() < 4096) tlvs = tlvs + ptlv(1, pattern(4));
  Bytes file = package(tlvs, 1 << 20, {});
  // Each TLV takes 12 bytes, so 330 of them end at 4104 and the resize cuts the file to 4096.
  file.resize(4096);
  EXPECT_EQ(read(write(file)).rc, 13);
  file.resize(145);
  EXPECT_EQ(read(write(file)).rc, 13);
}

TEST_F(PackageTest, BuilderPackage) {
  SKIP_WITHOUT_TEST_KEYS();
  const std::string path = dir_.path() + "/built";
  const std::string m = vouchkit_make("package", path, {"signer=null"});
  std::string signer;
  // The name comes back through SIGNER because the record is already released when read() returns.
  const Result r = read(path, 0, &signer);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.offset, manifest_number(m, "envelope_offset"));
  EXPECT_EQ(static_cast<long long>(r.length), manifest_number(m, "envelope_length"));
  EXPECT_EQ(signer, "CN=vouchkit image signer;OU=Platform Security;O=Orvane Systems");
}

}  // namespace
