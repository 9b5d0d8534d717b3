// A program that plays the platform: it defines the secondary-rollover hook,
// serves chosen key storages through its own platform storage hooks (the
// library's hooks serve the others, reached with dlsym(RTLD_NEXT)) and can
// hand out trust-anchor keys through its own trust-anchor hooks.
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <set>

#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

// The state that connects the tests to the hooks below: a test fills it in, then calls the
// library, which calls back into the hooks. The two key pointers are borrowed from the test's own
// record files, so they are good only while that test runs. A storage that is in neither the map
// nor the set goes to the library's own hooks.
struct Platform {
  int secondary_rollover = 0;            // what the hook returns
  std::map<unsigned, Bytes> storages;    // served here, by storage number
  std::set<unsigned> unreadable;         // storages that cannot be opened
  bool short_read = false;               // reads of served storages lack a byte
  bool trust_anchor = false;             // cs_is_tessel_keys returns 1
  const Bytes* allowed_keys = nullptr;   // the trust anchor's keys, or none
  const Bytes* root_key = nullptr;
};
// It has to be a global because the hooks have fixed C signatures and no argument through which a
// test could pass its state.
Platform platform;

// The first argument is there only for its type, so the symbol found comes back with the hook's
// own signature. RTLD_NEXT starts the search after the object that makes the call. A search from
// the start would find the hook in this program again, and the call would recurse without end.
template <class F>
F library(F, const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Undoes the numbering of the open hook: handle 1 is storage 0, handle 5 is storage 4. Handle 0
// wraps to the largest unsigned number, which no test uses as a storage, so it counts as not
// served. The map is searched again on every call, so a handle stops being served once its storage
// is removed.
const Bytes* served(int handle) {
  auto it = platform.storages.find(static_cast<unsigned>(handle - 1));
  return it == platform.storages.end() ? nullptr : &it->second;
}

// The block comes from the Quillet allocator because the tests give key record buffers back with
// __quillet_free; memory from new or malloc would not match that. The length is 16 bits wide, so
// the bytes must number no more than 65535.
void* tracked_copy(const Bytes* bytes, uint16_t* length) {
  *length = 0;
  // Having no keys is reported as a null block together with the length 0 set above.
  if (!bytes) return nullptr;
  void* block = __quillet_malloc(bytes->size(), QUILLET_TAG_BYTES);
  std::memcpy(block, bytes->data(), bytes->size());
  *length = static_cast<uint16_t>(bytes->size());
  return block;
}

}  // namespace

extern "C" int cs_platform_sec_rollover_key_supported(void) { return platform.secondary_rollover; }

// The unreadable set is looked at first, so it wins over a storage that is also in the map. A
// served storage gets its number plus one as handle, which keeps storage 0 away from handle 0. The
// mode matters only when the call is passed on.
extern "C" int platform_open_code_sign_storage(unsigned storage, int mode) noexcept {
  if (platform.unreadable.count(storage)) return -1;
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
    // A short read drops one byte from what would have been copied: with 1120 bytes stored and
    // 1120 asked for, 1119 are copied and returned. The size given by the stat hook stays 1120, so
    // a caller can notice the difference.
    size_t n = std::min<size_t>(length, b->size()) - (platform.short_read ? 1 : 0);
    std::memcpy(to, b->data(), n);
    return static_cast<int>(n);
  }
  return library(&platform_read_code_sign_storage, "platform_read_code_sign_storage")(handle, to,
                                                                                       length);
}

extern "C" int platform_close_code_sign_storage(int handle) noexcept {
  // Opening a served storage acquired nothing, so there is nothing to release, and the library
  // must not be given a handle it never issued.
  if (served(handle)) return 0;
  return library(&platform_close_code_sign_storage, "platform_close_code_sign_storage")(handle);
}

// When the flag is off, the library answers for itself instead of getting a fixed 0, so tests
// without a trust anchor keep its normal behaviour.
extern "C" int cs_is_tessel_keys(void) noexcept {
  if (platform.trust_anchor) return 1;
  return library(&cs_is_tessel_keys, "cs_is_tessel_keys")();
}

