// Key-record signatures and the parse-and-verify wrappers, in a program that
// declares no secondary rollover key: the rollover key is the first record
// of the library's platform storage 1.
#include "envelope_bytes.h"
#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

using KeySignature = KeyRecordCase;

// cs_verify_key_signature of every version 1 record in BYTES.
std::vector<int> verify_all(const unsigned char* bytes, size_t size) {
  // A record adds an entry just when it parses, so comparing the whole vector checks the number of
  // records as well as their signatures: {0, 0} means that two records parsed and both verified.
  std::vector<int> results;
  const unsigned char* cursor = bytes;
  uint32_t offset = 0;
  // The parser moves the cursor and the offset together. A record that fails with a code other
  // than 24 adds nothing and the walk goes on, which relies on the parser having advanced the
  // offset; otherwise the loop would not end.
  while (offset < size) {
    code_sign_key_record r;
    const int rc = code_sign_parse_key_record(&cursor, &r, &offset, int(size));
    if (rc == 0) results.push_back(cs_verify_key_signature(&r));
    code_sign_cleanup_key_record(&r);
    if (rc == 24) break;
  }
  return results;
}

// The built-in storages hold records the rollover key signed, whichever
// set the library carries.
TEST_F(KeySignature, BuiltInRecordsVerify) {
  EXPECT_EQ(verify_all(evantr_primary, sizeof evantr_primary), (std::vector<int>{0, 0}));
  EXPECT_EQ(verify_all(evantr_backup, sizeof evantr_backup), (std::vector<int>{0, 0}));
  EXPECT_EQ(verify_all(cs_primary, sizeof cs_primary), (std::vector<int>{0, 0, 0}));
}

TEST_F(KeySignature, BuilderRecordsVerifyAndChangedBytesDoNot) {
  SKIP_WITHOUT_TEST_KEYS();
  // The signature TLV sits between the key and the product name, so a
  // product name byte lies in span 2.
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production"}, {"key": "soft-special"},
                      {"key": "backup-production", "exponent_length": 4},
                      {"key": "foreign", "key_type": 2, "order": [1, 2, 3, 8, 6, 7]}]})",
      R"({"records": [{"key": "primary-production", "order": [1, 2, 3, 8, 6, 7]}]})",
      R"({"records": [{"key": "primary-production", "signer": "foreign"}]})",
      R"({"records": [{"key": "primary-production", "signature_form": "bare"}]})",
  });
  EXPECT_EQ(verify_all(f[0].bytes.data(), f[0].bytes.size()), (std::vector<int>{0, 0, 0, 0}));

  const Bytes& original = f[1].bytes;
  // sig_at is the start of the signature TLV, which takes 259 bytes: a 3-byte header and 256 bytes
  // of signature. Another 3-byte header follows, so sig_at + 259 + 3 is the first value byte of
  // the field after the signature.
  const auto sig_at = static_cast<size_t>(f[1].records[0].signature_offset);
  ASSERT_EQ(verify_first_record(original), 0);
  struct {
    const char* what;
    // The modulus lies before the signature, so its offset is counted from the start: 7 + 4 + 4 +
    // 3 + 3 + 100 = 121. The product name comes last, so its offset is counted back from the end,
    // past the 4-byte trailer.
    size_t at;
  } changes[] = {
      {"span 1: a modulus byte", 7 + 4 + 4 + 3 + 3 + 100},
      {"span 2: a product name byte", original.size() - 4 - 3},
      {"span 2: the key version", sig_at + 259 + 3},
  };
  for (const auto& c : changes) {
    // A fresh copy for each change keeps the earlier flips out, so a 35 can be put down to one
    // byte.
    Bytes changed = original;
    changed[c.at] ^= 0x01;
    // Still a well-formed record; only its signature no longer matches.
    EXPECT_EQ(verify_first_record(changed), 35) << c.what;
  }
  // A signature made by another key gives the same 35 as a changed byte, so a caller cannot tell
  // the two apart from the result.
  EXPECT_EQ(verify_first_record(f[2].bytes), 35);
  // The bare digest form is accepted as the library's RSA check accepts it.
  EXPECT_EQ(verify_first_record(f[3].bytes), 0);
}

TEST_F(KeySignature, WrongLengthIsRefusedBeforeAnyStorageRead) {
  SKIP_WITHOUT_TEST_KEYS();
  const RecordFile f = record_file("{\"records\": [{\"key\": \"primary-production\", \"signature\": \"" +
                                   hex_bytes(255, 0x5a) + "\"}]}");
  const unsigned char* cursor = f.bytes.data();
  uint32_t offset = 0;
  code_sign_key_record r;
  ASSERT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(f.bytes.size())), 0);
  cs_enable_debug_flag(127, 1);
  // Loading a key storage allocates a buffer, so an unchanged count after the call shows that the
  // length was checked before the rollover key was fetched.
  const size_t allocations = quillet_allocation_count();
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_verify_key_signature(&r), 36); }),
            "\nInvalid key signature length(255), Expecting (256)");
  EXPECT_EQ(quillet_allocation_count(), allocations);
  code_sign_cleanup_key_record(&r);
  EXPECT_EQ(cs_verify_key_signature(nullptr), 1);
}

