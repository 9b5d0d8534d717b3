// Key storages made by the fixture builder (vouchkit's "records" kind) for
// the key-record tests: the bytes and where each record lies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vectors.h"

namespace vouch_test {

struct PlacedRecord {
  uint32_t offset;
  uint32_t size;
  int64_t signature_offset;  // of the signature TLV's tag byte; -1 without one
};

struct RecordFile {
  Bytes bytes;
  std::vector<PlacedRecord> records;
};

// Makes one storage per SPEC, a JSON object of the "records" kind's options
// ({"version": 2, "records": [{...}], "filler": [...]}), in one run of the
// builder.  Fails the current test when the builder fails.
std::vector<RecordFile> record_files(const std::vector<std::string>& specs);
inline RecordFile record_file(const std::string& spec) { return record_files({spec}).at(0); }

// JSON text of N bytes, each BYTE, for the builder ("hex:...").
std::string hex_bytes(size_t n, unsigned char byte);

// cs_verify_key_signature of the first version 1 record of BYTES, or the
// parser's code when it does not parse.
int verify_first_record(const Bytes& bytes);

// Each case starts with every debug class off and ends with nothing of the
// tracked allocator outstanding (and no allocation failure armed).
class KeyRecordCase : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace vouch_test
