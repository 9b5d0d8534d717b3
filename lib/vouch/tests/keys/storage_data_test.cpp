// The storages compiled into the library are the files the build named or
// made, byte for byte, and a generated set holds this build tree's keys.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "vectors.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using vouch_test::Bytes;

// Reads from the directory this build took its storages from, so the comparison holds for product
// files and generated ones alike.
Bytes file_bytes(const std::string& name) {
  std::string s = testsupport::read_file(vouch_test::storage_files_dir() + "/" + name);
  return Bytes(s.begin(), s.end());
}

TEST(KeyStorageData, CompiledInFromTheStorageFiles) {
  // The empty storage has no bytes to copy into the program: look it up.
  auto* backup = static_cast<const unsigned char*>(dlsym(RTLD_DEFAULT, "cs_backup"));
  // Stops the test here, since the table below would otherwise build a range from a null pointer.
  ASSERT_NE(backup, nullptr);
  struct {
    const char* name;
    const unsigned char* data;
    size_t size;
  } rows[] = {
      {"evantr_primary", evantr_primary, 1120}, {"evantr_revocation", evantr_revocation, 300},
      {"evantr_backup", evantr_backup, 1120},   {"cs_primary", cs_primary, 1736},
      {"cs_revocation", cs_revocation, 300},    {"cs_backup", backup, 0},
      {"base_image_env", base_image_env, 388},
  };
  for (const auto& r : rows) {
    Bytes file = file_bytes(r.name);
    // The sizes must agree before the bytes are compared, because r.size decides how far the
    // compiled-in array is read. For cs_backup both sides are empty.
    ASSERT_EQ(file.size(), r.size) << r.name;
    EXPECT_EQ(Bytes(r.data, r.data + r.size), file) << r.name;
  }
  EXPECT_EQ(sizeof evantr_primary, 1120u);
  EXPECT_EQ(sizeof base_image_env, 388u);
}

// Looks for each key's modulus anywhere in its storage, without parsing the records, so it proves
// the key is present but not that its record is well formed.
TEST(KeyStorageData, GeneratedStoragesHoldThisTreesKeys) {
  SKIP_WITHOUT_TEST_KEYS();
  struct {
    const char* key;
    const unsigned char* storage;
    size_t size;
  } rows[] = {
      {"primary-production", evantr_primary, 1120}, {"primary-special", evantr_primary, 1120},
      {"rollover", evantr_revocation, 300},          {"backup-production", evantr_backup, 1120},
      {"backup-special", evantr_backup, 1120},       {"soft-production", cs_primary, 1736},
      {"soft-special", cs_primary, 1736},            {"soft-secure-production", cs_primary, 1736},
  };
  std::vector<std::string> args{"pubkey"};
  // All keys go into one vouchkit call, which prints a line for each in the order asked; the loop
  // below pairs lines with rows by that order alone.
  for (const auto& r : rows) args.push_back(r.key);
  auto out = vouch_test::vouchkit(args);
  ASSERT_EQ(out.status, 0) << out.err;
  std::istringstream lines(out.out);
  for (const auto& r : rows) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    Bytes modulus = vouch_test::from_hex(vouch_test::manifest_field(line, "modulus"));
    // Also guards the search: an empty modulus would be found at the start of any storage and pass
    // unnoticed.
    ASSERT_EQ(modulus.size(), 256u) << r.key;
    EXPECT_NE(std::search(r.storage, r.storage + r.size, modulus.begin(), modulus.end()),
              r.storage + r.size)
        << r.key;
  }
}

}  // namespace
