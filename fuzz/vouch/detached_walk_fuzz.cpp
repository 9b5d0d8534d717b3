// The key walks of a detached signature check
// (code_sign_verify_rsa_signature_internal and its version 2 twin) over any
// key storage, with a signature over a fixed digest made by this build
// tree's primary production key.  A model walks the same storage with the
// walk's own rules (records refused for their algorithm, a key version
// outside "A" to "Z", a product name that differs in its first 75
// characters, or, version 1 and not a rollover key, a key signature that
// fails; the result kept from the last refusal), taking each record's form
// from the record parsers (fuzzed on their own) and answering the RSA check
// itself: the signature verifies with exactly the key that made it.  Result,
// newest key version, the printed digest and the tracked allocator's balance
// are compared.
//
// Input: an options byte (bits 0-2 the product name, bit 3 show, bit 4 the
// version 2 walk), then the key storage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "vouch.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kNoKeys = 29, kNoFurtherRecord = 24, kInvalidKeyType = 28;
constexpr int kUnknownAlgorithm = 33, kInvalidVersion = 34, kFailed = 19;
constexpr uint8_t kRolloverKind = 3;
constexpr uint32_t kExponent = 65537;

const char* const kProducts[8] = {
    nullptr, "EVANTR", "OTHER", "", "EVANTR ",
    // 75 characters compared: these two differ only in the 76th.
    "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP",
    "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPR", "EVANTR\xff"};

Bytes g_signature, g_digest, g_modulus;

// The hexadecimal value of "KEY": "..." in a JSON line of vouchkit's.
Bytes hex_field(const char* file, const char* key) {
  FILE* f = std::fopen(file, "r");
  if (!f) std::abort();
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  const std::string quoted = std::string("\"") + key + "\": \"";
  const size_t at = text.find(quoted);
  if (at == std::string::npos) std::abort();
  Bytes out;
  for (size_t i = at + quoted.size(); i + 1 < text.size() && text[i] != '"'; i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The RSA check's answer, without the library: the signature was made with
// one key, and that key alone verifies it.  The key written with leading
// zero bytes is the same number, and whether the check takes such a modulus
// is the RSA code's own rule: the model does not say (kUnsure).
enum Answer { kNo, kYes, kUnsure };

Answer verifies(const unsigned char* modulus, size_t length, uint32_t exponent) {
  size_t zeros = 0;
  while (zeros < length && modulus[zeros] == 0) ++zeros;
  if (exponent != kExponent || length - zeros != g_modulus.size() ||
      std::memcmp(modulus + zeros, g_modulus.data(), g_modulus.size()) != 0)
    return kNo;
  return zeros == 0 ? kYes : kUnsure;
}

struct V1 {
  using Record = code_sign_key_record;
  static int parse(const unsigned char** c, Record* r, uint32_t* consumed, int size) {
    return code_sign_parse_key_record(c, r, consumed, size);
  }
  static void release(Record* r) { code_sign_cleanup_key_record(r); }
  static uint8_t algorithm(const Record& r) { return r.sign_algo; }
  static const char* product(const Record& r) { return r.product_name; }
  static int key_signature(const Record& r) {
    return r.key_type == kRolloverKind ? 0 : cs_verify_key_signature(&r);
  }
  static int walk(const Bytes& keys, const char* product, int show, unsigned char* newest) {
    return code_sign_verify_rsa_signature_internal(g_signature.data(), int(g_signature.size()),
                                                   g_digest.data(), newest, keys.data(),
                                                   int(keys.size()), show, product);
  }
};

struct V2 {
  using Record = code_sign_key_record_v2;
  static int parse(const unsigned char** c, Record* r, uint32_t* consumed, int size) {
    return code_sign_parse_key_record_v2(c, r, consumed, uint32_t(size));
  }
  static void release(Record* r) { code_sign_cleanup_key_record_v2(r); }
  static uint8_t algorithm(const Record& r) { return r.key_algo; }
  static const char* product(const Record& r) { return r.product_name; }
  static int key_signature(const Record&) { return 0; }  // from the trust anchor
  static int walk(const Bytes& keys, const char* product, int show, unsigned char* newest) {
    return code_sign_verify_rsa_signature_internal_v2(g_signature.data(), int(g_signature.size()),
                                                      g_digest.data(), newest, keys.data(),
                                                      int(keys.size()), show, product);
  }
};

// The walk's result, or -1 when the model cannot tell.
template <class W>
int model_walk(const Bytes& keys, const char* product, unsigned char* newest) {
  if (keys.empty()) return kNoKeys;
  int result = kNoKeys;
  const unsigned char* cursor = keys.data();
  uint32_t consumed = 0;
  for (;;) {
    typename W::Record r{};
    const uint32_t before = consumed;
    const int rc = W::parse(&cursor, &r, &consumed, int(keys.size()));
    Answer verified = kNo;
    if (rc != 0) {
      if (rc != kNoFurtherRecord && rc != kInvalidKeyType) result = rc;
    } else if (W::algorithm(r) != 1) {
      result = kUnknownAlgorithm;
    } else if (r.key_version < 'A' || r.key_version > 'Z') {
      result = kInvalidVersion;
    } else if (product && (!W::product(r) || std::strncmp(W::product(r), product, 75) != 0)) {
      // passed over
    } else if (const int checked = W::key_signature(r); checked != 0) {
      result = checked;
    } else {
      if (r.key_version > *newest) *newest = r.key_version;
      verified = verifies(r.modulus, r.modulus_length, r.public_exponent);
      result = 0;
    }
    W::release(&r);
    if (verified == kYes) return 0;
    if (verified == kUnsure) return -1;
    if (rc == kNoFurtherRecord || consumed >= keys.size() || consumed == before) break;
  }
  return result == 0 ? kFailed : result;
}

template <class W>
void check(const Bytes& keys, const char* product, int show) {
  unsigned char newest = 'A', model_newest = 'A';
  int result = -1;
  const std::string out =
      fuzzsupport::stdout_of([&] { result = W::walk(keys, product, show, &newest); });
  const int expected = model_walk<W>(keys, product, &model_newest);
  if (expected < 0) return;
  FUZZ_CHECK(result == expected, "walk gave %d, the model %d", result, expected);
  FUZZ_CHECK(newest == model_newest, "newest version %c, the model's %c", newest, model_newest);
  const bool shown = out.find("Embedded Hash   SHA2: ") != std::string::npos;
  FUZZ_CHECK(shown == (show && result == 0), "the digest line is %s", shown ? "there" : "missing");
  if (shown) {
    char first[4];
    std::snprintf(first, sizeof first, "%02x", g_digest[0]);
    FUZZ_CHECK(out.find(first) != std::string::npos, "the digest shown is not the signed one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_signature = hex_field(DETACHED_SIGNATURE, "signature");
  g_digest = hex_field(DETACHED_SIGNATURE, "digest");
  g_modulus = hex_field(DETACHED_KEY, "modulus");
  if (g_signature.size() != 256 || g_digest.size() != 64 || g_modulus.size() != 256) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes keys(data + 1, data + size);
  const char* product = kProducts[data[0] & 7];
  const int show = (data[0] >> 3) & 1;
  if (data[0] & 0x10)
    check<V2>(keys, product, show);
  else
    check<V1>(keys, product, show);
  FUZZ_CHECK(quillet_outstanding_total() == 0, "tracked blocks left");
  return 0;
}
