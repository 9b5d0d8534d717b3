// The built-in key storages through the platform hooks, the software storage
// functions, the buffer getters and the platform key writer.
#include <cstring>

#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "vectors.h"
#include "vouch.h"

namespace {

using namespace vouch_test;

using KeyStorage = KeyRecordCase;

using Getter = int (*)(void**, uint32_t*, unsigned);

struct GetterRow {
  const char* what;
  Getter getter;
  unsigned storage;
  // 57 means that the storage number has no handle, 60 that the storage opened but is empty.
  // Software storage 2 opens as handle 12 with size 0, so it gives 60; software storage 3 does not
  // open, so it gives 57.
  int result;
  const unsigned char* expected;  // the storage the buffer must hold
  uint32_t length;
};

TEST_F(KeyStorage, Getters) {
  const Getter platform = code_sign_get_platform_key_record_buffer;
  const Getter software = code_sign_get_soft_key_record_buffer;
  const GetterRow rows[] = {
      {"platform primary", platform, 0, 0, evantr_primary, 1120},
      {"platform revocation", platform, 1, 0, evantr_revocation, 300},
      {"platform backup", platform, 2, 0, evantr_backup, 1120},
      {"platform image", platform, 3, 57, nullptr, 0},
      {"platform secondary rollover", platform, 4, 57, nullptr, 0},
      {"platform 5", platform, 5, 57, nullptr, 0},
      {"software primary", software, 0, 0, cs_primary, 1736},
      {"software revocation", software, 1, 0, cs_revocation, 300},
      {"software backup (empty)", software, 2, 60, nullptr, 0},
      {"software image", software, 3, 57, nullptr, 0},
      {"software 5", software, 5, 57, nullptr, 0},
  };
  for (const auto& r : rows) {
    // Both outputs start with values that a getter would not leave there, so a null buffer after a
    // failure shows that the getter cleared it.
    void* buffer = reinterpret_cast<void*>(0x1);
    uint32_t length = 0xFFFFFFFF;
    EXPECT_EQ(r.getter(&buffer, &length, r.storage), r.result) << r.what;
    if (r.expected) {
      ASSERT_NE(buffer, nullptr) << r.what;
      ASSERT_EQ(length, r.length) << r.what;
      auto* bytes = static_cast<const unsigned char*>(buffer);
      EXPECT_EQ(Bytes(bytes, bytes + length), Bytes(r.expected, r.expected + r.length)) << r.what;
      // The one outstanding allocation is the returned buffer: the caller gets its own copy of the
      // storage and must release it with __quillet_free. A failed call must leave none, which the
      // check after the branch covers.
      EXPECT_EQ(quillet_outstanding_total(), 1u) << r.what;
      __quillet_free(buffer);
    } else {
      EXPECT_EQ(buffer, nullptr) << r.what;
    }
    EXPECT_EQ(quillet_outstanding_total(), 0u) << r.what;
  }
  void* buffer = nullptr;
  uint32_t length = 0;
  // The rollover key is read from platform storage 1, so its getter returns the same 300 bytes as
  // the platform revocation row above.
  EXPECT_EQ(code_sign_get_rollover_key_record_buffer(&buffer, &length), 0);
  EXPECT_EQ(Bytes(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length),
            Bytes(evantr_revocation, evantr_revocation + 300));
  __quillet_free(buffer);
  EXPECT_EQ(code_sign_get_sec_rollover_key_record_buffer(&buffer, &length), 57);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(code_sign_get_platform_key_record_buffer(nullptr, &length, 0), 3);
  EXPECT_EQ(code_sign_get_soft_key_record_buffer(&buffer, nullptr, 0), 3);
}

// The software revocation storage is 300 zero bytes: a walk finds no key.
TEST_F(KeyStorage, SoftwareRevocationHoldsNoKey) {
  void* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(code_sign_get_soft_key_record_buffer(&buffer, &length, 1), 0);
  EXPECT_EQ(Bytes(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length),
            Bytes(300, 0));
  const unsigned char* cursor = static_cast<unsigned char*>(buffer);
  uint32_t offset = 0;
  code_sign_key_record r;
  EXPECT_EQ(code_sign_parse_key_record(&cursor, &r, &offset, int(length)), 24);
  // The parser steps over the zero bytes to the end, so the offset is 300 when it reports 24 and
  // the walk has covered the whole storage.
  EXPECT_EQ(offset, 300u);
  code_sign_key_record_v2 r2;
  cursor = static_cast<unsigned char*>(buffer);
  offset = 0;
  EXPECT_EQ(code_sign_parse_key_record_v2(&cursor, &r2, &offset, length), 24);
  __quillet_free(buffer);
}

TEST_F(KeyStorage, AllocationFailureLeavesNoBuffer) {
  for (Getter g : {code_sign_get_platform_key_record_buffer, code_sign_get_soft_key_record_buffer}) {
    void* buffer = reinterpret_cast<void*>(0x1);
    uint32_t length = 0;
    // Makes the next allocation fail, the first one the getter asks for. The setting goes back to
    // 0 at the end of the round so that it does not reach later allocations.
    quillet_fail_nth(1);
    EXPECT_EQ(g(&buffer, &length, 0), 2);
    EXPECT_EQ(buffer, nullptr);
    quillet_fail_nth(0);
  }
}

TEST_F(KeyStorage, GetterTrace) {
  cs_enable_debug_flag(127, 1);
  void* buffer = nullptr;
  uint32_t length = 0;
  // The line about keys comes between the storage number and the size, so the platform getter asks
  // cs_is_tessel_keys before it reports the size of the built-in storage. The software getter
  // prints no such line.
  EXPECT_EQ(captured([&] { code_sign_get_platform_key_record_buffer(&buffer, &length, 0); }),
            "\nGetting key record buffer for storage 0"
            "\nChecking for Tessel keys.... \nSTUBBED: returns FALSE\n"
            "\n%Size of the platform key storage (1120)");
  __quillet_free(buffer);
  EXPECT_EQ(captured([&] { code_sign_get_soft_key_record_buffer(&buffer, &length, 3); }),
            "\nGetting software key record buffer for storage 3"
            "\n%Error : Unable to get the handle for the key storage");
  EXPECT_EQ(captured([&] { code_sign_get_soft_key_record_buffer(&buffer, &length, 2); }),
            "\nGetting software key record buffer for storage 2"
            "\n%Size of the platform key storage (0)");
}

TEST_F(KeyStorage, Writer) {
  const unsigned char bytes[16] = {1, 2, 3};
  cs_enable_debug_flag(127, 1);
  // The platform write hook stores nothing and reports 0 bytes. The writer compares that with the
  // length: 0 is not 16, so it returns 63, while a length of 0 matches and returns 0.
  EXPECT_EQ(captured([&] { EXPECT_EQ(code_sign_write_platform_key_record_buffer(0, 8, bytes, 16), 63); }),
            "\nOpen storage type: 0\nWriting 16 bytes at offset 8"
            "\n%Error :  Bytes written (0), asked to write(16)");
  EXPECT_EQ(code_sign_write_platform_key_record_buffer(1, 0, bytes, 0), 0);
  EXPECT_EQ(code_sign_write_platform_key_record_buffer(3, 0, bytes, 16), 57);
  // The storages never change.
  EXPECT_NE(evantr_primary[0], 1);
}

TEST_F(KeyStorage, HandlesAndSizes) {
  struct {
    unsigned storage;
    // Platform handles are the storage number plus 1 and software handles the number plus 10, so
    // the two sets do not overlap. The largest storage number must be refused as well; adding 1 to
    // it would wrap round to 0.
    int platform, software;
  } opens[] = {{0, 1, 10}, {1, 2, 11}, {2, 3, 12}, {3, -1, -1}, {4, -1, -1}, {0xFFFFFFFF, -1, -1}};
  for (const auto& o : opens) {
    EXPECT_EQ(platform_open_code_sign_storage(o.storage, 0), o.platform) << o.storage;
    EXPECT_EQ(platform_open_code_sign_storage(o.storage, 1), o.platform) << o.storage;
    EXPECT_EQ(cs_open_code_sign_storage(o.storage, 0), o.software) << o.storage;
  }
  struct {
    int handle;
    int result;
    // On failure the size must stay at the 7 it was given, so a caller has to look at the result
    // before using it. Handle 12 is no failure: its size really is 0.
    uint32_t size;
  } platform_stats[] = {{1, 0, 1120}, {2, 0, 300}, {3, 0, 1120}, {0, -1, 7}, {4, -1, 7},
                        {10, -1, 7}},
    software_stats[] = {{10, 0, 1736}, {11, 0, 300}, {12, 0, 0}, {9, -1, 7}, {13, -1, 7},
                        {1, -1, 7}};
  for (const auto& s : platform_stats) {
    uint32_t size = 7;
    EXPECT_EQ(platform_stat_code_sign_storage(s.handle, &size), s.result) << s.handle;
    EXPECT_EQ(size, s.size) << s.handle;
  }
  for (const auto& s : software_stats) {
    uint32_t size = 7;
    EXPECT_EQ(cs_stat_code_sign_storage(s.handle, &size), s.result) << s.handle;
    EXPECT_EQ(size, s.size) << s.handle;
  }
  EXPECT_EQ(platform_stat_code_sign_storage(1, nullptr), -1);
  EXPECT_EQ(platform_close_code_sign_storage(1), 0);
  EXPECT_EQ(cs_close_code_sign_storage(10), 0);
  EXPECT_EQ(platform_write_code_sign_storage(1, 0, "x", 1), 0);
}

// A read copies at most the storage's size and returns the count copied;
// the rest of the caller's buffer keeps what it held.
TEST_F(KeyStorage, ReadsCopyAtMostTheStorage) {
  constexpr unsigned char kFill = 0xC3;
  struct {
    const char* what;
    int (*read)(int, void*, unsigned);
    int handle;
    unsigned asked;
    // The count is the smaller of the size asked for and the size of the storage: 1121 asked from
    // 1120 bytes gives 1120. An unknown handle gives 0, just as the empty storage does, so a
    // reader needs the stat call to tell them apart.
    int copied;
    const unsigned char* storage;
  } rows[] = {
      {"platform primary, the whole", platform_read_code_sign_storage, 1, 1120, 1120, evantr_primary},
      {"platform primary, one more", platform_read_code_sign_storage, 1, 1121, 1120, evantr_primary},
      {"platform revocation, part", platform_read_code_sign_storage, 2, 10, 10, evantr_revocation},
      {"platform handle 4", platform_read_code_sign_storage, 4, 16, 0, nullptr},
      {"software primary, one more", cs_read_code_sign_storage, 10, 1737, 1736, cs_primary},
      {"software backup", cs_read_code_sign_storage, 12, 16, 0, nullptr},
      {"software handle 13", cs_read_code_sign_storage, 13, 16, 0, nullptr},
      {"software handle 1", cs_read_code_sign_storage, 1, 16, 0, nullptr},
  };
  for (const auto& r : rows) {
    // The buffer is larger than the largest request, 1737, so bytes written past the storage's
    // size land in the fill and the tail comparison finds them.
    Bytes buffer(2048, kFill);
    EXPECT_EQ(r.read(r.handle, buffer.data(), r.asked), r.copied) << r.what;
    const auto copied = static_cast<size_t>(r.copied);
    if (r.storage) {
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + copied), Bytes(r.storage, r.storage + copied))
          << r.what;
    }
    EXPECT_EQ(Bytes(buffer.begin() + copied, buffer.end()), Bytes(buffer.size() - copied, kFill))
        << r.what;
  }
  EXPECT_EQ(platform_read_code_sign_storage(1, nullptr, 16), 0);
}

