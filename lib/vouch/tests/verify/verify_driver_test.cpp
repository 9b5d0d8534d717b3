// The signature verification drivers end to end on packages and ELF files
// made by the fixture builder: results, digests, the key search's storages
// and notices, the special-image policy before hashing, argument checks that
// cannot wrap, and everything released on every path.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "guard_pages.h"
#include "verify_fixture.h"
#include "key_record_files.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

TEST_F(VerifyDriver, PackagesVerifyThroughEachDriverWithTheBuildersDigest) {
  const Artefact& zero = art("prod_zero");
  Bytes hash(64);
  EXPECT_EQ(buffer(zero.bytes, zero, kBootPackage, &hash), 0);
  EXPECT_EQ(hash, zero.digest);
  EXPECT_EQ(cs_verify_digital_signature_buffer(zero.bytes.data(), zero.bytes.size(),
                                               zero.env_offset, zero.env_length, 0, kPackage),
            0);

  // A hash buffer one byte short is refused and left alone.
  Bytes short_hash(63, 0xA5);
  EXPECT_EQ(buffer(zero.bytes, zero, kBootPackage, &short_hash), 3);
  EXPECT_EQ(short_hash, Bytes(63, 0xA5));

  // The file driver hashes the head as it is: a package signed over a
  // zeroed head does not verify through it.
  EXPECT_EQ(file(art("prod_plain")), 0);
  EXPECT_EQ(file(zero), 19);

  // An ELF file, its envelope found in the signature note.
  const Artefact& elf = art("elf");
  const int fd = open(elf.path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto* envelope = static_cast<code_sign_envelope*>(
      __quillet_malloc(sizeof(code_sign_envelope), 0x76631109));
  uint32_t offset = 0;
  int length = 0;
  ASSERT_EQ(code_sign_get_elf_envelope(fd, envelope, &offset, &length, 0), 0);
  close(fd);
  code_sign_cleanup_signature_envelope(envelope);
  EXPECT_EQ(cs_verify_digital_signature_file(elf.path.c_str(), offset, length, 0, 0, 0), 0);
}

TEST_F(VerifyDriver, ListDriverVerifiesOverRandomSplits) {
  const Artefact& a = art("prod_plain");
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::vector<code_sign_buflist_entry> list;
    size_t at = 0;
    while (at < a.bytes.size()) {
      const size_t n = std::min<size_t>(a.bytes.size() - at, 1 + rng() % 700);
      list.push_back({a.bytes.data() + at, static_cast<int32_t>(n), 0});
      at += n;
    }
    ASSERT_EQ(cs_verify_digital_signature_buflist(list.data(), static_cast<int>(a.bytes.size()),
                                                  static_cast<int>(a.env_offset),
                                                  static_cast<int>(a.env_length), 0, 0),
              0)
        << "round " << round;
  }
}

TEST_F(VerifyDriver, KeySearchResults) {
  // One byte changed outside the signature fields: both walks try the key
  // of the image's kind and version and fail.
  Bytes changed = art("prod_zero").bytes;
  changed.back() ^= 1;
  cs_enable_debug_flag(8, 1);
  const std::string walked = captured([&] { EXPECT_EQ(buffer(changed, art("prod_zero"), kPackage), 19); });
  cs_enable_debug_flag(8, 0);
  EXPECT_NE(walked.find("Proceed to verify with backup keys."), std::string::npos) << walked;

  struct Row {
    const char* artefact;
    unsigned operation;
    int expected;
  } rows[] = {
      {"foreign", kPackage, 19},                     // a key of no storage
      {"rollover", kPackage, 0},                     // the rollover storage
      {"backup", kPackage, 0},                       // after the primary walk fails
      {"soft", kPackage | kSoftware, 0},             // software storage 0
      {"soft", kPackage, 19},                        // not a platform key
      {"backup", kPackage | kSoftware, 0},           // backup still from the platform
      {"prod_zero", kPackage | kHeaderSha1, 0},      // header SHA-1 as written
  };
  for (const Row& r : rows)
    EXPECT_EQ(buffer(art(r.artefact), r.operation), r.expected)
        << r.artefact << " with " << std::hex << r.operation;
}

TEST_F(VerifyDriver, RolloverImageIsNeverTriedAgainstTheBackupKeys) {
  Bytes changed = art("rollover").bytes;
  changed.back() ^= 1;
  cs_enable_debug_flag(8, 1);
  const std::string out = captured([&] { EXPECT_EQ(buffer(changed, art("rollover"), kPackage), 19); });
  EXPECT_NE(out.find("verification failed for revocation image: 19"), std::string::npos) << out;
  EXPECT_EQ(out.find("Proceed to verify with backup keys."), std::string::npos) << out;
}

