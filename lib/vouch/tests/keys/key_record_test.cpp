// The key-record parsers over storages made by the fixture builder: the walk
// over a storage, records that run past the buffer or their TLV area (with
// the storage ending at a PROT_NONE page), the parsed fields and the dumps.
#include <cstring>

#include "envelope_bytes.h"
#include "guard_pages.h"
#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

class KeyRecordTest : public KeyRecordCase {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TEST_KEYS();
    KeyRecordCase::SetUp();
  }
};

// ---- walking a storage ------------------------------------------------------

struct Step {
  int result;
  // The offset after the call, where the next call starts.
  uint32_t offset;
  bool operator==(const Step&) const = default;
};

// Shows a step as (result, offset) in failure messages; without it GoogleTest would print the raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "(" << s.result << ", " << s.offset << ")";
}

// Calls the parser of VERSION as a key walk does, until the result is 24 or
// the offset reaches the size; each record is cleaned up after its call.
std::vector<Step> walk(const unsigned char* data, size_t size, int version) {
  const unsigned char* cursor = data;
  uint32_t offset = 0;
  std::vector<Step> steps;
  // The cap of 64 keeps a parser that stops advancing from hanging the test; the list then simply
  // differs from the expected one.
  for (int calls = 0; calls < 64; ++calls) {
    int rc;
    if (version == 1) {
      code_sign_key_record r;
      rc = code_sign_parse_key_record(&cursor, &r, &offset, static_cast<int>(size));
      // Runs after failing results too, since a refused record keeps what was parsed. The count of
      // outstanding blocks must then be 0, so a leak shows up at the step that caused it.
      code_sign_cleanup_key_record(&r);
      EXPECT_EQ(quillet_outstanding_total(), 0u);
    } else {
      // There is no release here: the version 2 cleanup reports that there is no memory to clean
      // up.
      code_sign_key_record_v2 r;
      rc = code_sign_parse_key_record_v2(&cursor, &r, &offset, static_cast<uint32_t>(size));
    }
    steps.push_back({rc, offset});
    // Cursor and offset have to move together, because the next call uses both.
    EXPECT_EQ(cursor, data + offset);
    // A storage whose last record ends exactly at its size finishes without a 24; trailing filler
    // costs one more call, which returns 24.
    if (rc == 24 || offset >= size) break;
  }
  return steps;
}

// A place in a storage, named by the records the builder placed.
struct Pos {
  // kAt uses DELTA alone as an absolute offset, kStart adds it to the start of the record, kEnd is
  // the first byte after the record and kSize the end of the storage.
  enum Kind { kAt, kStart, kEnd, kSize } kind;
  int record;
  int delta;
  // Turns the place into an offset once the storage exists. Expected steps are written before the
  // builder runs, so they cannot hold numbers that depend on the size of a record. A record index
  // out of range throws through at() instead of reading past the list.
  uint32_t in(const RecordFile& f) const {
    switch (kind) {
      case kStart: return f.records.at(record).offset + delta;
      case kEnd: return f.records.at(record).offset + f.records.at(record).size;
      case kSize: return static_cast<uint32_t>(f.bytes.size());
      default: return static_cast<uint32_t>(delta);
    }
  }
};
Pos at(int n) { return {Pos::kAt, 0, n}; }
Pos start(int record, int delta) { return {Pos::kStart, record, delta}; }
Pos end(int record) { return {Pos::kEnd, record, 0}; }
Pos size() { return {Pos::kSize, 0, 0}; }

struct WalkRow {
  const char* what;
  int version;
  std::string spec;
  std::vector<std::pair<int, Pos>> steps;
};

// Records whose bytes hold no start tag past their head: a fixed modulus and
// a signature given rather than made.
const std::string kPlainKey = "\"modulus\": \"" + hex_bytes(256, 0x11) + "\", \"signature\": \"" +
                              hex_bytes(256, 0x22) + "\"";