// Without the platform hook the secondary rollover key is never tried.
TEST_F(KeySignature, SecondaryRolloverKeyIsNotTriedWithoutThePlatformHook) {
  SKIP_WITHOUT_TEST_KEYS();
  const RecordFile f =
      record_file(R"({"records": [{"key": "primary-production", "signer": "secondary-rollover"}]})");
  const unsigned char* cursor = f.bytes.data();
  uint32_t offset = 0;
  code_sign_key_record r;
  ASSERT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(f.bytes.size())), 0);
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] { EXPECT_EQ(cs_verify_key_signature(&r), 35); }), "");
  code_sign_cleanup_key_record(&r);
}

TEST_F(KeySignature, KeyClassTrace) {
  const unsigned char* cursor = evantr_primary;
  uint32_t offset = 0;
  code_sign_key_record r;
  ASSERT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(sizeof evantr_primary)), 0);
  cs_enable_debug_flag(1, 1);  // key
  const std::string out = captured([&] { EXPECT_EQ(cs_verify_key_signature(&r), 0); });
  code_sign_cleanup_key_record(&r);
  // rfind with position 0 tests for a prefix. The 300 is the size of platform storage 1, where the
  // rollover key record is read from.
  EXPECT_EQ(out.rfind("\nrollover key buffer size: 300 \n", 0), 0u) << out;
  EXPECT_NE(out.find("\nRollover Key\n##################################\n"), std::string::npos);
  const size_t hash = out.find("\nHash for the key is");
  ASSERT_NE(hash, std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 34), "\nkey signature verification passed");
}

// ---- the wrappers ---------------------------------------------------------

struct WrapperRow {
  const char* what;
  int version;
  std::string record;
  // The type the caller demands. It is compared with the type in the record, and a mismatch gives
  // 28 but leaves the record filled in: a production key expected as 2 returns 28 while key_type
  // still reads 1.
  int expected_type;
  int result;
  uint8_t key_type;  // what the record holds after the call
};

TEST_F(KeySignature, Wrappers) {
  SKIP_WITHOUT_TEST_KEYS();
  // Each failing row departs from a good record in one respect, so its code points to a single
  // check: 28 for the type, 33 for the algorithm, 34 for the key version and 35 for the signature.
  const WrapperRow rows[] = {
      {"v1 production key", 1, R"({"key": "primary-production"})", 1, 0, 1},
      {"v1 special key", 1, R"({"key": "primary-special"})", 2, 0, 2},
      {"v1 key type not the expected one", 1, R"({"key": "primary-production"})", 2, 28, 1},
      {"v1 algorithm 2", 1, R"({"key": "primary-production", "sig_alg": 2})", 1, 33, 1},
      {"v1 key version a", 1, R"({"key": "primary-production", "key_version": "a"})", 1, 34, 1},
      {"v1 signed by another key", 1, R"({"key": "primary-production", "signer": "foreign"})", 1,
       35, 1},
      {"v1 rollover key", 1, R"({"key": "rollover"})", 3, 0, 3},
      {"v2 production key", 2, R"({"key": "primary-production"})", 1, 0, 1},
      {"v2 key type not the expected one", 2, R"({"key": "primary-production"})", 3, 28, 1},
      {"v2 algorithm 2", 2, R"({"key": "primary-production", "key_alg": 2})", 1, 33, 1},
      {"v2 algorithm 3", 2, R"({"key": "primary-production", "key_alg": 3})", 1, 0, 1},
      {"v2 key version a", 2, R"({"key": "primary-production", "key_version": "a"})", 1, 34, 1},
      // Version 2 signatures are not checked.
      {"v2 signed by another key", 2, R"({"key": "primary-production", "signer": "foreign"})", 1,
       0, 1},
  };
  std::vector<std::string> specs;
  for (const auto& r : rows)
    specs.push_back("{\"version\": " + std::to_string(r.version) + ", \"records\": [" + r.record +
                    "]}");
  const std::vector<RecordFile> files = record_files(specs);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const WrapperRow& row = rows[i];
    const Bytes& b = files[i].bytes;
    const unsigned char* cursor = b.data();
    uint32_t offset = 0;
    const auto type = static_cast<uint8_t>(row.expected_type);
    if (row.version == 1) {
      code_sign_key_record r;
      EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, &r, type, &offset, int(b.size())),
                row.result)
          << row.what;
      EXPECT_EQ(r.key_type, row.key_type) << row.what;
      // The modulus is present even when the wrapper refuses the record, so the caller owes a
      // cleanup after a failure as well as after a success. The zero count that follows shows that
      // nothing else was left allocated.
      EXPECT_NE(r.modulus, nullptr) << row.what;
      code_sign_cleanup_key_record(&r);
      EXPECT_EQ(quillet_outstanding_total(), 0u) << row.what;
    } else {
      code_sign_key_record_v2 r;
      EXPECT_EQ(
          code_sign_parse_and_verify_key_record_v2(&cursor, &r, type, &offset, uint32_t(b.size())),
          row.result)
          << row.what;
      EXPECT_EQ(r.key_type, row.key_type) << row.what;
    }
    // The offset reaches the end of the record for refused records too, so a caller walking a
    // storage can go on with the next one.
    EXPECT_EQ(offset, b.size()) << row.what;
  }
}

