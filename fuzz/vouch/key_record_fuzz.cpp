// Key storages from the fuzzer: the input is walked as a storage of version 1
// and of version 2 records, with the parsers and with the parse-and-verify
// wrappers for each key type; every record is dumped and cleaned up, and
// nothing of the tracked allocator may be left behind.  A walk must end:
// every call moves the cursor forward or ends the walk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "quillet.h"
#include "vouch.h"

namespace {

template <class Call>
void walk(const uint8_t* data, size_t size, Call call) {
  const unsigned char* cursor = data;
  uint32_t offset = 0;
  while (offset < size) {
    const uint32_t before = offset;
    const int rc = call(&cursor, &offset);
    if (cursor != data + offset || offset > size) std::abort();
    if (rc == 24) break;
    if (rc == 1 || offset == before) std::abort();
  }
}

void version1(const uint8_t* data, size_t size, int expected_type) {
  walk(data, size, [&](const unsigned char** cursor, uint32_t* offset) {
    code_sign_key_record r;
    const int rc = expected_type
                       ? code_sign_parse_and_verify_key_record(
                             cursor, &r, static_cast<uint8_t>(expected_type), offset, int(size))
                       : code_sign_parse_key_record(cursor, &r, offset, int(size));
    dump_key_record_info(&r);
    code_sign_cleanup_key_record(&r);
    return rc;
  });
}

void version2(const uint8_t* data, size_t size, int expected_type) {
  walk(data, size, [&](const unsigned char** cursor, uint32_t* offset) {
    code_sign_key_record_v2 r;
    const int rc = expected_type ? code_sign_parse_and_verify_key_record_v2(
                                       cursor, &r, static_cast<uint8_t>(expected_type), offset,
                                       uint32_t(size))
                                 : code_sign_parse_key_record_v2(cursor, &r, offset, uint32_t(size));
    dump_key_record_info_v2(&r);
    code_sign_cleanup_key_record_v2(&r);
    return rc;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* discard = [] {
    cs_enable_debug_flag(127, 1);  // every message is formatted and printed
    return std::freopen("/dev/null", "w", stdout);
  }();
  (void)discard;
  for (int expected_type : {0, 1, 2, 3}) {
    version1(data, size, expected_type);
    version2(data, size, expected_type);
  }
  if (quillet_outstanding_total() != 0) std::abort();
  return 0;
}