void check_walks(const std::vector<WalkRow>& rows, bool guarded) {
  std::vector<std::string> specs;
  for (const auto& r : rows) specs.push_back(r.spec);
  const std::vector<RecordFile> files = record_files(specs);
  for (size_t i = 0; i < rows.size(); ++i) {
    const RecordFile& f = files[i];
    std::vector<Step> expected;
    for (const auto& [result, pos] : rows[i].steps) expected.push_back({result, pos.in(f)});
    if (guarded) {
      // Offsets are relative to the start of the data, so the same expected steps hold wherever
      // the bytes are placed. The guarded copy is made anew for each row.
      GuardedBytes storage(f.bytes);
      EXPECT_EQ(walk(storage.data(), storage.size(), rows[i].version), expected) << rows[i].what;
    } else {
      EXPECT_EQ(walk(f.bytes.data(), f.bytes.size(), rows[i].version), expected) << rows[i].what;
    }
  }
}

// Results seen here: 0 parsed, 24 end of the storage, 25 and 28 revoked in versions 2 and 1, 26
// bad start magic, 27 bad end magic or TLV layout, 30 duplicate tag, 31 bad pad byte, 32 missing
// signature. When a record that fits in the storage is refused with a result other than 26, the
// offset is at its end. After 26 it moves just 7 bytes in version 1 or 8 in version 2, and the
// next call searches the rest of the refused record, which is why those rows use kPlainKey.
TEST_F(KeyRecordTest, WalkMatrix) {
  // A good record placed after the refused one shows that the walk recovers; its step is {0,
  // end(1)}.
  const std::string second = R"({"key": "primary-special"})";
  check_walks(
      {
          {"v1 two records, filler between and after", 1,
           R"({"records": [{"key": "primary-production"}, {"key": "primary-special"}],
               "filler": ["", "hex:000000", "hex:0000"]})",
           {{0, end(0)}, {0, end(1)}, {24, size()}}},
          {"v2 two records, filler between and after", 2,
           R"({"version": 2, "records": [{"key": "primary-production"}, {"key": "primary-special"}],
               "filler": ["", "hex:000000", "hex:0000"]})",
           {{0, end(0)}, {0, end(1)}, {24, size()}}},
          {"v1 revoked", 1,
           R"({"records": [{"key": "primary-production", "revoked": true}, )" + second + "]}",
           {{28, end(0)}, {0, end(1)}}},
          {"v2 revoked", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "revoked": true}, )" +
               second + "]}",
           {{25, end(0)}, {0, end(1)}}},
          {"v1 bad start magic", 1,
           R"({"records": [{"start_magic": 305419896, )" + kPlainKey + "}, " + second + "]}",
           {{26, start(0, 7)}, {0, end(1)}}},
          // The scan after +8 finds the 0xBE of the end magic, whose record
          // would run past the buffer.
          {"v2 bad start magic", 2,
           R"({"version": 2, "records": [{"start_magic": 305419896, )" + kPlainKey + "}]}",
           {{26, start(0, 8)}, {27, size()}}},
          {"v1 bad end magic", 1,
           R"({"records": [{"key": "primary-production", "end_magic": 16909060}, )" + second + "]}",
           {{27, end(0)}, {0, end(1)}}},
          {"v2 bad end magic", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "end_magic": 16909060}, )" +
               second + "]}",
           {{27, end(0)}, {0, end(1)}}},
          {"v1 duplicate tag", 1,
           R"({"records": [{"key": "primary-production", "duplicate": [6]}, )" + second + "]}",
           {{30, end(0)}, {0, end(1)}}},
          {"v2 duplicate tag", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "payload_duplicate": [22]}, )" +
               second + "]}",
           {{30, end(0)}, {0, end(1)}}},
          {"v1 bad pad byte", 1,
           R"({"records": [{"key": "primary-production", "product_name": "EVANT",
                            "pad": "hex:ebec"}, )" + second + "]}",
           {{31, end(0)}, {0, end(1)}}},
          {"v2 bad pad byte", 2,
           R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190,
                                          "product_name": "EVANT", "pad": "hex:edec"}, )" +
               second + "]}",
           {{31, end(0)}, {0, end(1)}}},
          {"v1 production key without signature", 1,
           R"({"records": [{"key": "primary-production", "omit": [8]}, )" + second + "]}",
           {{32, end(0)}, {0, end(1)}}},
          {"v1 rollover key without signature", 1, R"({"records": [{"key": "rollover"}]})",
           {{0, end(0)}}},
          {"v1 tag 5 before tag 4", 1,
           R"({"records": [{"key": "primary-production", "key_info_order": [5, 4]}, )" + second +
               "]}",
           {{27, end(0)}, {0, end(1)}}},
          {"v2 tag 21 before tag 20", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "key_info_order": [21, 20]}]})",
           {{27, end(0)}}},
          {"v2 0xBE without signature, 0xCE without signature, then a record", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "start_tag": 190},
                                         {"key": "primary-special", "omit": [7]},
                                         {"key": "backup-production"}]})",
           {{0, end(0)}, {32, end(1)}, {0, end(2)}}},
          {"v2 algorithm-2 key with an empty tag 21", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "key_alg": 2}]})",
           {{0, end(0)}}},
      },
      false);
}

