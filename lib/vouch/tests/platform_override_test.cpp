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
#include "temp_dir.h"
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

// ---- the key search through the platform's storages -------------------------

// A production package signed with key version "A" by the primary key,
// made once.
struct Package {
  Bytes bytes;
  uint64_t offset = 0, length = 0;
  Bytes digest;
};

const Package& package() {
  static const Package p = [] {
    TempDir dir("override");
    Package made;
    const std::string manifest =
        vouchkit_make("package", dir.path() + "/pkg", {"signer=primary-production"});
    const std::string data = testsupport::read_file(dir.path() + "/pkg");
    made.bytes.assign(data.begin(), data.end());
    made.offset = static_cast<uint64_t>(manifest_number(manifest, "envelope_offset"));
    made.length = static_cast<uint64_t>(manifest_number(manifest, "envelope_length"));
    made.digest = from_hex(manifest_field(manifest, "digest_sha512"));
    return made;
  }();
  return p;
}

// The buffer driver over the package (zero head); its standard output.
std::string verify_package(int expected, unsigned operation = 0x100, int verbose = 0) {
  const Package& p = package();
  Bytes hash(64);
  return captured([&] {
    EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(p.bytes.data(), p.bytes.size(),
                                                                p.offset, p.length, verbose,
                                                                operation, hash.data(), 64),
              expected);
  });
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Storages 0 and 2 hold only keys of version "B": both walks end with 51,
// and the image's older version is explained with the download site.
TEST_F(PlatformOverride, StoragesOfANewerKeyVersion) {
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production", "key_version": "B"}]})",
      R"({"records": [{"key": "backup-production", "key_version": "B"}]})",
  });
  platform.storages[0] = f[0].bytes;
  platform.storages[2] = f[1].bytes;
  cs_enable_debug_flag(4, 1);  // errors
  const std::string out = verify_package(51, 0x100, 1);
  EXPECT_EQ(count(out, "\ncode_sign_verify_signature_internal: No suitable keys found in the key "
                       "storage. 51"),
            2u)
      << out;
  const std::string notice =
      "%Error verifying software: The image is signed with a key version A that is now "
      "obsolete. Obtain the latest signed copy of the image from " VOUCH_DOWNLOAD_SITE ".\n";
  EXPECT_NE(out.find(notice), std::string::npos) << out;
  // Without verbose the notice is not printed; the result is the same.
  cs_enable_debug_flag(4, 0);
  EXPECT_EQ(verify_package(51), "");
}

// The trust anchor's keys go through the version 2 walk.
TEST_F(PlatformOverride, VersionTwoWalkThroughTheTrustAnchor) {
  const std::vector<RecordFile> f = record_files({
      R"({"version": 2, "records": [{"key": "primary-special", "key_type": 2},
                                    {"key": "primary-production"}]})",
      R"({"version": 2, "records": [{"key": "primary-production", "key_alg": 3}]})",
      R"({"version": 2, "records": [{"key": "primary-production", "key_version": "B"}]})",
  });
  platform.trust_anchor = true;

  platform.allowed_keys = &f[0].bytes;
  EXPECT_EQ(verify_package(0), "");
  // Bit 0x200 takes the software storage's version 1 records instead, and
  // the primary key is not among them; the backup storage is empty.
  EXPECT_EQ(verify_package(29, 0x300), "");

  // An empty list of allowed keys: storage 2 is empty under the trust
  // anchor too, so both walks find no key.
  platform.allowed_keys = nullptr;
  cs_enable_debug_flag(4, 1);  // errors
  std::string out = verify_package(29);
  EXPECT_EQ(count(out, "\ncs parse V2: No suitable keys found in the key storage. 29\n"), 2u) << out;

  // Keys of a newer version only: 51, then the backup walk's 29.
  platform.allowed_keys = &f[2].bytes;
  out = verify_package(29);
  EXPECT_EQ(count(out, "\ncs parse V2: No suitable keys found in the key storage. 51\n"), 1u) << out;
  cs_enable_debug_flag(4, 0);

  // The only candidate of the image's kind and version is an LDWM key
  // (algorithm 3): the walk tries nothing and ends with 19.
  const Package& p = package();
  code_sign_envelope envelope{};
  ASSERT_EQ(cs_parse_signature_envelope(p.bytes.data() + p.offset, static_cast<uint32_t>(p.length),
                                        &envelope),
            0);
  unsigned char newest = 'A';
  cs_enable_debug_flag(4, 1);
  out = captured([&] {
    EXPECT_EQ(code_sign_verify_signature_internal_v2(&envelope, p.digest.data(), &newest,
                                                     f[1].bytes.data(),
                                                     static_cast<int>(f[1].bytes.size()), 0x100, 0),
              19);
  });
  EXPECT_NE(out.find("\nKey #: 1 Invalid Key RSA Algorithm. (0x3). Expecting (0x1)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nVerify signature V2: Failed to validate digital signature\n"),
            std::string::npos)
      << out;
  cs_enable_debug_flag(4, 0);
  // A storage with the RSA record verifies.
  EXPECT_EQ(code_sign_verify_signature_internal_v2(&envelope, p.digest.data(), &newest,
                                                   f[0].bytes.data(),
                                                   static_cast<int>(f[0].bytes.size()), 0x100, 0),
            0);
  cs_cleanup_signature_envelope(&envelope);
}

// Detached signatures: the version 2 walk over the trust anchor's keys, and
// bit 0x200 for the software storage's version 1 records.
TEST_F(PlatformOverride, DetachedSignatureThroughTheTrustAnchor) {
  const std::vector<RecordFile> f = record_files({
      R"({"version": 2, "records": [{"key": "primary-production", "product_name": "EVANTR"}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190, "key_id": 256}]})",
  });
  const Bytes digest = package().digest;
  TempDir dir("detached");
  const auto text = [&](const char* signer) {
    const std::string out = dir.path() + "/" + signer;
    vouchkit_make("detached", out, {std::string("signer=") + signer, "digest=" + to_hex(digest)});
    return testsupport::read_file(out);
  };
  const std::string primary = text("primary-production");
  const std::string soft = text("soft-production");
  ASSERT_FALSE(primary.empty());
  platform.trust_anchor = true;
  platform.allowed_keys = &f[0].bytes;
  // The software storage's records are signed by the rollover key, which
  // the trust anchor hands out as its root key.
  platform.root_key = &f[1].bytes;
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 0, "EVANTR", 0), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 0, "OTHER", 0), 29);
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0x200), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0), 29);
}

}  // namespace
