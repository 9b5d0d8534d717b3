/* The crypto API (stand-in): "hmac(sha256)" and "cbc(aes)" over the host's
 * libcrypto; allocation and setkey may sleep and can be made to fail. */
#ifndef _LINUX_CRYPTO_H
#define _LINUX_CRYPTO_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/err.h>
#define CRYPTO_ALG_ASYNC 0x00000080
#define CRYPTO_ALG_TYPE_MASK 0x0000000f
#define CRYPTO_TFM_REQ_MAY_SLEEP 0x00000200
#define CRYPTO_TFM_REQ_MAY_BACKLOG 0x00000400
#define CRYPTO_MINALIGN 16
#define CRYPTO_MINALIGN_ATTR __attribute__((aligned(CRYPTO_MINALIGN)))
struct crypto_tfm {
	u32 crt_flags;
	const char *uk_alg;
	void *uk_impl;          /* the host's keyed state: set by setkey, wiped when freed */
};
typedef void (*crypto_completion_t)(void *req, int err);
#endif