TEST_F(KeyRecordTest, NegativeSizeEndsTheWalk) {
  const unsigned char bytes[] = {0x00, 0xAE, 0x00};
  // Starts once on a zero byte and once on the 0xAE start tag. The trace is the same for both,
  // with the tag reported as 0x0, so a start tag under the cursor makes no difference when the
  // size is negative.
  for (const unsigned char* at : {bytes, bytes + 1}) {
    const unsigned char* cursor = at;
    uint32_t offset = 0;
    code_sign_key_record r;
    cs_enable_debug_flag(127, 1);
    EXPECT_EQ(captured([&] { EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, -1), 24); }),
              "\ncode_sign_parse_key_record: START. list offset:(0), tlv tag: 0x0, tlv len: 0"
              "\ncode_sign_parse_key_record: Invalid key sector size\n"
              "\ncode_sign_parse_key_record: key tlv parser reached end of the buffer");
    EXPECT_EQ(cursor, at);
    EXPECT_EQ(offset, 0u);
  }
}

TEST_F(KeyRecordTest, MissingArguments) {
  const unsigned char bytes[] = {0xAE};
  const unsigned char* cursor = bytes;
  const unsigned char* null_cursor = nullptr;
  uint32_t offset = 0;
  code_sign_key_record r;
  code_sign_key_record_v2 r2;
  EXPECT_EQ(code_sign_parse_key_record(nullptr, &r, &offset, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record(&null_cursor, &r, &offset, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record(&cursor, nullptr, &offset, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, nullptr, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record_v2(nullptr, &r2, &offset, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record_v2(&cursor, nullptr, &offset, 1), 1);
  EXPECT_EQ(code_sign_parse_key_record_v2(&cursor, &r2, nullptr, 1), 1);
  cs_enable_debug_flag(127, 1);
  EXPECT_EQ(captured([] { code_sign_cleanup_key_record(nullptr); }),
            "\ncode_sign_cleanup_key_record: key_rec pointer is null, return");
  EXPECT_EQ(captured([] { code_sign_cleanup_key_record_v2(nullptr); }),
            "\ncs cleanup: key_rec pointer is null, return\n");
  EXPECT_EQ(captured([&] { code_sign_cleanup_key_record_v2(&r2); }),
            "No memory to cleanup for Key record version 2...\n");
}

// ---- records that run past the buffer or their area --------------------------

TEST_F(KeyRecordTest, RecordsAndTlvsPastTheBufferOrArea) {
  // A version 1 record takes a 7-byte head, R bytes of TLVs and a 4-byte end magic; in version 2
  // the head is 15 bytes. The unchanged version 1 record has R = 549 and 560 bytes, so R = 550
  // needs 561. Pad 407fff is tag 0x40 with length 32767 and no value. In the rows that end in a
  // stray start tag, fewer bytes are left than a head needs. When the claimed end lies past the
  // storage, the offset goes to the storage's size; a TLV that overruns its area costs just that
  // record.
  check_walks(
      {
          // A record one byte longer than the buffer: its end magic would
          // take the first byte of the PROT_NONE page.
          {"v1 R one byte past the buffer", 1,
           R"({"records": [{"key": "primary-production", "R": 550}]})", {{27, size()}}},
          {"v2 R one byte past the buffer", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "R": 590}]})",
           {{27, size()}}},
          {"v1 R past the buffer", 1, R"({"records": [{"key": "primary-production", "R": 65535}]})",
           {{27, size()}}},
          {"v2 R past the buffer", 2,
           R"({"version": 2, "records": [{"key": "primary-production", "R": 65535}]})",
           {{27, size()}}},
          {"v1 stray start tag in the last 6 bytes", 1,
           R"({"records": [{"key": "rollover"}], "filler": ["", "hex:00ae0000"]})",
           {{0, end(0)}, {27, size()}}},
          {"v2 stray start tag in the last 6 bytes", 2,
           R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190}],
               "filler": ["", "hex:00ce0000000000"]})",
           {{0, end(0)}, {27, size()}}},
          {"v1 stray start tag with a bad magic before a record", 1,
           R"({"records": [{"key": "rollover"}], "filler": ["hex:ae0010112233440000"]})",
           {{26, at(7)}, {0, end(0)}}},
          {"v2 stray start tag with a bad magic before a record", 2,
           R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190}],
               "filler": ["hex:be001011223344556677"]})",
           {{26, at(8)}, {0, end(0)}}},
          {"v1 unknown TLV past the area", 1,
           R"({"records": [{"key": "rollover", "pad": "hex:407fff"}]})", {{27, end(0)}}},
          {"v1 TLV header past the area", 1, R"({"records": [{"key": "rollover", "pad": "hex:40"}]})",
           {{27, end(0)}}},
          {"v2 unknown TLV past the area", 2,
           R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "pad": "hex:307fff"}]})",
           {{27, end(0)}}},
          {"v2 Do Not Use TLV past the area", 2,
           R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "pad": "hex:097fff"}]})",
           {{27, end(0)}}},
          {"v2 258-byte modulus", 2,
           R"({"version": 2, "records": [{"modulus": ")" + hex_bytes(258, 0x11) +
               R"(", "start_tag": 190}]})",
           {{27, end(0)}}},
          {"v2 257-byte modulus", 2,
           R"({"version": 2, "records": [{"modulus": ")" + hex_bytes(257, 0x11) +
               R"(", "start_tag": 190}]})",
           {{0, end(0)}}},
      },
      true);
}