// Unlike the storage hooks, this one and the root key hook never pass the call on. With no keys
// set they report an empty list, whatever the trust_anchor flag says.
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
    // Clears what the previous test left, including pointers into record files that no longer
    // exist. It comes before the base class's set-up so that any hook called from there already
    // sees the default platform.
    platform = Platform{};
    KeyRecordCase::SetUp();
  }
};

// The first record of f[0] is signed by the secondary rollover key, so its check depends on both
// the hook and storage 4. With the hook at 0 the result is 35 even though storage 4 is served.
// With the hook at 1 the result depends on whether that storage can be read: 0 if so, 37 if not.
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
    // Without this the last row would still find the storage 4 served for the row before it and
    // return 0 instead of 37.
    platform.storages.clear();
    if (r.storage_4) platform.storages[4] = f[1].bytes;
    EXPECT_EQ(verify_first_record(signed_by_secondary), r.result) << r.what;
    // A record the rollover key signed needs no secondary key.
    EXPECT_EQ(verify_first_record(f[2].bytes), 0) << r.what;
  }
  // The messages are captured only after the loop and rely on the state its last row leaves: hook
  // at 1 and no storage 4. They run from the innermost failure, the storage handle, out to the
  // missing key.
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] { verify_first_record(signed_by_secondary); }),
            "\n%Error : Unable to get the handle for the key storage"
            "\nUnable to get platform rollover key record buffer"
            "\nError getting secondary rollover                           key from the platform");
}

// The record under test is always the first of f[0]; what changes is the file served as storage 1,
// where its rollover key is looked up. A rollover record that is not accepted gives 37, the same
// result as a key that cannot be fetched.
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
    // An index into f, not a storage number: the loop serves the chosen file as storage 1 in every
    // row.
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
  // The message names only type 3 as expected, although the row for type 1 above shows that type
  // accepted too.
  platform.storages[1] = f[2].bytes;
  cs_enable_debug_flag(4, 1);  // errors
  EXPECT_EQ(captured([&] { verify_first_record(f[0].bytes); }),
            "\nInvalid key type (0x2). Expecting (0x3)"
            "\nError getting rollover key from the platform");
}

