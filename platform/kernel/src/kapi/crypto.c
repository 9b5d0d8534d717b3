/*
 * The crypto API for "hmac(sha256)" (shash) and "cbc(aes)" (skcipher),
 * over the core's libcrypto calls.  Allocation and setkey may sleep and a
 * test can make them fail; setkey keys the host's state once, and the
 * transforms are wiped when freed, as the kernel's are.
 */
#include "internal.h"
#include <crypto/hash.h>
#include <crypto/skcipher.h>
#include <crypto/algapi.h>
#include "../uk_net_abi.h"
#define UK_NET_HARNESS_KERNEL_SIDE
#include "uk_net_harness.h"

/* Two static name strings double as type tags: allocation matches the requested name with strcmp,
   then stores the array's address in uk_alg, and keying and freeing pick the HMAC or AES routine
   by comparing that pointer. Both families share one allocate, key and free path, with the keyed
   state held in uk_impl. Starting a hash or running a cipher request gives -ENOKEY until a setkey
   has succeeded. Hash progress lives in the caller's descriptor, while cipher data passes through
   a temporary linear buffer. */
static const char hmac_sha256[] = "hmac(sha256)";
static const char cbc_aes[] = "cbc(aes)";

static int injected(int what, const void *caller, const char *call)
{
	uk_might_sleep_code(call, caller);
	return uk_crypto_take_failure(what);
}

static void *tfm_alloc(const char *alg_name, const char *want, size_t size, const void *caller,
		       const char *call)
{
	void *tfm;
	int err;

	if (strcmp(alg_name, want))
		return ERR_PTR(-ENOENT);
	err = uk_crypto_take_failure(UK_CRYPTO_FAIL_ALLOC);
	if (err) {
		/* uk_alloc is not reached on this path, so the sleep check has to be made here. */
		uk_might_sleep_code(call, caller);
		return ERR_PTR(err);
	}
	/* The allocation itself checks that it may sleep. */
	tfm = uk_alloc(size, UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP | UK_ALLOC_ZERO, caller);
	return tfm ? tfm : ERR_PTR(-ENOMEM);
}

/* Clearing uk_impl at the end makes a repeated call return at once instead of freeing the state
   twice. */
static void tfm_unkey(struct crypto_tfm *base)
{
	if (!base->uk_impl)
		return;
	if (base->uk_alg == hmac_sha256)
		uk_hmac_sha256_free(base->uk_impl);
	else
		uk_aes_cbc_free(base->uk_impl);
	base->uk_impl = NULL;
}

static void tfm_free(struct crypto_tfm *base, void *tfm, size_t size, const void *caller)
{
	/* The keyed state must go first, because the wipe below also clears uk_impl, the pointer to
	   it. */
	tfm_unkey(base);
	memzero_explicit(tfm, size);
	uk_free(tfm, caller);
}

/* Keys the host's state; a failed setkey leaves the earlier key. */
static int tfm_setkey(struct crypto_tfm *base, const u8 *key, unsigned int keylen,
		      const void *caller, const char *call)
{
	int err = injected(UK_CRYPTO_FAIL_SETKEY, caller, call);
	void *keyed;

	if (err)
		return err;
	if (base->uk_alg == hmac_sha256)
		keyed = uk_hmac_sha256_key(key, keylen);
	else
		keyed = uk_aes_cbc_key(key, keylen);
	if (!keyed)
		return -ENOMEM;
	tfm_unkey(base);
	base->uk_impl = keyed;
	return 0;
}

/* ---- hmac(sha256) ---- */
struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask)
{
	struct crypto_shash *tfm;

	(void)type;
	(void)mask;
	tfm = tfm_alloc(alg_name, hmac_sha256, sizeof(*tfm), UK_CALLER, "crypto_alloc_shash");
	if (!IS_ERR(tfm)) {
		/* On-stack descriptors are sized by HASH_MAX_DESCSIZE, so a larger state would overrun
		   them; the build stops instead. */
		BUILD_BUG_ON(UK_HMAC_SHA256_STATE > HASH_MAX_DESCSIZE);
		tfm->descsize = UK_HMAC_SHA256_STATE;
		tfm->base.uk_alg = hmac_sha256;
	}
	return tfm;
}

void crypto_free_shash(struct crypto_shash *tfm)
{
	if (!IS_ERR_OR_NULL(tfm))
		tfm_free(&tfm->base, tfm, sizeof(*tfm), UK_CALLER);
}

int crypto_shash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen)
{
	return tfm_setkey(&tfm->base, key, keylen, UK_CALLER, "crypto_shash_setkey");
}

unsigned int crypto_shash_digestsize(struct crypto_shash *tfm)
{
	(void)tfm;
	return 32;
}

int crypto_shash_init(struct shash_desc *desc)
{
	const struct crypto_tfm *base = &desc->tfm->base;

	if (!base->uk_impl)
		return -ENOKEY;
	uk_hmac_sha256_init(base->uk_impl, desc->__ctx);
	return 0;
}

int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	uk_hmac_sha256_update(desc->__ctx, data, len);
	return 0;
}

/* Needs the key again to finish the HMAC, so the transform must keep the same key from init to
   final; a setkey in between replaces uk_impl. */