// What the refusals above print on the errors class.
TEST_F(KeyRecordTest, PastTheBufferOrAreaMessages) {
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production", "R": 65535}]})",
      R"({"version": 2, "records": [{"key": "primary-production", "R": 65535}]})",
      R"({"records": [{"key": "rollover", "pad": "hex:407fff"}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "pad": "hex:097fff"}]})",
      R"({"version": 2, "records": [{"modulus": ")" + hex_bytes(258, 0x11) +
          R"(", "start_tag": 190}]})",
  });
  cs_enable_debug_flag(4, 1);  // errors
  auto first_call = [&](size_t i, int version) {
    return captured([&] {
      GuardedBytes storage(f[i].bytes);
      // The walk runs to its end and everything it prints is captured; resize(1) merely shortens a
      // result that is thrown away. Each of these storages is used up by one call, so the text is
      // that of one parse.
      walk(storage.data(), storage.size(), version).resize(1);
    });
  };
  // The end magic is looked for at head plus R: 7 + 65535 = 65542, and 15 + 65535 = 65550 in
  // version 2.
  EXPECT_EQ(first_call(0, 1),
            "\ncode_sign_parse_key_record: Failed to find a valid end magic at offset: 65542");
  EXPECT_EQ(first_call(1, 2), "\nparse Key V2: Failed to find a valid end magic at offset: 65550\n");
  // The rollover record's TLVs end at 296; the stray TLV's header is the
  // area's last 3 bytes (R = 292).
  EXPECT_EQ(first_call(2, 1),
            "\nSkipping unknown tag (0x40) at offset (296) len(32767)"
            "\ncode_sign_parse_key_record: Invalid len (32767) for type (UNKNOWN TYPE)."
            "                                key_rec_len: 292, pub key size: 299  offset: 296"
            "\ncode_sign_parse_key_record:Error (27) during key record parsing, hence break");
  // R is the record's size less the 15-byte head and the 4-byte end magic. The TLV area then ends
  // at R + 15 and the stray 3-byte TLV head starts at R + 12.
  const uint32_t r2 = f[3].records[0].size - 19;
  EXPECT_EQ(first_call(3, 2),
            "\nparse cs v2: Skipping unknown tag (0x9) at offset (" + std::to_string(r2 + 12) +
                ") len(32767)\n"
                "\nparse cs v2: Invalid len (32767) for type (Do Not Use). key_rec_len: " +
                std::to_string(r2) + ", pub key size: " + std::to_string(r2 + 15) +
                "  offset: " + std::to_string(r2 + 12) +
                "\n\nparse cs v2: Error (27) during key record parsing, hence break\n");
  // Tag 20 follows tags 1 to 5 (36 bytes) and the headers of 6, 17, 18, 19.
  EXPECT_EQ(first_call(4, 2),
            "\nparse cs v2: Invalid length (258) for type (Modulus). offset: 65\n"
            "\nparse cs v2: Error (27) during key record parsing, hence break\n");
}

