// A program that plays the platform: it defines the secondary-rollover hook,
// serves chosen key storages through its own platform storage hooks (the
// library's hooks serve the others, reached with dlsym(RTLD_NEXT)) and can
// hand out trust-anchor keys through its own trust-anchor hooks.
#include <dlfcn.h>

#include <cstring>
#include <map>

#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

struct Platform {
  int secondary_rollover = 0;            // what the hook returns
  std::map<unsigned, Bytes> storages;    // served here, by storage number
  bool short_read = false;               // reads of served storages lack a byte
  bool trust_anchor = false;             // cs_is_tessel_keys returns 1
  const Bytes* allowed_keys = nullptr;   // the trust anchor's keys, or none
  const Bytes* root_key = nullptr;
};
Platform platform;

template <class F>
F library(F, const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const Bytes* served(int handle) {
  auto it = platform.storages.find(static_cast<unsigned>(handle - 1));
  return it == platform.storages.end() ? nullptr : &it->second;
}

void* tracked_copy(const Bytes* bytes, uint16_t* length) {
  *length = 0;
  if (!bytes) return nullptr;
  void* block = __quillet_malloc(bytes->size(), QUILLET_TAG_BYTES);
  std::memcpy(block, bytes->data(), bytes->size());
  *length = static_cast<uint16_t>(bytes->size());
  return block;
}

}  // namespace

extern "C" int cs_platform_sec_rollover_key_supported(void) { return platform.secondary_rollover; }

extern "C" int platform_open_code_sign_storage(unsigned storage, int mode) noexcept {
  if (platform.storages.count(storage)) return static_cast<int>(storage) + 1;
  return library(&platform_open_code_sign_storage, "platform_open_code_sign_storage")(storage, mode);
}

extern "C" int platform_stat_code_sign_storage(int handle, uint32_t* size) noexcept {
  if (const Bytes* b = served(handle)) {
    *size = static_cast<uint32_t>(b->size());
    return 0;
  }
  return library(&platform_stat_code_sign_storage, "platform_stat_code_sign_storage")(handle, size);
}

extern "C" int platform_read_code_sign_storage(int handle, void* to, unsigned length) noexcept {
  if (const Bytes* b = served(handle)) {
    size_t n = std::min<size_t>(length, b->size()) - (platform.short_read ? 1 : 0);
    std::memcpy(to, b->data(), n);
    return static_cast<int>(n);
  }
  return library(&platform_read_code_sign_storage, "platform_read_code_sign_storage")(handle, to,
                                                                                       length);
}

extern "C" int platform_close_code_sign_storage(int handle) noexcept {
  if (served(handle)) return 0;
  return library(&platform_close_code_sign_storage, "platform_close_code_sign_storage")(handle);
}

extern "C" int cs_is_tessel_keys(void) noexcept {
  if (platform.trust_anchor) return 1;
  return library(&cs_is_tessel_keys, "cs_is_tessel_keys")();
}

extern "C" void* cs_read_tessel_whitelist_keys(uint16_t* length) noexcept {
  return tracked_copy(platform.allowed_keys, length);
}

extern "C" void* cs_read_tessel_rootkey(uint16_t* length) noexcept {
  return tracked_copy(platform.root_key, length);
}

namespace {

class PlatformOverride : public KeyRecordCase {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TEST_KEYS();
    platform = Platform{};
    KeyRecordCase::SetUp();
  }
};

TEST_F(PlatformOverride, SecondaryRolloverKey) {
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production", "signer": "secondary-rollover"}]})",
      R"({"records": [{"key": "secondary-rollover"}]})",
      R"({"records": [{"key": "primary-production"}]})",
  });
  const Bytes& signed_by_secondary = f[0].bytes;
  struct {
    const char* what;
    int hook;
    bool storage_4;
    int result;
  } rows[] = {
      {"hook returns 0", 0, true, 35},
      {"hook returns 1, storage 4 served", 1, true, 0},
      {"hook returns 1, no storage 4 (as in this system)", 1, false, 37},
  };
  for (const auto& r : rows) {
    platform.secondary_rollover = r.hook;
    platform.storages.clear();
    if (r.storage_4) platform.storages[4] = f[1].bytes;
    EXPECT_EQ(verify_first_record(signed_by_secondary), r.result) << r.what;
    // A record the rollover key signed needs no secondary key.
    EXPECT_EQ(verify_first_record(f[2].bytes), 0) << r.what;
  }
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] { verify_first_record(signed_by_secondary); }),
            "\n%Error : Unable to get the handle for the key storage"
            "\nUnable to get platform rollover key record buffer"
            "\nError getting secondary rollover                           key from the platform");
}