TEST_F(PlatformOverride, ShortReadLeavesNoBuffer) {
  // The contents need not be a key record, because the call already fails on the number of bytes
  // read.
  platform.storages[0] = Bytes(1120, 0x5a);
  platform.short_read = true;
  // Starts as a non-null value that is never dereferenced, so the null check at the end proves
  // that the failing call itself cleared the pointer.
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
  // With the trust anchor on, storage 0 stands for the allowed keys and storage 1 for the root
  // key. Storages 2 and 4 have no counterpart there: the call still returns 0, but with a null
  // buffer and length 0, so a caller can't tell from the result alone that there are no keys.
  platform.trust_anchor = true;
  platform.allowed_keys = &f[0].bytes;
  platform.root_key = &f[1].bytes;
  struct {
    unsigned storage;
    const Bytes* expected;
  } rows[] = {{0, &f[0].bytes}, {1, &f[1].bytes}, {2, nullptr}, {4, nullptr}};
  for (const auto& r : rows) {
    void* buffer = reinterpret_cast<void*>(0x1);
    // Like the buffer, the length starts at a value the call has to overwrite; 7 left in place
    // would fail the check for 0.
    uint32_t length = 7;
    EXPECT_EQ(code_sign_get_platform_key_record_buffer(&buffer, &length, r.storage), 0) << r.storage;
    if (r.expected) {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(Bytes(static_cast<unsigned char*>(buffer),
                      static_cast<unsigned char*>(buffer) + length),
                *r.expected)
          << r.storage;
      // The caller owns the buffer it was handed and must free it, as with the software storage's
      // buffer below.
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
  // The hook reads this pointer at the time of the call, so changing it is enough for the next
  // check to see another root key. Here the algorithm is 2, and the record signed by the rollover
  // key fails with 37.
  platform.root_key = &f[3].bytes;
  EXPECT_EQ(verify_first_record(f[2].bytes), 37);
  // Type 1 is refused here, although the same type in a version 1 record from storage 1 is
  // accepted in RolloverStorages.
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
  // Where the signature envelope lies within bytes, taken from the manifest that vouchkit prints.
  uint64_t offset = 0, length = 0;
  Bytes digest;
};

// The static is initialized on the first call and shared by the tests that follow, so they must
// not change it. The package is read into memory before the temporary directory goes out of scope,
// so nothing needs the file later. As it is signed with a test key, call this only from tests
// whose fixture skips when those keys are missing.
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
  // Room for a 64-byte SHA-512 digest. The driver needs somewhere to write it, but only the result
  // and the printed text are checked here.
  Bytes hash(64);
  return captured([&] {
    EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(p.bytes.data(), p.bytes.size(),
                                                                p.offset, p.length, verbose,
                                                                operation, hash.data(), 64),
              expected);
  });
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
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
  // Storage 0 feeds the primary walk and storage 2 the backup walk. Both have to be replaced, or
  // the library's own storages would be searched for a matching key.
  platform.storages[0] = f[0].bytes;
  platform.storages[2] = f[1].bytes;
  cs_enable_debug_flag(4, 1);  // errors
  const std::string out = verify_package(51, 0x100, 1);
  // The message is expected twice, once for each walk, which shows that the first 51 did not end
  // the search.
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
  // f[0] puts a key of another type before the right one, so the walk has to pass over a record to
  // succeed. f[1] has the right key under algorithm 3, and f[2] has it under a newer version.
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
  // The driver returns the result of the last walk, so the 51 of the primary walk shows up only in
  // the printed text.
  out = verify_package(29);
  EXPECT_EQ(count(out, "\ncs parse V2: No suitable keys found in the key storage. 51\n"), 1u) << out;
  cs_enable_debug_flag(4, 0);

  // The only candidate of the image's kind and version is an LDWM key
  // (algorithm 3): the walk tries nothing and ends with 19.
  const Package& p = package();
  // The driver would go on to the backup walk and hide the first result, so the walk is called
  // directly on an envelope parsed from the package. The same envelope serves both calls below and
  // is released only after the second.
  code_sign_envelope envelope{};
  ASSERT_EQ(cs_parse_signature_envelope(p.bytes.data() + p.offset, static_cast<uint32_t>(p.length),
                                        &envelope),
            0);
  // Starts at the key version the package is signed with, so the records of version A are not
  // older than it.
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
  // Signs the shared digest with the named key and returns the text of the signature. The output
  // file is named after the signer, so the two signatures do not overwrite each other.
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
  // A product name narrows the search to keys made out for that product, and null leaves it open.
  // "EVANTR" matches the record in f[0], while "OTHER" leaves no candidate and gives 29.
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 0, "EVANTR", 0), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 0, "OTHER", 0), 29);
  // The same signature gives 0 or 29 depending on bit 0x200 alone: the soft key is in the software
  // storage but not among the trust anchor's keys.
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0x200), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0), 29);
}

// ---- the key display ----------------------------------------------------------

std::string show_keys() {
  return captured([] { code_sign_show_software_authenticity_keys_command(); });
}

// The underline is as long as the title, so it grows with the number: 25 dashes for key 1, 26 for
// key 10.
std::string key_title(int n) {
  const std::string t = "Public Key #" + std::to_string(n) + " Information";
  return "\n" + t + "\n" + std::string(t.size(), '-') + "\n";
}

// Bytes as the display lays them out: 16 a row, colons between.
std::string key_rows(const Bytes& b) {
  // The row break comes before each index divisible by 16, so a full row keeps its trailing colon
  // when another follows, and only the very last byte has none.
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    // Two hex digits, a colon and the terminating zero fill the four characters exactly.
    char t[4];
    std::snprintf(t, sizeof t, i + 1 < b.size() ? "%02x:" : "%02x", b[i]);
    s += (i % 16 == 0 ? "\n\t" : "") + std::string(t);
  }
  return s;
}