// ---- the parsed fields ------------------------------------------------------

Bytes modulus_of(const std::string& key) {
  // The expected modulus comes from the vouchkit tool rather than from the storage, so the parser
  // is checked against a second source. EXPECT is used because ASSERT needs a function that
  // returns void.
  const auto out = vouchkit({"pubkey", key});
  EXPECT_EQ(out.status, 0) << out.err;
  return from_hex(manifest_field(out.out, "modulus"));
}

TEST_F(KeyRecordTest, Version1Fields) {
  const RecordFile f = record_file(R"({"records": [{"key": "primary-production"}]})");
  const Bytes& b = f.bytes;
  // The signature TLV has a 3-byte head and 256 bytes of value, so its value starts at sig_at + 3
  // and the bytes after it at sig_at + 259.
  const auto sig_at = static_cast<uint32_t>(f.records[0].signature_offset);
  const unsigned char* cursor = b.data();
  uint32_t offset = 0;
  code_sign_key_record r;
  cs_enable_debug_flag(1, 1);  // key class
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(b.size())), 0);
            }),
            "\ncode_sign_parse_key_record: START. list offset:(0), tlv tag: 0xae, tlv len: 549"
            "\ncode_sign_parse_key_record: END. offset (0), bitlist: (0xff)");
  // 7 bytes of head, 549 of TLVs and 4 of end magic.
  EXPECT_EQ(offset, 560u);
  EXPECT_EQ(r.key_type, 1);
  EXPECT_EQ(r.sign_algo, 1);
  EXPECT_EQ(r.key_info_length, 265);
  // ASSERT, because the next check reads 257 bytes from the modulus: the value and the zero byte
  // that follows it in the buffer.
  ASSERT_EQ(r.modulus_length, 256);
  EXPECT_EQ(Bytes(r.modulus, r.modulus + 257), modulus_of("primary-production") + Bytes{0});
  EXPECT_EQ(r.public_exponent, 65537u);
  EXPECT_EQ(r.exponent_length, 3);
  EXPECT_EQ(r.key_version, 'A');
  EXPECT_STREQ(r.product_name, "EVANTR");
  ASSERT_EQ(r.signature_length, 256);
  EXPECT_EQ(Bytes(r.signature, r.signature + 257),
            Bytes(b.begin() + sig_at + 3, b.begin() + sig_at + 259) + Bytes{0});
  // Tag n sets bit n - 1, so tags 1 to 8 give 0xFF.
  EXPECT_EQ(r.tag_bitlist, 0xFFu);
  // The spans point into the caller's storage and cover the record without its signature TLV: the
  // first runs up to the TLV, the second from its end through the end magic. The storage has to
  // outlive their use.
  EXPECT_EQ(r.record_start, b.data());
  EXPECT_EQ(r.span1_length, sig_at);
  EXPECT_EQ(r.span2_start, b.data() + sig_at + 259);
  EXPECT_EQ(r.span2_length, 560 - (sig_at + 259));
  code_sign_cleanup_key_record(&r);
  EXPECT_EQ(r.modulus, nullptr);
  EXPECT_EQ(r.product_name, nullptr);
  EXPECT_EQ(r.signature, nullptr);
  // The first cleanup left null pointers, so a second one must find nothing to release again.
  code_sign_cleanup_key_record(&r);
}