TEST_F(VerifyDriver, HeaderSha1ThatDiffersGives89) {
  Bytes changed = art("prod_zero").bytes;
  changed[3] ^= 0x10;  // inside the zeroed head: the signature still holds
  EXPECT_EQ(buffer(changed, art("prod_zero"), kPackage | kHeaderSha1), 89);
  EXPECT_EQ(buffer(changed, art("prod_zero"), kPackage), 0);
}

TEST_F(VerifyDriver, NewerImageKeyVersionIsExplained) {
  const Artefact& b = art("version_b");
  Bytes hash(64);
  cs_enable_debug_flag(4, 1);  // errors: each walk's end
  const std::string out = captured([&] { EXPECT_EQ(buffer(b.bytes, b, kPackage, &hash, 1), 51); });
  cs_enable_debug_flag(4, 0);
  const std::string walk_end =
      "\ncode_sign_verify_signature_internal: No suitable keys found in the key storage. 51";
  const size_t primary_end = out.find(walk_end);
  ASSERT_NE(primary_end, std::string::npos) << out;
  EXPECT_NE(out.find(walk_end, primary_end + 1), std::string::npos) << "the backup walk\n" << out;
  EXPECT_NE(out.find("%Error verifying software: The image is signed with the key version B, "
                     "which is newer than the device key version A. The device key must be "
                     "revoked and upgraded before attempting to boot the image."),
            std::string::npos)
      << out;
}

// Verbose verifications print exactly these bytes: at the terminal
// (operation 16: printf, ttyprint_hash, putchar and "Done!" by puts) and
// through the trace forms (0x100, the embedded hash flushed).  Progress
// lines, digests and their layout are all pinned by the files.
TEST_F(VerifyDriver, VerboseGoldens) {
  struct Row {
    const char* artefact;
    unsigned operation;
    const char* golden;
  } rows[] = {
      {"verbose_plain", 16, "verify_verbose_terminal.txt"},
      {"verbose_zero", kPackage, "verify_verbose_trace.txt"},
  };
  for (const Row& r : rows) {
    const Artefact& a = art(r.artefact);
    Bytes hash(64);
    const std::string out =
        captured([&] { EXPECT_EQ(buffer(a.bytes, a, r.operation, &hash, 1), 0) << r.golden; });
    EXPECT_EQ(hash, a.digest) << r.golden;
    EXPECT_EQ(out, testsupport::read_file(testsupport::source_dir() + "/lib/vouch/tests/data/" +
                                          r.golden))
        << r.golden;
  }
}

// The special-image policy runs before hashing: the refused rows see an
// image that faults outside its envelope.
TEST_F(VerifyDriver, SpecialImagePolicy) {
  const Artefact& s = art("special_zero");
  {
    WindowedImage guarded(s.bytes, s.env_offset, s.env_offset + s.env_length,
                          WindowedImage::Exact::kBegin);
    Bytes hash(64);
    for (unsigned operation : {kBootPackage, 0x20u, kBoot}) {
      const std::string out = captured([&] {
        EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(
                      guarded.data(), s.bytes.size(), s.env_offset, s.env_length, 0, operation,
                      hash.data(), 64),
                  21)
            << std::hex << operation;
      });
      EXPECT_EQ(out, "software booting not allowed.\n");
    }
  }
  std::string out = captured([&] { EXPECT_EQ(buffer(s, kPackage), 0); });
  EXPECT_EQ(out, "software signed with special key will not be booted\n");

  platform_set_dev_image_load_status(1);
  out = captured([&] { EXPECT_EQ(buffer(s, kBootPackage), 0); });
  EXPECT_EQ(out, "");
  platform_set_dev_image_load_status(0);
  EXPECT_EQ(buffer(art("prod_zero"), kBootPackage), 0);
}

TEST_F(VerifyDriver, FileDriverNamesItsPathInThePolicyLines) {
  TempDir dir;
  const Artefact& s = art("special_plain");
  const std::string path = dir.file("special.pkg", s.bytes);
  const std::string out = captured([&] {
    EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), static_cast<unsigned>(s.env_offset),
                                               static_cast<int>(s.env_length), 0, 0, kBoot),
              21);
  });
  EXPECT_EQ(out, path + " booting not allowed.\n");
  const std::string notice = captured([&] {
    EXPECT_EQ(cs_verify_digital_signature_file(path.c_str(), static_cast<unsigned>(s.env_offset),
                                               static_cast<int>(s.env_length), 0, 0, 0),
              0);
  });
  EXPECT_EQ(notice, path + " signed with special key will not be booted\n");
}

