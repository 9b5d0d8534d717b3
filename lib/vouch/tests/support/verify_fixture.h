// The verification drivers' test ground: signed packages and an ELF file
// made once per test program by the fixture builder, and a fixture that
// checks the tracked allocator and the process's descriptors after each case.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <map>
#include <string>

#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace vouch_test {

// Operation bits for the verification calls. kBootPackage is the two bits together: 0x40 | 0x100 =
// 0x140.
constexpr unsigned kPackage = 0x100, kBoot = 0x40, kBootPackage = 0x140, kSoftware = 0x200,
                   kHeaderSha1 = 0x400;

// One built file: its whole content, the builder's JSON for it, and the envelope position and
// signed digest parsed out of that JSON.
struct Artefact {
  std::string path;
  Bytes bytes;
  std::string manifest;
  uint64_t env_offset = 0, env_length = 0;
  Bytes digest;  // the digest the builder signed
};

// Every artefact of the suite, made in one run of the builder.
class Artefacts {
 public:
  // Built on the first call, inside whichever test makes it, so a builder failure is reported
  // there. Later tests share the result, and the directory lives until the program ends.
  static Artefacts& get() {
    static Artefacts a;
    return a;
  }
  // Throws std::out_of_range for a name that is not among the specs.
  const Artefact& operator[](const std::string& name) const { return items_.at(name); }
  bool ok() const { return ok_; }

 private:
  // Writes all specs to spec.json, runs the builder once, then reads each file back. Manifests
  // carry no lookup by name here: the i-th object printed must belong to the i-th spec.
  Artefacts() : dir_("verify") {
    const std::vector<std::pair<std::string, std::string>> specs = {
        {"prod_zero", R"("kind": "package", "signer": "primary-production", "size": 70000)"},
        {"prod_plain", R"("kind": "package", "signer": "primary-production", "zero_head": false)"},
        {"special_zero", R"("kind": "package", "signer": "primary-special")"},
        {"special_plain", R"("kind": "package", "signer": "primary-special", "zero_head": false)"},
        {"version_b",
         R"("kind": "package", "signer": "primary-production", "envelope_opts": {"key_version": "B"})"},
        {"rollover", R"("kind": "package", "signer": "rollover")"},
        {"backup", R"("kind": "package", "signer": "backup-production")"},
        {"soft", R"("kind": "package", "signer": "soft-production")"},
        {"foreign", R"("kind": "package", "signer": "foreign")"},
        {"elf", R"("kind": "elf", "signer": "primary-production")"},
        // Fixed bytes for the verbose goldens: the digest they print.
        {"verbose_zero",
         R"("kind": "package", "signer": "primary-production", "size": 200000, "seed": 16)"},
        {"verbose_plain",
         R"("kind": "package", "signer": "primary-production", "size": 200000, "seed": 16, "zero_head": false)"},
    };
    std::string list = "[";
    // Produces [{"out": "prod_zero", "kind": ...}, {"out": "prod_plain", ...}]: each spec holds
    // only the inside of its object, and the braces and the output name are added here.
    for (size_t i = 0; i < specs.size(); ++i)
      list += (i ? ", {" : "{") + std::string("\"out\": \"") + specs[i].first + "\", " +
              specs[i].second + "}";
    testsupport::write_file(dir_.path() + "/spec.json", list + "]");
    const auto run = vouchkit({"batch", dir_.path() + "/spec.json", "--dir", dir_.path()});
    ok_ = run.status == 0;
    // On failure items_ stays empty and ok_ false, which VerifyDriver::SetUp turns into a failure
    // of each case before its body looks anything up.
    if (!ok_) {
      ADD_FAILURE() << "vouchkit batch: " << run.err;
      return;
    }
    const auto manifests = json_objects(run.out, 0, run.out.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      Artefact a;
      a.path = dir_.path() + "/" + specs[i].first;
      const std::string data = testsupport::read_file(a.path);
      a.bytes.assign(data.begin(), data.end());
      a.manifest = manifests.at(i);
      a.env_offset = static_cast<uint64_t>(manifest_number(a.manifest, "envelope_offset"));
      a.env_length = static_cast<uint64_t>(manifest_number(a.manifest, "envelope_length"));
      a.digest = from_hex(manifest_field(a.manifest, "digest_sha512"));
      items_[specs[i].first] = std::move(a);
    }
  }
  TempDir dir_;
  bool ok_ = false;
  std::map<std::string, Artefact> items_;
};

// The count includes ".", ".." and the descriptor opendir itself holds. That surplus is the same
// on each call, so two counts can be compared, but one alone is not the number of open files.
// Returns 0 when the directory cannot be opened.
inline int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class VerifyDriver : public TrackedTest {
 protected:
  void SetUp() override {
    TrackedTest::SetUp();
    // Must come before Artefacts::get(), which would run the builder without keys to sign with.
    // The macro returns from SetUp, leaving descriptors_ at 0.
    SKIP_WITHOUT_TEST_KEYS();
    ASSERT_TRUE(Artefacts::get().ok());
    // Taken after the artefacts exist, so whatever their one-time construction opened belongs to
    // the baseline and not to the first test.
    descriptors_ = open_descriptors();
  }
  void TearDown() override {
    // The load status outlives a test, so it is put back to 0 for the next one.
    platform_set_dev_image_load_status(0);
    // Zero means SetUp stopped before taking a baseline; GoogleTest still calls TearDown after a
    // skip.
    if (descriptors_) {
      EXPECT_EQ(open_descriptors(), descriptors_) << "a descriptor left open";
    }
    TrackedTest::TearDown();
  }
  static const Artefact& art(const std::string& name) { return Artefacts::get()[name]; }

  static int buffer(const Bytes& image, const Artefact& a, unsigned operation,
                    Bytes* hash = nullptr, int verbose = 0) {
    Bytes own(64);
    // A caller's vector also sets the capacity passed on, so a test can offer a hash buffer of
    // another size than 64.
    Bytes& h = hash ? *hash : own;
    return cs_verify_digital_signature_buffer_returning_hash(
        image.data(), image.size(), a.env_offset, a.env_length, verbose, operation, h.data(),
        static_cast<int>(h.size()));
  }
  static int buffer(const Artefact& a, unsigned operation) { return buffer(a.bytes, a, operation); }
  static int file(const Artefact& a, unsigned operation = 0) {
    return cs_verify_digital_signature_file(a.path.c_str(), static_cast<unsigned>(a.env_offset),
                                            static_cast<int>(a.env_length), 0, 0, operation);
  }

  int descriptors_ = 0;
};

}  // namespace vouch_test