TEST_F(KeyRecordTest, Version2Fields) {
  // Five letters over the 75 that the record keeps, so the parser cuts the name and reports it but
  // still returns 0.
  const std::string name(80, 'n');
  const RecordFile f = record_file(
      R"({"version": 2, "records": [{"key": "primary-production", "key_id": 72623859790382856,
          "usage": "hex:0102", "env_version": "hex:0003", "start_time": "hex:0102030405060708",
          "end_time": "hex:1112131415161718", "key_format": 2, "product_name": ")" +
      name + "\"}]}");
  const Bytes& b = f.bytes;
  const auto sig_at = static_cast<uint32_t>(f.records[0].signature_offset);
  const unsigned char* cursor = b.data();
  uint32_t offset = 0;
  code_sign_key_record_v2 r;
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_parse_key_record_v2(&cursor, &r, &offset, uint32_t(b.size())), 0);
            }),
            "\nparse cs v2: Length 80 for prod name exceeds max len 75\n");
  EXPECT_EQ(offset, b.size());
  // These fields stay byte arrays in stored order, whereas key_id becomes a number.
  EXPECT_EQ(Bytes(r.env_version, r.env_version + 2), (Bytes{0, 3}));
  EXPECT_EQ(Bytes(r.key_usage, r.key_usage + 2), (Bytes{1, 2}));
  EXPECT_EQ(Bytes(r.start_timestamp, r.start_timestamp + 8), from_hex("0102030405060708"));
  EXPECT_EQ(Bytes(r.end_timestamp, r.end_timestamp + 8), from_hex("1112131415161718"));
  EXPECT_EQ(r.key_format, 2);
  // Heads and values of the payload's TLVs: two of 4 bytes, the key info with 3 + 265, one more of
  // 4 and the product name with 3 + 80, together 363. The name counts with its 80 stored bytes,
  // not the 75 kept.
  EXPECT_EQ(r.key_payload_length, 4 + 4 + 3 + 265 + 4 + 3 + 80);
  EXPECT_EQ(Bytes(r.signature, r.signature + 257),
            Bytes(b.begin() + sig_at + 3, b.begin() + sig_at + 259) + Bytes{0});
  EXPECT_EQ(r.key_type, 1);
  EXPECT_EQ(r.key_algo, 1);
  EXPECT_EQ(r.key_info_length, 265);
  ASSERT_EQ(r.modulus_length, 256);
  EXPECT_EQ(Bytes(r.modulus, r.modulus + 258), modulus_of("primary-production") + Bytes(2, 0));
  EXPECT_EQ(r.public_exponent, 65537u);
  EXPECT_EQ(r.exponent_length, 3);
  EXPECT_EQ(r.key_version, 'A');
  EXPECT_EQ(std::string(r.product_name), name.substr(0, 75));
  // Bits 0 to 6 stand for tags 1 to 7 and bits 16 to 22 for tags 17 to 23, which lie inside the
  // key payload.
  EXPECT_EQ(r.tag_bitlist, 0x7F007Fu);
  EXPECT_EQ(r.signature_length, 256);
  EXPECT_EQ(r.start_tag, 0xCE);
  EXPECT_EQ(r.key_id, 0x0102030405060708u);
  EXPECT_EQ(r.record_start, b.data());
  EXPECT_EQ(r.span1_length, sig_at);
  EXPECT_EQ(r.span2_start, b.data() + sig_at + 259);
  EXPECT_EQ(r.span2_length, b.size() - (sig_at + 259));
}