// Keys are numbered on through the storages: 1 and 2 come from storage 0, 3 from storage 1 and 4
// from storage 2. Key 4 lacks a tag, yet its block is still printed after the parse error.
TEST_F(PlatformOverride, KeyBlocks) {
  auto pattern = [](size_t n, unsigned char first) {
    Bytes b(n);
    // The cast wraps past 0xff: 17 bytes from 0xf0 run up to 0xff and end with 0x00.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(first + i);
    return b;
  };
  const Bytes m17 = pattern(17, 0xf0), m256 = pattern(256, 3);
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"modulus": "hex:)" + to_hex(m17) + R"(", "key_type": 1, "product_name": "ABC"},
                      {"modulus": "hex:)" + to_hex(m256) + R"(", "key_type": 2, "key_version": 49}]})",
      R"({"records": [{"key": "rollover"}]})",
      R"({"records": [{"key": "backup-production", "omit": [7]}]})",
  });
  platform.storages = {{0, f[0].bytes}, {1, f[1].bytes}, {2, f[2].bytes}};
  cs_enable_debug_flag(16, 1);  // show commands
  const std::string out = show_keys();
  const std::string first = key_title(1) +
                            "Key Type                  : Production  (Primary)"
                            "\nPublic Key Algorithm : RSA"
                            "\nModulus (17 bytes)   :" + key_rows(m17) +
                            "\nExponent (3 bytes)   : 10001"
                            "\nKey Version          : A"
                            "\nProduct Name         : ABC\n";
  const std::string second = key_title(2) +
                             "Key Type                  : Special  (Primary)"
                             "\nPublic Key Algorithm : RSA"
                             "\nModulus (256 bytes)   :" + key_rows(m256) +
                             "\nExponent (3 bytes)   : 10001"
                             "\nKey Version          : Unknown key version (0x31)"
                             "\nProduct Name         : EVANTR\n";
  EXPECT_NE(out.find(first), std::string::npos) << out;
  EXPECT_NE(out.find(second), std::string::npos) << out;
  // Checks the helper against text written out by hand, as a mistake in it would otherwise be
  // built into the expected blocks above.
  EXPECT_EQ(key_rows(m17), "\n\tf0:f1:f2:f3:f4:f5:f6:f7:f8:f9:fa:fb:fc:fd:fe:ff:\n\t00");
  EXPECT_NE(out.find(key_title(3) + "Key Type                  : Rollover  (Revocation)"),
            std::string::npos);
  // Missing tags (32): the parse error line, then the block.
  EXPECT_NE(out.find("\n%Error : Unable to parse key record (" +
                     std::string(code_sign_decode_error_string(32)) + ")" + key_title(4) +
                     "Key Type                  : Production  (Backup)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nProduct Name         : Not present\n"), std::string::npos);
  EXPECT_EQ(out.find("Public Key #5"), std::string::npos);
  // The first error line of any kind must be the parse error, so the three intact keys before it
  // produced none.
  EXPECT_EQ(out.find("\n%Error :"), out.find("\n%Error : Unable to parse key record")) << out;
}

