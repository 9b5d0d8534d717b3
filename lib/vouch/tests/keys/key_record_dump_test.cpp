// Goldens of the key-record dumps.
#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

const std::string kRule = "\n##################################\n";
// Built from kRule, which has to stay above it: namespace-scope strings are initialized in the
// order of their definitions in the file.
const std::string kHead = kRule + "       KEY RECORD INFO\n";

std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

class KeyRecordDump : public KeyRecordCase {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TEST_KEYS();
    KeyRecordCase::SetUp();
  }

  // The dump of the first record of each storage (SPECS), parsed with RESULT.
  std::vector<std::string> dumps(const std::vector<std::string>& specs,
                                 const std::vector<int>& results) {
    const std::vector<RecordFile> files = record_files(specs);
    std::vector<std::string> out;
    for (size_t i = 0; i < files.size(); ++i) {
      const unsigned char* cursor = files[i].bytes.data();
      uint32_t offset = 0;
      const auto size = files[i].bytes.size();
      // The version is read off the text of the spec, so version 2 has to be spelled exactly
      // "version": 2, with one space; other spellings are parsed as version 1.
      if (specs[i].find("\"version\": 2") == std::string::npos) {
        code_sign_key_record r;
        EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(size)), results[i]) << i;
        // The dump comes before the cleanup, which releases the modulus, product name and
        // signature and sets their pointers to null. It also runs for a record with a failing
        // result such as 32, since the parser keeps what it has read by then.
        out.push_back(captured([&] { dump_key_record_info(&r); }));
        code_sign_cleanup_key_record(&r);
      } else {
        code_sign_key_record_v2 r;
        EXPECT_EQ((code_sign_parse_key_record_v2(&cursor, &r, &offset, uint32_t(size))), results[i])
            << i;
        out.push_back(captured([&] { dump_key_record_info_v2(&r); }));
      }
    }
    return out;
  }
};

TEST_F(KeyRecordDump, Version1) {
  const auto d = dumps(
      {
          R"({"records": [{"modulus": "hex:0102030405", "signature": "hex:a1b2c3d4e5"}]})",
          R"({"records": [{"key": "rollover", "omit": [7]}]})",
      },
      {0, 32});
  // Values are printed as 32-bit big-endian words in hex without leading zeros: 01 02 03 04 gives
  // 1020304 and 05 with three zero bytes gives 5000000, joined with no gap. Key Info Length 14 is
  // two 3-byte TLV heads plus 5 bytes of modulus and 3 of exponent.
  EXPECT_EQ(d[0], kHead +
                      "Key Type: 0x1\n"
                      "Key Signature Algorithm: 0x1\n"
                      "Key Info Length: 14\n"
                      "Modulus size: 5\n"
                      "Modulus:\n 10203045000000"
                      "Public Exponent size: (3)\n"
                      "Public Exponent: 10001\n"
                      "Product Name : EVANTR\n"
                      "Key Signature Size: 5\n"
                      "Key Signature: \n a1b2c3d4e5000000" +
                      kRule);
  // A rollover key has no signature; this one has no product name either.
  const std::string& rollover = d[1];
  // Omitting tag 7 is what makes the parse return 32; the missing signature alone would be
  // accepted for this key.
  EXPECT_NE(rollover.find("Key Type: 0x3\n"), std::string::npos) << rollover;
  EXPECT_NE(rollover.find("Product Name : Not present\nKey Signature Size: 0\n"
                          "Key Signature: \n Not present" + kRule),
            std::string::npos)
      << rollover;
}

// The owned buffers are the value and one zero byte: the last word of an
// odd length is completed with zeros, not read past the buffer.
TEST_F(KeyRecordDump, PartialLastWords) {
  // 255 bytes are 63 whole words and 3 bytes, and 253 are 63 words and 1 byte, so the last words
  // are 11111100 and 22000000.
  const auto d = dumps({"{\"records\": [{\"modulus\": \"" + hex_bytes(255, 0x11) +
                        "\", \"signature\": \"" + hex_bytes(253, 0x22) + "\"}]}"},
                       {0});
  EXPECT_NE(d[0].find("Modulus:\n " + repeat("11111111", 63) + "11111100Public"), std::string::npos)
      << d[0];
  EXPECT_NE(d[0].find("Key Signature: \n " + repeat("22222222", 63) + "22000000" + kRule),
            std::string::npos)
      << d[0];
}

TEST_F(KeyRecordDump, Version2) {
  const auto d = dumps(
      {
          R"({"version": 2, "records": [{"modulus": "hex:0102030405", "key_id": 72623859790382856,
              "usage": "hex:0003", "product_name": "", "signature": ")" +
              hex_bytes(256, 0xa5) + "\"}]}",
          R"({"version": 2, "records": [{"key": "primary-production", "key_alg": 3,
              "public_value": "hex:0a0b0c0d0e0f", "start_tag": 190, "key_format": 2}]})",
          R"({"version": 2, "records": [{"modulus": "hex:0102030405", "signature": "hex:00)" +
              hex_bytes(255, 0xa5).substr(4) + "\"}]}",
      },
      {0, 0, 0});
  // key_id 72623859790382856 is 0x0102030405060708, printed without its leading zero.
  EXPECT_EQ(d[0], kHead +
                      "Key ID: 0x102030405060708\n"
                      "Key Usage: 0x3\n"
                      "Key Format: 0x1\n"
                      "Key Type: 0x1\n"
                      "Key Algorithm: 0x1\n"
                      "Key Info Length: 14\n"
                      "Modulus size: 5\n"
                      "Modulus:\n 10203045000000"
                      "Public Exponent size: (3)\n"
                      "Public Exponent: 10001\n"
                      "Product Name : Not present\n"
                      "Key Signature Size: 256\n"
                      "Key Signature: \n " +
                      repeat("a5a5a5a5", 64) + kRule);
  // Start tag 190 is 0xBE; such a record parses without a signature, and the dump then ends after
  // the product name. The 6-byte public value prints as the words 0a0b0c0d and 0e0f0000, each
  // without its leading zero.
  EXPECT_EQ(d[1], kHead +
                      "Key ID: 0x1122334455667788\n"
                      "Key Usage: 0x1\n"
                      "Key Format: 0x2\n"
                      "Key Type: 0x1\n"
                      "Key Algorithm: 0x3\n"
                      "Key Info Length: 12\n"
                      "Public key size: 6 \n"
                      "Public Key Value: \n"
                      "a0b0c0de0f0000"
                      "Product Name : EVANTR\n" +
                      kRule);
  // The signature is a zero byte followed by 255 bytes of 0xa5. The size line still says 256, but
  // the value is shown as not present.
  EXPECT_NE(d[2].find("Key Signature Size: 256\nKey Signature: \n Not present \n" + kRule),
            std::string::npos)
      << d[2];
}

// Needs no fixture: no storage is built, so it runs without the test keys too.
TEST(KeyRecordDumpNull, PrintsNothing) {
  EXPECT_EQ(captured([] { dump_key_record_info(nullptr); }), "");
  EXPECT_EQ(captured([] { dump_key_record_info_v2(nullptr); }), "");
}

}  // namespace
