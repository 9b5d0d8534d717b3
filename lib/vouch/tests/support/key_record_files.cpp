/*
 * Builds key storages by running the fixture builder once over a batch of JSON specs, then pairs
 * each output file with the record positions read from its manifest. Batch entry, output name (r0,
 * r1 and so on) and manifest are matched by index alone, so their order must agree. The other
 * helpers make spec text, run a record through parser and verifier, and check the allocator's
 * balance around a case.
 */
#include "key_record_files.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "quillet.h"
#include "testsupport.h"
#include "vouchkit_runner.h"

namespace vouch_test {
namespace {

std::vector<PlacedRecord> placed(const std::string& manifest) {
  const size_t list = manifest.find("\"records\": [");
  std::vector<PlacedRecord> out;
  if (list == std::string::npos) return out;
  // Twelve is the length of the text searched for, so the scan starts just past the opening
  // bracket.
  for (const std::string& r : json_objects(manifest, list + 12, manifest.size())) {
    const std::string sig = manifest_field(r, "signature_offset");
    out.push_back({static_cast<uint32_t>(manifest_number(r, "offset")),
                   static_cast<uint32_t>(manifest_number(r, "size")),
                   sig.empty() ? -1 : std::stoll(sig)});
  }
  return out;
}

}  // namespace

std::vector<RecordFile> record_files(const std::vector<std::string>& specs) {
  const std::string dir = testsupport::make_temp_dir("keyrec");
  std::string list = "[";
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::string rest = specs[i].substr(specs[i].find('{') + 1);
    // A spec of {} leaves only the closing brace, so no comma may follow the "out" field; any
    // other spec needs one before its own fields.
    const bool empty = rest.find_first_not_of(" ") == rest.find('}');
    list += (i ? ", {" : "{") + std::string("\"kind\": \"records\", \"out\": \"r") +
            std::to_string(i) + (empty ? "\"" : "\", ") + rest;
  }
  testsupport::write_file(dir + "/spec.json", list + "]");
  const auto run = vouchkit({"batch", dir + "/spec.json", "--dir", dir});
  EXPECT_EQ(run.status, 0) << "vouchkit batch: " << run.err;
  std::vector<RecordFile> files;
  const std::vector<std::string> manifests = json_objects(run.out, 0, run.out.size());
  for (size_t i = 0; i < specs.size() && run.status == 0; ++i) {
    const std::string data = testsupport::read_file(dir + "/r" + std::to_string(i));
    files.push_back({Bytes(data.begin(), data.end()), placed(manifests.at(i))});
  }
  testsupport::remove_tree(dir);
  // A failed run still gives one entry per spec, each empty, so record_file's at(0) does not throw
  // on top of the recorded failure.
  if (files.size() != specs.size()) files.resize(specs.size());
  return files;
}

std::string hex_bytes(size_t n, unsigned char byte) {
  char two[3];
  std::snprintf(two, sizeof two, "%02x", byte);
  std::string out = "hex:";
  for (size_t i = 0; i < n; ++i) out += two;
  return out;
}

int verify_first_record(const Bytes& bytes) {
  const unsigned char* cursor = bytes.data();
  uint32_t offset = 0;
  code_sign_key_record r;
  int rc = code_sign_parse_key_record(&cursor, &r, &offset, int(bytes.size()));
  if (rc == 0) rc = cs_verify_key_signature(&r);
  // Reached whether or not the parse succeeded; only the verification depends on it.
  code_sign_cleanup_key_record(&r);
  return rc;
}

void KeyRecordCase::SetUp() {
  cs_enable_debug_flag(127, 0);
  ASSERT_EQ(quillet_outstanding_total(), 0u);
}

void KeyRecordCase::TearDown() {
  quillet_fail_nth(0);
  cs_enable_debug_flag(127, 0);
  EXPECT_EQ(quillet_outstanding_total(), 0u);
}

}  // namespace vouch_test
