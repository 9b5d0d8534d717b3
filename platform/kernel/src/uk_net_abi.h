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
/* AES-CBC without padding over len bytes (a multiple of 16); iv is updated
 * to the last ciphertext block, as the kernel's cbc does.  0 or -EINVAL. */
int uk_aes_cbc(const unsigned char *key, uk_size_t keylen, unsigned char *iv,
	       const unsigned char *in, unsigned char *out, uk_size_t len, int encrypt);
/* Streaming HMAC-SHA256: a state made from a key, fed, and finished (which
 * frees it).  NULL on failure. */
void *uk_hmac_sha256_start(const unsigned char *key, uk_size_t keylen);
int uk_hmac_sha256_update(void *state, const unsigned char *data, uk_size_t len);
int uk_hmac_sha256_finish(void *state, unsigned char *out32);
void uk_hmac_sha256_abort(void *state);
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