TEST_F(KeySignature, RolloverRecordIsNotVerifiedByTheWrapper) {
  SKIP_WITHOUT_TEST_KEYS();
  // A rollover record that carries a signature no key made.
  const RecordFile f = record_file("{\"records\": [{\"key\": \"rollover\", \"signature\": \"" +
                                   hex_bytes(256, 0x5a) + "\"}]}");
  // The signature has the required 256 bytes, so its length gives no ground for refusal. A result
  // of 0 therefore means that the signature was not checked.
  const unsigned char* cursor = f.bytes.data();
  uint32_t offset = 0;
  code_sign_key_record r;
  cs_enable_debug_flag(1 | 4, 1);  // key, errors
  const std::string out = captured([&] {
    EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, &r, 3, &offset, int(f.bytes.size())),
              0);
  });
  code_sign_cleanup_key_record(&r);
  EXPECT_EQ(out.substr(out.size() - 26), "\nSkipping key verification");
  EXPECT_EQ(out.find("Verifying"), std::string::npos) << out;
  // The same record expected as a production key is refused for its type.
  cursor = f.bytes.data();
  // The first call left both the cursor and the offset past the record, so both have to go back
  // together before it is parsed again.
  offset = 0;
  const std::string refused = captured([&] {
    // A record that calls itself type 3 passes unverified just when the caller asked for type 3; a
    // caller that asks for a production key gets 28 for the same bytes.
    EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, &r, 1, &offset, int(f.bytes.size())),
              28);
  });
  EXPECT_NE(refused.find("\ncode_sign_parse_and_verify_key_record: Invalid key type (0x3). "
                         "Expecting (0x1)"),
            std::string::npos)
      << refused;
  code_sign_cleanup_key_record(&r);
}

TEST_F(KeySignature, WrapperMessages) {
  cs_enable_debug_flag(127, 1);
  const unsigned char zeros[8] = {};
  const unsigned char* cursor = zeros;
  uint32_t offset = 0;
  code_sign_key_record r;
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, nullptr, 1, &offset, 8), 1);
            }),
            "\ncode_sign_parse_and_verify_key_record: Key Record argument cannot be null");
  // The end of a storage is not a failure worth a line.
  const std::string end = captured([&] {
    EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, &r, 1, &offset, 8), 24);
  });
  EXPECT_EQ(end.find("Failed to parse"), std::string::npos) << end;
  const unsigned char revoked[11] = {0xAE, 0, 0, 0, 0, 0, 0, 0xBE, 0xEF, 0xCA, 0xFE};
  cursor = revoked;
  offset = 0;
  const std::string out = captured([&] {
    // The parser itself rejects the type here, with the same 28 that the wrapper uses for an
    // unexpected type. The message tells them apart: this one says that parsing failed, the other
    // names the expected type.
    EXPECT_EQ(code_sign_parse_and_verify_key_record(&cursor, &r, 1, &offset, 11), 28);
  });
  // Taking the text from the wrapper's prefix onward leaves out what was printed before it and
  // requires the wrapper's line to be the last. If the prefix is missing, find gives npos and
  // substr throws.
  EXPECT_EQ(out.substr(out.find("\ncode_sign_parse_and_verify_key_record:")),
            "\ncode_sign_parse_and_verify_key_record: Failed to parse the key record "
            "(28)Invalid key type in key record");
  code_sign_key_record_v2 r2;
  EXPECT_EQ(code_sign_parse_and_verify_key_record_v2(nullptr, &r2, 1, &offset, 8), 1);
  EXPECT_EQ(code_sign_parse_and_verify_key_record_v2(&cursor, nullptr, 1, &offset, 8), 1);
}

}  // namespace