int crypto_shash_final(struct shash_desc *desc, u8 *out)
{
	uk_hmac_sha256_final(desc->tfm->base.uk_impl, desc->__ctx, out);
	return 0;
}

int crypto_shash_digest(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	int err = crypto_shash_init(desc);

	if (err)
		return err;
	/* Only init can fail; update and final return 0 in every case. */
	crypto_shash_update(desc, data, len);
	return crypto_shash_final(desc, out);
}

/* ---- cbc(aes) ---- */
static struct crypto_skcipher *skcipher_alloc(const char *alg_name, const void *caller,
					      const char *call)
{
	/* Plain and sync transforms are both allocated at the sync size, which lets
	   crypto_free_skcipher wipe and free either kind. */
	struct crypto_skcipher *tfm = tfm_alloc(alg_name, cbc_aes, sizeof(struct crypto_sync_skcipher),
						caller, call);

	if (!IS_ERR(tfm))
		tfm->base.uk_alg = cbc_aes;
	return tfm;
}

struct crypto_skcipher *crypto_alloc_skcipher(const char *alg_name, u32 type, u32 mask)
{
	(void)type;
	(void)mask;
	return skcipher_alloc(alg_name, UK_CALLER, "crypto_alloc_skcipher");
}

struct crypto_sync_skcipher *crypto_alloc_sync_skcipher(const char *alg_name, u32 type, u32 mask)
{
	(void)type;
	(void)mask;
	return (struct crypto_sync_skcipher *)skcipher_alloc(alg_name, UK_CALLER,
							      "crypto_alloc_sync_skcipher");
}

void crypto_free_skcipher(struct crypto_skcipher *tfm)
{
	if (!IS_ERR_OR_NULL(tfm))
		tfm_free(&tfm->base, tfm, sizeof(struct crypto_sync_skcipher), UK_CALLER);
}

int crypto_skcipher_setkey(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen)
{
	/* AES takes keys of 128, 192 or 256 bits; other lengths are refused before the earlier key is
	   touched. */
	if (keylen != 16 && keylen != 24 && keylen != 32)
		return -EINVAL;
	return tfm_setkey(&tfm->base, key, keylen, UK_CALLER, "crypto_skcipher_setkey");
}

struct skcipher_request *skcipher_request_alloc(struct crypto_skcipher *tfm, gfp_t gfp)
{
	struct skcipher_request *req;

	req = uk_alloc(sizeof(*req) + tfm->reqsize,
		       UK_ALLOC_TRACK | UK_ALLOC_ZERO |
			       (gfpflags_allow_blocking(gfp) ? UK_ALLOC_MAY_SLEEP : 0), UK_CALLER);
	if (req)
		req->tfm = tfm;
	return req;
}

void skcipher_request_free(struct skcipher_request *req)
{
	if (req) {
		/* The size is read through req->tfm, so a request must be freed while its transform still
		   exists. */
		memzero_explicit(req, sizeof(*req) + req->tfm->reqsize);
		uk_free(req, UK_CALLER);
	}
}

/* Gathers n bytes of a scatterlist into buf (or scatters them back). */
static int sg_copy(struct scatterlist *sg, u8 *buf, unsigned int n, bool to_sg)
{
	/* With entries of 10 and 30 bytes and n = 32, the chunks are 10 and min(30, 22) = 22. A list
	   that ends before n bytes gives -EINVAL, after the bytes it could hold were copied. */
	unsigned int done = 0, chunk;

	for (; sg && done < n; sg = sg_next(sg)) {
		chunk = min(sg->length, n - done);
		if (to_sg)
			memcpy(sg_virt(sg), buf + done, chunk);
		else
			memcpy(buf + done, sg_virt(sg), chunk);
		done += chunk;
	}
	return done == n ? 0 : -EINVAL;
}

static int cbc_crypt(struct skcipher_request *req, int encrypt)
{
	struct crypto_tfm *base = &req->tfm->base;
	unsigned int n = req->cryptlen;
	u8 *buf;
	int err;

	if (!base->uk_impl)
		return -ENOKEY;
	if (n % 16)
		return -EINVAL;
	if (!n)
		return 0;
	/* Source and destination may be split differently or be the same memory, so the data is
	   gathered, processed in place, and written out only if the cipher succeeded. */
	buf = uk_internal_alloc(n);
	err = sg_copy(req->src, buf, n, false);
	if (!err)
		err = uk_aes_cbc(base->uk_impl, req->iv, buf, buf, n, encrypt);
	if (!err)
		err = sg_copy(req->dst, buf, n, true);
	memzero_explicit(buf, n);
	uk_internal_free(buf);
	return err;
}

int crypto_skcipher_encrypt(struct skcipher_request *req) { return cbc_crypt(req, 1); }
int crypto_skcipher_decrypt(struct skcipher_request *req) { return cbc_crypt(req, 0); }

/* Reads all size bytes with no early exit, so the time taken does not show where the first
   difference lies. The volatile reads keep the compiler from shortening the loop. */
int crypto_memneq(const void *a, const void *b, size_t size)
{
	const volatile u8 *x = a, *y = b;
	u8 neq = 0;

	while (size--)
		neq |= *x++ ^ *y++;
	return neq != 0;
}