// Trust-anchor keys are version 2 records: the same block with the storage
// name on a line of its own, and an LDWM key's public value without an
// exponent.
TEST_F(PlatformOverride, VersionTwoKeyBlocks) {
  const Bytes value(17, 0x5c);
  // The third record has both an unknown algorithm and an unknown type; it must still get a block,
  // with the raw numbers shown.
  const std::vector<RecordFile> f = record_files({
      R"({"version": 2, "records": [{"key": "primary-production", "product_name": "P2"},
          {"key": "primary-production", "key_alg": 3, "public_value": "hex:)" + to_hex(value) + R"("},
          {"key": "primary-production", "key_alg": 9, "key_type": 6}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190}]})",
  });
  platform.trust_anchor = true;
  platform.allowed_keys = &f[0].bytes;
  platform.root_key = &f[1].bytes;
  const std::string out = show_keys();
  EXPECT_NE(out.find(key_title(1) + "Key Type                  : Production  (Primary) \n"
                                    "\nPublic Key Algorithm : RSA\nModulus (256 bytes)   :"),
            std::string::npos)
      << out;
  // The expected text runs on into the title of key 2, so nothing may be printed between the two
  // blocks.
  EXPECT_NE(out.find("\nExponent (3 bytes)   : 10001\nKey Version          : A"
                     "\nProduct Name         : P2\n" + key_title(2)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(key_title(2) + "Key Type                  : Production  (Primary) \n"
                                    "\nPublic Key Algorithm : LDWM"
                                    "\nPublic Key Value (17 bytes)   :" + key_rows(value) +
                     "\nKey Version          : A\nProduct Name         : EVANTR\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(key_title(3) + "Key Type                  : Unknown Key type (0x6) \n"
                                    "  (Primary) \n"
                                    "\nPublic Key Algorithm : Unknown algorithm (0x9) \n"
                                    "\nModulus (65 bytes)   :"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(key_title(4) + "Key Type                  : Rollover  (Revocation) \n"),
            std::string::npos)
      << out;
}

TEST_F(PlatformOverride, KeyDisplaySummaryLine) {
  const std::vector<RecordFile> f = record_files({
      R"({"records": [{"key": "primary-production"}]})",
      R"({"records": [{"key": "rollover"}]})",
      R"({"records": [{"key": "backup-production"}]})",
      R"({"records": [{"key": "primary-production", "R": 4000}]})",
      R"({"version": 2, "records": [{"key": "primary-production"}]})",
      R"({"version": 2, "records": [{"key": "rollover", "start_tag": 190}]})",
  });
  const Bytes none(64, 0);  // read, but holding no key record
  const Bytes &primary = f[0].bytes, &rollover = f[1].bytes, &backup = f[2].bytes,
              &broken = f[3].bytes;
  struct {
    const char* what;
    // An empty entry makes the storage fail to open, whereas none is served and read but yields no
    // key. The two lead to different summary lines.
    std::vector<Bytes> storages;  // 0, 1, 2; empty: cannot be read
    bool trust_anchor;
    std::string line;
  } rows[] = {
      {"all without keys", {none, none, none}, false, "\n%Error : No valid keys found\n"},
      {"0 and 2 without", {none, rollover, none}, false,
       "\n%Error : No valid Production or Special keys found\n"},
      {"every primary record fails", {broken, rollover, backup}, false,
       "\n%Error : No valid Production or Special keys found in primary key storage\n"},
      {"backup without", {primary, rollover, none}, false,
       "\n%Error : No valid Production or Special keys found in backup key storage\n"},
      {"revocation without", {primary, none, backup}, false,
       "\n%Error : No valid Rollover keys found\n"},
      {"every storage has keys", {primary, rollover, backup}, false, ""},
      {"2 cannot be read", {primary, rollover, {}}, false, ""},
      // No storage could be read: the reason of the last one.
      {"none can be read", {{}, {}, {}}, false,
       "\n%Error retrieving platform key record buffer: " +
           std::string(code_sign_decode_error_string(57)) + "\n"},
      // The trust anchor has no backup storage: no line for it.
      {"trust anchor", {}, true, ""},
  };
  for (const auto& r : rows) {
    // Each row starts from a clean platform, so a storage served or made unreadable for one row
    // cannot affect the next.
    platform = Platform{};
    platform.trust_anchor = r.trust_anchor;
    platform.allowed_keys = &f[4].bytes;
    platform.root_key = &f[5].bytes;
    // The trust anchor row lists no storages, so the loop does nothing and its keys come from the
    // two pointers alone.
    for (unsigned s = 0; s < r.storages.size(); ++s) {
      if (r.storages[s].empty())
        platform.unreadable.insert(s);
      else
        platform.storages[s] = r.storages[s];
    }
    // The summary line, when there is one, is the only error line and the
    // last thing printed.
    const std::string out = show_keys();
    // Every string ends with the empty string, so for rows without a summary line only the next
    // check says anything.
    EXPECT_TRUE(out.ends_with(r.line)) << r.what << "\n" << out;
    // The line begins with a newline, hence the 1: a 30-character line ending a 500-character
    // output puts "%Error" at 471. As find returns the first match, an earlier error would fail
    // here.
    EXPECT_EQ(out.find("%Error"), r.line.empty() ? std::string::npos : out.size() - r.line.size() + 1)
        << r.what << "\n" << out;
  }
}

}  // namespace