// Sizes that would wrap or go negative are refused before anything is read.
TEST_F(VerifyDriver, ArgumentsThatWrapAreRefused) {
  const Artefact& a = art("prod_plain");
  WindowedImage nothing(a.bytes, 0, 0);  // every byte faults
  Bytes hash(64);
  EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(
                nothing.data(), a.bytes.size(), UINT64_MAX - 7, 16, 0, 0, hash.data(), 64),
            3);
  EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(nothing.data(), a.bytes.size(), 8,
                                                              UINT64_MAX - 3, 0, 0, hash.data(), 64),
            3);
  EXPECT_EQ(cs_verify_digital_signature_buffer_returning_hash(nullptr, 10, 0, 4, 0, 0, hash.data(), 64),
            3);
  EXPECT_EQ(cs_verify_digital_signature_file(a.path.c_str(), 16, -1, 0, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_file(a.path.c_str(), 0x7FFFFFF0u, 0x20, 0, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_file("/nonexistent/package", 0, 16, 0, 0, 0), 13);

  const code_sign_buflist_entry list[] = {{nothing.data(), static_cast<int32_t>(a.bytes.size()), 0}};
  const int total = static_cast<int>(a.bytes.size());
  EXPECT_EQ(cs_verify_digital_signature_buflist(list, total, 8, -1, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_buflist(list, total, -8, 16, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_buflist(list, total, 0x7FFFFFF0, 0x20, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_buflist(list, total - 1, total - 16, 16, 0, 0), 3);
  EXPECT_EQ(cs_verify_digital_signature_buflist(nullptr, total, 0, 16, 0, 0), 3);
}

// Every failure path releases what it took: the fixture checks the tracked
// allocator and the descriptors after each case; here allocation failures
// are forced at each allocation of a run in turn.
TEST_F(VerifyDriver, AllocationFailuresReleaseEverything) {
  const Artefact& a = art("prod_plain");
  for (int nth = 1; nth <= 12; ++nth) {
    quillet_fail_nth(nth);
    const int rc = file(a);
    quillet_fail_nth(0);
    EXPECT_TRUE(rc == 0 || rc == 17 || rc == 2 || rc == 19 || rc == 57 || rc == 60 || rc == 29)
        << "allocation " << nth << " gave " << rc;
    EXPECT_EQ(quillet_outstanding_total(), 0u) << "allocation " << nth;
  }
}


// The "SignedV2 Hash" is always 256 bytes: an envelope whose last
// signature field was a 512-byte "Signed Hash" still has the second
// signature checked as 256 bytes, nothing read past its copy.
TEST_F(VerifyDriver, SecondSignatureIsCheckedAs256Bytes) {
  TempDir dir;
  const Bytes digest = sha512(Bytes{'F', '1', '3'});
  const std::string manifest = vouchkit_make(
      "detached", dir.path() + "/sig", {"signer=primary-production", "digest=" + to_hex(digest)});
  const Bytes signature = from_hex(manifest_field(manifest, "signature"));
  ASSERT_EQ(signature.size(), 256u);
  GuardedBytes second(signature);
  code_sign_envelope envelope{};
  envelope.key_type = 1;
  envelope.key_version = 'A';
  envelope.signature_length = 512;  // of the field parsed last
  envelope.tag_mask = 1u << 12;
  envelope.second_signature = const_cast<unsigned char*>(second.data());
  EXPECT_EQ(code_sign_verify_signature(&envelope, digest.data(), 0, 0), 0);
}

// ---- detached signatures -------------------------------------------------

// The signature openssl makes with the builder's key NAME over DIGEST
// (PKCS#1 v1.5 with the SHA-512 DigestInfo), in the file SIG of DIR.
std::string openssl_sign(const TempDir& dir, const std::string& key, const Bytes& digest) {
  const std::string in = dir.file("digest", digest);
  const auto r = testsupport::sh("openssl pkeyutl -sign -inkey '" + vouchkit_private_key(key) +
                                 "' -pkeyopt digest:sha512 -in '" + in + "' -out '" + dir.path() +
                                 "/sig'");
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.path() + "/sig";
}

// The same signature's Base64 text.
std::string openssl_detached(const std::string& key, const Bytes& digest, bool zero_first = false) {
  TempDir dir;
  const std::string path = openssl_sign(dir, key, digest);
  std::string sig = testsupport::read_file(path);
  if (zero_first) sig.insert(sig.begin(), '\0');
  testsupport::write_file(path, sig);
  const auto r = testsupport::sh("base64 -w0 '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A package whose envelope holds the "SignedV2 Hash" (256 bytes) before a
// 512-byte "Signed Hash", signed over the digest that leaves out 3 + 512
// bytes at each of the two fields (the envelope's one signature length,
// that of the field parsed last).  A filler TLV between them keeps the two
// left-out spans apart.  The second signature is checked as the 256 bytes
// it has, so nothing is read past its copy.
TEST_F(VerifyDriver, SecondSignatureBeforeALongerFirstVerifiesEndToEnd) {
  TempDir dir;
  const std::string path = dir.path() + "/pkg";
  const std::string manifest = vouchkit_make(
      "package", path,
      {"signer=null", "second_signer=primary-production",
       R"(envelope_opts={"key_type": 1, "signature_length": 512,
                         "order": [3, 7, 8, 9, 10, 12, 13, 40, 11],
                         "extra": [[40, ")" + hex_bytes(300, 0x5c) + R"("]]})"});
  const std::string data = testsupport::read_file(path);
  Bytes image(data.begin(), data.end());
  const auto offset = static_cast<uint64_t>(manifest_number(manifest, "envelope_offset"));
  const auto length = static_cast<uint64_t>(manifest_number(manifest, "envelope_length"));

  code_sign_envelope e{};
  ASSERT_EQ(cs_parse_signature_envelope(image.data() + offset, static_cast<uint32_t>(length), &e), 0);
  const uint64_t second = offset + e.second_signature_tlv_offset;
  const uint64_t first = offset + e.signature_tlv_offset;
  const uint64_t left_out = 3 + e.signature_length;
  ASSERT_EQ(e.signature_length, 512);
  cs_cleanup_signature_envelope(&e);
  ASSERT_LT(second + left_out, first);

  // The signed bytes, hashed by openssl: 56 zeros for the head, then the
  // image without [second, second + 515) and [first, first + 515).
  Bytes stream(56, 0);
  stream.insert(stream.end(), image.begin() + 56, image.begin() + static_cast<long>(second));
  stream.insert(stream.end(), image.begin() + static_cast<long>(second + left_out),
                image.begin() + static_cast<long>(first));
  stream.insert(stream.end(), image.begin() + static_cast<long>(first + left_out), image.end());
  const auto r = testsupport::sh("openssl dgst -sha512 -binary '" + dir.file("stream", stream) +
                                 "' | od -An -tx1 -v | tr -d ' \\n'");
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes digest = from_hex(r.out);
  const std::string sig = testsupport::read_file(openssl_sign(dir, "primary-production", digest));
  ASSERT_EQ(sig.size(), 256u);
  std::copy(sig.begin(), sig.end(), image.begin() + static_cast<long>(second + 3));

  Bytes hash(64);
  const Artefact a{path, image, manifest, offset, length, digest};
  EXPECT_EQ(buffer(image, a, kPackage, &hash), 0);
  EXPECT_EQ(hash, digest);
}

class DetachedSignature : public VerifyDriver {};

// A storage of version 1 records of the primary production key, one per
// product name, signed by the rollover key as the built-in ones are.
Bytes record_storage(const std::vector<std::string>& products, const char* version = "A") {
  std::string spec = R"({"version": 1, "records": [)";
  for (size_t i = 0; i < products.size(); ++i)
    spec += std::string(i ? ", " : "") + R"({"key": "primary-production", "product_name": ")" +
            products[i] + R"(", "key_version": ")" + version + "\"}";
  return record_file(spec + "]}").bytes;
}

TEST_F(DetachedSignature, Results) {
  const Bytes digest = sha512(Bytes{'d', 'e', 't'});
  const std::string primary = openssl_detached("primary-production", digest);
  const std::string backup = openssl_detached("backup-special", digest);
  const std::string foreign = openssl_detached("foreign", digest);
  const std::string long_one = openssl_detached("primary-production", digest, true);
  struct Row {
    const char* what;
    const std::string* text;
    const char* product;
    unsigned operation;
    int expected;
  } rows[] = {
      {"primary key", &primary, nullptr, 0, 0},
      {"backup key after the primary walk", &backup, nullptr, 0, 0},
      {"a key of no storage", &foreign, nullptr, 0, 19},
      {"product of every record", &primary, "EVANTR", 0, 0},
      {"product no record carries", &primary, "OTHER", 0, 29},
      {"257 bytes with a zero first", &long_one, nullptr, 0, 19},
      {"0x200: the platform's primary keys are not asked", &primary, nullptr, 0x200, 19},
      {"0x200: the backup storage is still the platform's", &backup, nullptr, 0x200, 0},
  };
  for (const Row& r : rows) {
    const int rc = code_sign_verify_hash_signature(r.text->c_str(), digest.data(), 0, r.product,
                                                   r.operation);
    EXPECT_EQ(rc, r.expected) << r.what;
  }
  const std::string soft = openssl_detached("soft-production", digest);
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0x200), 0);
  EXPECT_EQ(code_sign_verify_hash_signature(soft.c_str(), digest.data(), 0, nullptr, 0), 19);

  // Inputs.
  EXPECT_EQ(code_sign_verify_hash_signature("", digest.data(), 0, nullptr, 0), 1);
  EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(code_sign_verify_hash_signature(nullptr, digest.data(), 0, nullptr, 0), 1);
  EXPECT_EQ(code_sign_verify_hash_signature("QQ", digest.data(), 0, nullptr, 0), 3);

  // SHOW prints the digest the signature carries.
  const std::string out = captured([&] {
    EXPECT_EQ(code_sign_verify_hash_signature(primary.c_str(), digest.data(), 1, nullptr, 0), 0);
  });
  EXPECT_EQ(out.rfind("Embedded Hash   SHA2: ", 0), 0u) << out;
  char first[16];
  std::snprintf(first, sizeof first, "%02x", digest[0]);
  EXPECT_NE(out.find(first), std::string::npos) << out;
}

TEST_F(DetachedSignature, ProductNamesMatchInTheirFirst75Characters) {
  const std::string name75(75, 'p');
  const Bytes digest = sha512(Bytes{'p'});
  const auto files = record_storage({name75 + "q"});
  const std::string text = openssl_detached("primary-production", digest);
  Bytes signature(256);
  char* out = reinterpret_cast<char*>(signature.data());
  ASSERT_EQ(cns_map_from_base64(text.c_str(), static_cast<int>(text.size()), &out), 256);
  unsigned char newest = 'A';
  EXPECT_EQ(code_sign_verify_rsa_signature_internal(signature.data(), 256, digest.data(), &newest,
                                                    files.data(), static_cast<int>(files.size()),
                                                    0, (name75 + "r").c_str()),
            0);
  EXPECT_EQ(code_sign_verify_rsa_signature_internal(signature.data(), 256, digest.data(), &newest,
                                                    files.data(), static_cast<int>(files.size()),
                                                    0, "p"),
            29);
  // A record of key version "a" is refused and not tried.
  const Bytes lower = record_storage({"EVANTR"}, "a");
  EXPECT_EQ(code_sign_verify_rsa_signature_internal(signature.data(), 256, digest.data(), &newest,
                                                    lower.data(), static_cast<int>(lower.size()),
                                                    0, nullptr),
            34);
}

TEST(VerifyArg, InitialiseAndSetters) {
  cs_verify_arg arg;
  std::memset(&arg, 0xA5, sizeof arg);
  ASSERT_EQ(sizeof arg, 16u);
  EXPECT_EQ(cs_verify_arg_initialize(&arg), 0);
  EXPECT_EQ(Bytes(reinterpret_cast<unsigned char*>(&arg), reinterpret_cast<unsigned char*>(&arg) + 16),
            Bytes(16, 0));
  EXPECT_EQ(cs_verify_arg_enable_ovc_md5(&arg, 1), 0);
  EXPECT_EQ(cs_verify_arg_set_operation_type(&arg, 64), 0);
  EXPECT_EQ(cs_verify_arg_set_desc_name(&arg, "pkg"), 0);
  EXPECT_EQ(arg.ovc_md5, 1);
  EXPECT_EQ(arg.operation_type, 64);
  EXPECT_STREQ(arg.desc_name, "pkg");
  EXPECT_EQ(cs_verify_arg_initialize(nullptr), 3);
  EXPECT_EQ(cs_verify_arg_enable_ovc_md5(nullptr, 1), 3);
  EXPECT_EQ(cs_verify_arg_set_operation_type(nullptr, 1), 3);
  EXPECT_EQ(cs_verify_arg_set_desc_name(nullptr, "x"), 3);
  cs_enable_debug_flag(4, 1);
  const std::string out = captured([] { EXPECT_EQ(code_sign_populate_rsa_public_key(nullptr, nullptr), 38); });
  cs_enable_debug_flag(4, 0);
  EXPECT_EQ(out, "\ncode_sign_populate_rsa_public_key: Cannot have null key record");
}

}  // namespace
