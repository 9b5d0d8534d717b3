// The fixture builder (tests/vouchkit) from libvouch's tests: artefacts made
// with this build tree's test keys, and the storage files compiled into the
// library.
#pragma once

#include <string>
#include <vector>

#include "testsupport.h"

namespace vouch_test {

// True when the library carries the storages generated for this build, so
// the builder's keys match them; false with product storages
// (VOUCH_KEY_STORAGE_DIR), whose private keys the tests do not have.
bool test_keys_available();
// The PEM file of the builder's private key NAME in this tree.
std::string vouchkit_private_key(const std::string& name);
// The directory of the storage files compiled into the library.
std::string storage_files_dir();

// Runs `vouchkit --keys <this tree's keys> ARGS...`.
testsupport::RunResult vouchkit(const std::vector<std::string>& args);
// `vouchkit make KIND OUT NAME=VALUE...`; returns the manifest (JSON text)
// and fails the current test when the builder fails.
std::string vouchkit_make(const std::string& kind, const std::string& out,
                          const std::vector<std::string>& options = {});

// The first value named KEY in a manifest, as text (a number, or a string
// without its quotes); "" when there is none.
std::string manifest_field(const std::string& manifest, const std::string& key);
long long manifest_number(const std::string& manifest, const std::string& key);
// The objects of the JSON list of objects in TEXT[FROM, TO), as text (the
// builder's manifests; no braces inside strings).
std::vector<std::string> json_objects(const std::string& text, size_t from, size_t to);

}  // namespace vouch_test

// Skips the current test when the library's storages are the product's.
#define SKIP_WITHOUT_TEST_KEYS()                                                  \
  do {                                                                            \
    if (!::vouch_test::test_keys_available())                                     \
      GTEST_SKIP() << "libvouch carries product key storages "                    \
                      "(VOUCH_KEY_STORAGE_DIR): no private keys to sign with";    \
  } while (0)
