// The crypto stand-in's algorithms over the host's libcrypto: AES-CBC
// without padding and streaming HMAC-SHA256, and the failures a test injects.
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <atomic>
#include <cstring>

#include "../uk_net_abi.h"
#include "core.h"
#include "uk_net_harness.h"

namespace {

constexpr int kEinval = 22;
constexpr size_t kBlock = 16;

std::array<std::atomic<int>, 3> g_fail{};  // by UK_CRYPTO_FAIL_*

const EVP_CIPHER* cbc_for(size_t keylen) {
  switch (keylen) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

EVP_MAC* hmac() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

extern "C" {

int uk_aes_cbc(const unsigned char* key, uk_size_t keylen, unsigned char* iv,
               const unsigned char* in, unsigned char* out, uk_size_t len, int encrypt) {
  const EVP_CIPHER* cipher = cbc_for(keylen);
  if (!cipher || len % kBlock) return -kEinval;
  if (len == 0) return 0;
  unsigned char next_iv[kBlock];
  if (!encrypt) std::memcpy(next_iv, in + len - kBlock, kBlock);  // before an in-place write
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int outl = 0;
  const bool ok = ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out, &outl, in, static_cast<int>(len)) == 1 &&
                  static_cast<size_t>(outl) == len;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return -kEinval;
  std::memcpy(iv, encrypt ? out + len - kBlock : next_iv, kBlock);
  return 0;
}

void* uk_hmac_sha256_start(const unsigned char* key, uk_size_t keylen) {
  EVP_MAC* mac = hmac();
  if (!mac) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (!ctx) return nullptr;
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                               OSSL_PARAM_construct_end()};
  // A zero-length key is a valid HMAC key; libcrypto wants a non-null pointer.
  static const unsigned char empty = 0;
  if (EVP_MAC_init(ctx, keylen ? key : &empty, keylen, params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

int uk_hmac_sha256_update(void* state, const unsigned char* data, uk_size_t len) {
  if (!state) return -kEinval;
  return EVP_MAC_update(static_cast<EVP_MAC_CTX*>(state), data, len) == 1 ? 0 : -kEinval;
}

int uk_hmac_sha256_finish(void* state, unsigned char* out32) {
  if (!state) return -kEinval;
  auto* ctx = static_cast<EVP_MAC_CTX*>(state);
  size_t outl = 0;
  const int ok = EVP_MAC_final(ctx, out32, &outl, 32);
  EVP_MAC_CTX_free(ctx);
  return ok == 1 && outl == 32 ? 0 : -kEinval;
}

void uk_hmac_sha256_abort(void* state) { EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(state)); }

int uk_crypto_take_failure(int what) {
  if (what <= 0 || what >= static_cast<int>(g_fail.size())) return 0;
  return g_fail[what].exchange(0);
}

void uk_crypto_fail_next(int what, int err) noexcept {
  if (what > 0 && what < static_cast<int>(g_fail.size())) g_fail[what].store(err);
}

}  // extern "C"