TEST_F(KeyRecordTest, Exponents) {
  // The length is the number of stored bytes, leading zeros included, while the value ignores
  // them: 000003 is 3 with length 3, and 65537 can have length 3 or 4.
  struct Row {
    const char* option;
    uint32_t exponent;
    uint16_t length;
  } rows[] = {
      {R"("exponent": "hex:010001")", 65537, 3},
      {R"("exponent_length": 4)", 65537, 4},
      {R"("exponent": "hex:01000001")", 0x01000001, 4},
      {R"("exponent": "hex:000003")", 3, 3},
  };
  std::vector<std::string> specs;
  for (const auto& row : rows)
    for (int version : {1, 2})
      specs.push_back("{\"version\": " + std::to_string(version) +
                      R"(, "records": [{"key": "primary-production", )" + row.option + "}]}");
  const std::vector<RecordFile> files = record_files(specs);
  for (size_t i = 0; i < specs.size(); ++i) {
    // Specs are laid out row by row, version 1 before version 2, so four rows give eight storages.
    // Index 5 is row 2 (5 / 2) in version 2 (5 % 2 = 1); a change to the order above has to be
    // made here too.
    const Row& row = rows[i / 2];
    const unsigned char* cursor = files[i].bytes.data();
    uint32_t offset = 0;
    const auto size = files[i].bytes.size();
    if (i % 2 == 0) {
      code_sign_key_record r;
      EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(size)), 0) << row.option;
      EXPECT_EQ(r.public_exponent, row.exponent) << row.option;
      EXPECT_EQ(r.exponent_length, row.length) << row.option;
      code_sign_cleanup_key_record(&r);
    } else {
      code_sign_key_record_v2 r;
      EXPECT_EQ((code_sign_parse_key_record_v2(&cursor, &r, &offset, uint32_t(size))), 0) << row.option;
      EXPECT_EQ(r.public_exponent, row.exponent) << row.option;
      EXPECT_EQ(r.exponent_length, row.length) << row.option;
    }
  }
}

TEST_F(KeyRecordTest, MissingTagsAreReported) {
  const RecordFile f =
      record_file(R"({"records": [{"key": "primary-production", "omit": [8]}]})");
  auto parse = [&] {
    const unsigned char* cursor = f.bytes.data();
    uint32_t offset = 0;
    code_sign_key_record r;
    EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(f.bytes.size())), 32);
    // The record keeps what it parsed for the caller to release.
    EXPECT_STREQ(r.product_name, "EVANTR");
    // All tags but the signature's tag 8 are there, so bit 7 is clear; for this type of key that
    // is a failure.
    EXPECT_EQ(r.tag_bitlist, 0x7Fu);
    // Needed after result 32 as well, or the kept product name would leak.
    code_sign_cleanup_key_record(&r);
  };
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured(parse),
            "\ncode_sign_parse_key_record: Key Record TLV has some tags missing"
            "\nTag: Signed Hash missing");
  EXPECT_EQ(cs_get_key_bitfield_val(), 0xFFu);
  EXPECT_EQ(cs_get_rev_key_bitfield_val(), 0x7Fu);
  // Clears the errors class first, so that the next call prints just the present tags, which
  // belong to the key class.
  cs_enable_debug_flag(127, 0);
  cs_enable_debug_flag(1, 1);  // key
  // 0x85 has bits 0, 2 and 7 set, which are tags 1, 3 and 8.
  EXPECT_EQ(captured([] { code_sign_display_missing_tags(0x85); }),
            "\nTag: Key Type present\nTag: Key Info Length present\nTag: Signed Hash present");
  // Adds the errors class to the key class that is still on: present and missing tags now come out
  // together in tag order.
  cs_enable_debug_flag(4, 1);
  EXPECT_EQ(captured([] { code_sign_display_missing_tags(0x85); }),
            "\nTag: Key Type present\nTag: Signature Algorithm missing\nTag: Key Info Length present"
            "\nTag: Modulus missing\nTag: Public Exponent missing\nTag: Key Version missing"
            "\nTag: Product Name missing\nTag: Signed Hash present");
}

}  // namespace