TEST(KeyStorageArrays, ExportedAtTheirSizes) {
  // nm prints sizes in hexadecimal: 460 is 1120, 12c is 300 and 6c8 is 1736, the sizes the getters
  // return. A storage that changes size needs both tables updated.
  const auto nm = testsupport::sh("nm -D -S --defined-only " VOUCH_SO);
  ASSERT_EQ(nm.status, 0);
  struct {
    const char* name;
    const char* size;
  } rows[] = {{"evantr_primary", "0000000000000460"}, {"evantr_revocation", "000000000000012c"},
              {"evantr_backup", "0000000000000460"},  {"cs_primary", "00000000000006c8"},
              {"cs_revocation", "000000000000012c"}};
  for (const auto& r : rows)
    EXPECT_NE(nm.out.find(std::string(r.size) + " R " + r.name + "\n"), std::string::npos) << r.name;
  // The empty storage is an object of size 0.
  const auto readelf = testsupport::sh("readelf -W --dyn-syms " VOUCH_SO " | grep ' cs_backup$'");
  ASSERT_EQ(readelf.status, 0);
  EXPECT_NE(readelf.out.find(" 0 OBJECT  GLOBAL DEFAULT"), std::string::npos) << readelf.out;
  // The trust-anchor hooks are weak, for a platform to replace.
  for (const char* hook : {"cs_is_tessel_keys", "cs_read_tessel_whitelist_keys",
                           "cs_read_tessel_rootkey"})
    EXPECT_NE(nm.out.find(std::string(" W ") + hook + "\n"), std::string::npos) << hook;
  // The list holds defined symbols only, so this shows that the library supplies no default for
  // the hook; a mere reference to it would not appear.
  EXPECT_EQ(nm.out.find("cs_platform_sec_rollover_key_supported"), std::string::npos);
}

TEST(TrustAnchorHooks, NoKeysHere) {
  cs_enable_debug_flag(8, 1);  // verbose
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_is_tessel_keys(), 0); }),
            "\nChecking for Tessel keys.... \nSTUBBED: returns FALSE\n");
  // Starts at 9 so that the 0 afterwards must have been written by the hook. It is set to 9 again
  // before the second hook for the same reason.
  uint16_t length = 9;
  EXPECT_EQ(cs_read_tessel_whitelist_keys(&length), nullptr);
  EXPECT_EQ(length, 0);
  length = 9;
  EXPECT_EQ(cs_read_tessel_rootkey(&length), nullptr);
  EXPECT_EQ(length, 0);
  // This test has no fixture, so it switches the flag off itself; otherwise verbose output would
  // stay on for tests that run after it.
  cs_enable_debug_flag(8, 0);
}

}  // namespace
