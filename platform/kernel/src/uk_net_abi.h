/*
 * Private interface between the core and the kernel-API layer for the
 * networking and crypto part of the stand-in (see uk_abi.h for the rules).
 */
#ifndef UK_NET_ABI_H
#define UK_NET_ABI_H
#include "uk_abi.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* ---- crypto over the host's libcrypto (core) ---- */
/* AES-CBC keyed once (a 16, 24 or 32-byte key; NULL otherwise or on
 * failure), then used by any number of callers at once; freeing wipes it. */
void *uk_aes_cbc_key(const unsigned char *key, uk_size_t keylen);
void uk_aes_cbc_free(void *keyed);
/* CBC without padding over len bytes (a multiple of 16); iv is updated to
 * the last ciphertext block, as the kernel's cbc does.  0 or -EINVAL. */
int uk_aes_cbc(void *keyed, unsigned char *iv, const unsigned char *in, unsigned char *out,
	       uk_size_t len, int encrypt);
/* HMAC-SHA256 keyed once (NULL on failure); a message's running state is
 * UK_HMAC_SHA256_STATE bytes of the caller's, started by init, fed by
 * update and finished (and wiped) by final. */
#define UK_HMAC_SHA256_STATE 112
void *uk_hmac_sha256_key(const unsigned char *key, uk_size_t keylen);
void uk_hmac_sha256_free(void *keyed);
void uk_hmac_sha256_init(const void *keyed, void *state);
void uk_hmac_sha256_update(void *state, const unsigned char *data, uk_size_t len);
void uk_hmac_sha256_final(const void *keyed, void *state, unsigned char *out32);
/* The next failure a test injected for what (UK_CRYPTO_FAIL_*), or 0. */
int uk_crypto_take_failure(int what);

/* ---- watched byte patterns (core) ---- */
/* Reports when n bytes at p hold a watched pattern; what names the block. */
void uk_watch_check(const void *p, uk_size_t n, const char *what);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
#endif
