// The crypto stand-in's algorithms over the host's libcrypto: AES-CBC
// without padding and HMAC-SHA256, both keyed once when the transform's key
// is set (as the kernel's transforms are), and the failures a test injects.
//
// HMAC keeps the SHA-256 states after the inner and the outer pad; a
// message's running state is a copy of the inner one in the caller's
// descriptor, so a digest allocates nothing and one keyed transform serves
// any number of callers at once.  AES keeps one keyed context per direction;
// a caller that finds it taken by another thread keys a context of its own.
#define OPENSSL_SUPPRESS_DEPRECATED  // the plain SHA-256 state, for in-place copies
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "../uk_net_abi.h"
#include "core.h"
#include "uk_net_harness.h"

namespace {

constexpr int kEinval = 22;
constexpr size_t kBlock = 16;
constexpr size_t kHmacBlock = 64;

static_assert(sizeof(SHA256_CTX) <= UK_HMAC_SHA256_STATE, "the descriptor's state is too small");

std::array<std::atomic<int>, 3> g_fail{};  // by UK_CRYPTO_FAIL_*

const EVP_CIPHER* cbc_for(size_t keylen) {
  switch (keylen) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

struct HmacKey {
  SHA256_CTX inner, outer;  // after key ^ ipad, key ^ opad
};

struct AesKey {
  const EVP_CIPHER* cipher;
  size_t keylen;
  unsigned char key[32];
  std::atomic<EVP_CIPHER_CTX*> idle[2];  // by direction (1: encrypt), keyed and free

  ~AesKey() {
    for (auto& slot : idle) EVP_CIPHER_CTX_free(slot.exchange(nullptr));
    OPENSSL_cleanse(key, sizeof(key));
  }

  EVP_CIPHER_CTX* keyed_context(int encrypt) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
      return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }

  EVP_CIPHER_CTX* take(int encrypt) {
    EVP_CIPHER_CTX* ctx = idle[encrypt].exchange(nullptr);
    return ctx ? ctx : keyed_context(encrypt);
  }

  void give_back(int encrypt, EVP_CIPHER_CTX* ctx) {
    EVP_CIPHER_CTX* none = nullptr;
    if (!idle[encrypt].compare_exchange_strong(none, ctx)) EVP_CIPHER_CTX_free(ctx);
  }
};

}  // namespace

extern "C" {

void* uk_aes_cbc_key(const unsigned char* key, uk_size_t keylen) {
  const EVP_CIPHER* cipher = cbc_for(keylen);
  if (!cipher) return nullptr;
  auto* k = new (std::nothrow) AesKey{cipher, keylen, {}, {}};
  if (!k) return nullptr;
  std::memcpy(k->key, key, keylen);
  for (int encrypt = 0; encrypt < 2; ++encrypt) {
    k->idle[encrypt] = k->keyed_context(encrypt);
    if (!k->idle[encrypt]) {
      delete k;
      return nullptr;
    }
  }
  return k;
}

void uk_aes_cbc_free(void* keyed) { delete static_cast<AesKey*>(keyed); }

int uk_aes_cbc(void* keyed, unsigned char* iv, const unsigned char* in, unsigned char* out,
               uk_size_t len, int encrypt) {
  auto* k = static_cast<AesKey*>(keyed);
  if (!k || len % kBlock) return -kEinval;
  if (len == 0) return 0;
  encrypt = encrypt ? 1 : 0;
  unsigned char next_iv[kBlock];
  if (!encrypt) std::memcpy(next_iv, in + len - kBlock, kBlock);  // before an in-place write
  EVP_CIPHER_CTX* ctx = k->take(encrypt);
  int outl = 0;
  const bool ok = ctx && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, encrypt) == 1 &&
                  EVP_CipherUpdate(ctx, out, &outl, in, static_cast<int>(len)) == 1 &&
                  static_cast<size_t>(outl) == len;
  if (ctx) k->give_back(encrypt, ctx);
  if (!ok) return -kEinval;
  std::memcpy(iv, encrypt ? out + len - kBlock : next_iv, kBlock);
  return 0;
}

void* uk_hmac_sha256_key(const unsigned char* key, uk_size_t keylen) {
  auto* k = new (std::nothrow) HmacKey;
  if (!k) return nullptr;
  unsigned char block[kHmacBlock] = {};
  if (keylen > kHmacBlock)
    SHA256(key, keylen, block);  // a long key is replaced by its digest
  else if (keylen)
    std::memcpy(block, key, keylen);
  unsigned char pad[kHmacBlock];
  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x36;
  SHA256_Init(&k->inner);
  SHA256_Update(&k->inner, pad, kHmacBlock);
  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x5c;
  SHA256_Init(&k->outer);
  SHA256_Update(&k->outer, pad, kHmacBlock);
  OPENSSL_cleanse(block, sizeof(block));
  OPENSSL_cleanse(pad, sizeof(pad));
  return k;
}

void uk_hmac_sha256_free(void* keyed) {
  if (!keyed) return;
  OPENSSL_cleanse(keyed, sizeof(HmacKey));
  delete static_cast<HmacKey*>(keyed);
}

void uk_hmac_sha256_init(const void* keyed, void* state) {
  std::memcpy(state, &static_cast<const HmacKey*>(keyed)->inner, sizeof(SHA256_CTX));
}

void uk_hmac_sha256_update(void* state, const unsigned char* data, uk_size_t len) {
  SHA256_Update(static_cast<SHA256_CTX*>(state), data, len);
}

void uk_hmac_sha256_final(const void* keyed, void* state, unsigned char* out32) {
  unsigned char inner[SHA256_DIGEST_LENGTH];
  SHA256_Final(inner, static_cast<SHA256_CTX*>(state));
  SHA256_CTX outer = static_cast<const HmacKey*>(keyed)->outer;
  SHA256_Update(&outer, inner, sizeof(inner));
  SHA256_Final(out32, &outer);
  OPENSSL_cleanse(inner, sizeof(inner));
  OPENSSL_cleanse(state, sizeof(SHA256_CTX));
}

int uk_crypto_take_failure(int what) {
  if (what <= 0 || what >= static_cast<int>(g_fail.size())) return 0;
  return g_fail[what].exchange(0);
}

void uk_crypto_fail_next(int what, int err) noexcept {
  if (what > 0 && what < static_cast<int>(g_fail.size())) g_fail[what].store(err);
}

}  // extern "C"