TEST_F(PlatformOverride, RolloverStorages) {
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production"}]})",
      R"({"records": [{"key": "rollover"}], "filler": ["hex:0000"]})",
      R"({"records": [{"key": "rollover", "key_type": 2}]})",
      R"({"records": [{"key": "rollover", "key_type": 1}]})",
      R"({"records": [{"key": "rollover", "sig_alg": 2}]})",
      R"({"records": [{"key": "rollover", "revoked": true}, {"key": "rollover"}]})",
  });
  struct {
    const char* what;
    size_t storage;
    int result;
  } rows[] = {
      {"two filler bytes before the record", 1, 0},
      {"first record of key type 2", 2, 37},
      // Key type 1 is accepted as well as 3.
      {"first record of key type 1", 3, 0},
      {"first record of algorithm 2", 4, 37},
      // Only the first record counts.
      {"first record revoked", 5, 37},
  };
  for (const auto& r : rows) {
    platform.storages[1] = f[r.storage].bytes;
    EXPECT_EQ(verify_first_record(f[0].bytes), r.result) << r.what;
  }
  platform.storages[1] = f[2].bytes;
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] { verify_first_record(f[0].bytes); }),
            "\nInvalid key type (0x2). Expecting (0x3)"
            "\nError getting rollover key from the platform");
}

TEST_F(PlatformOverride, ShortReadLeavesNoBuffer) {
  platform.storages[0] = Bytes(1120, 0x5a);
  platform.short_read = true;
  void* buffer = reinterpret_cast<void*>(0x1);
  uint32_t length = 0;
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_get_platform_key_record_buffer(&buffer, &length, 0), 62);
            }),
            "\n%Error :  Bytes read (1119), asked to read (1120)");
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(PlatformOverride, TrustAnchorKeys) {
  const std::vector<RecordFile> f = record_files({
      R"({"version": 2, "records": [{"key": "primary-production", "key_id": 1},
                                    {"key": "primary-special", "key_id": 2}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "key_id": 256}]})",
      R"({"records": [{"key": "primary-production"}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "key_alg": 2}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "key_type": 1}]})",
  });
  platform.trust_anchor = true;
  platform.allowed_keys = &f[0].bytes;
  platform.root_key = &f[1].bytes;
  struct {
    unsigned storage;
    const Bytes* expected;
  } rows[] = {{0, &f[0].bytes}, {1, &f[1].bytes}, {2, nullptr}, {4, nullptr}};
  for (const auto& r : rows) {
    void* buffer = reinterpret_cast<void*>(0x1);
    uint32_t length = 7;
    EXPECT_EQ(code_sign_get_platform_key_record_buffer(&buffer, &length, r.storage), 0) << r.storage;
    if (r.expected) {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(Bytes(static_cast<unsigned char*>(buffer),
                      static_cast<unsigned char*>(buffer) + length),
                *r.expected)
          << r.storage;
      __quillet_free(buffer);
    } else {
      EXPECT_EQ(buffer, nullptr) << r.storage;
      EXPECT_EQ(length, 0u) << r.storage;
    }
  }
  // The software storages take no keys from the trust anchor.
  void* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(code_sign_get_soft_key_record_buffer(&buffer, &length, 0), 0);
  EXPECT_EQ(length, 1736u);
  __quillet_free(buffer);

  // The rollover key is the trust anchor's root key, a version 2 record of
  // type 3 and algorithm 1.
  EXPECT_EQ(verify_first_record(f[2].bytes), 0);
  platform.root_key = &f[3].bytes;
  EXPECT_EQ(verify_first_record(f[2].bytes), 37);
  platform.root_key = &f[4].bytes;
  EXPECT_EQ(verify_first_record(f[2].bytes), 37);
  platform.root_key = nullptr;
  EXPECT_EQ(verify_first_record(f[2].bytes), 37);
}

}  // namespace
