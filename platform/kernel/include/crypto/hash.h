/*
 * Declares the synchronous hash interface, in which a shared transform holds the algorithm and a
 * descriptor holds one running computation. A descriptor needs its tfm set before use, then goes
 * through init, update and final, or through digest in one call.
 */
#ifndef _CRYPTO_HASH_H
#define _CRYPTO_HASH_H
#include <linux/crypto.h>
#include <linux/scatterlist.h>
struct crypto_shash {
	unsigned int descsize;
	struct crypto_tfm base;
};
struct shash_desc {
	struct crypto_shash *tfm;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};
#define HASH_MAX_DIGESTSIZE 64
#define HASH_MAX_DESCSIZE 360   /* room for the largest hash state */
/* The room is fixed by HASH_MAX_DESCSIZE, so the transform's descsize must not exceed 360. The
   storage starts uninitialized. */
#define SHASH_DESC_ON_STACK(shash, ctx) \
	char __##shash##_desc[sizeof(struct shash_desc) + HASH_MAX_DESCSIZE] \
		__aligned(__alignof__(struct shash_desc)); \
	struct shash_desc *shash = (struct shash_desc *)__##shash##_desc
struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask);
void crypto_free_shash(struct crypto_shash *tfm);
int crypto_shash_setkey(struct crypto_shash *tfm, const u8 *key, unsigned int keylen);
unsigned int crypto_shash_digestsize(struct crypto_shash *tfm);
static inline unsigned int crypto_shash_descsize(struct crypto_shash *tfm) { return tfm->descsize; }
int crypto_shash_init(struct shash_desc *desc);
int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len);
int crypto_shash_final(struct shash_desc *desc, u8 *out);
int crypto_shash_digest(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out);
static inline void shash_desc_zero(struct shash_desc *desc)
{
	/* The length is read through desc->tfm before the wipe, which also clears tfm; set it again
	   before reusing the descriptor. */
	memzero_explicit(desc, sizeof(*desc) + crypto_shash_descsize(desc->tfm));
}
static inline struct crypto_tfm *crypto_shash_tfm(struct crypto_shash *tfm) { return &tfm->base; }
#endif
