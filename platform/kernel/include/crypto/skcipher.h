/*
 * Declares the symmetric cipher interface. A transform carries the key, and a request ties it to
 * source, destination, length and IV for one encrypt or decrypt call. Callers set the key on the
 * transform, fill the request through the setters below, then run it. The synchronous variant
 * wraps the ordinary transform and forwards to the same functions.
 */
#ifndef _CRYPTO_SKCIPHER_H
#define _CRYPTO_SKCIPHER_H
#include <linux/crypto.h>
#include <linux/scatterlist.h>
struct crypto_skcipher {
	unsigned int reqsize;
	struct crypto_tfm base;
};
/* A distinct type, so the compiler rejects an ordinary transform where a synchronous one is
   required. */
struct crypto_sync_skcipher {
	struct crypto_skcipher base;
};
struct skcipher_request {
	unsigned int cryptlen;
	u8 *iv;
	struct scatterlist *src;
	struct scatterlist *dst;
	struct crypto_skcipher *tfm;
	u32 flags;
	crypto_completion_t complete;
	void *data;
	void *__ctx[] CRYPTO_MINALIGN_ATTR;
};
/* The transform's reqsize must fit in this many bytes for a request built on the stack. */
#define MAX_SYNC_SKCIPHER_REQSIZE 384
#define SYNC_SKCIPHER_REQUEST_ON_STACK(name, tfm) \
	char __##name##_desc[sizeof(struct skcipher_request) + MAX_SYNC_SKCIPHER_REQSIZE] \
		CRYPTO_MINALIGN_ATTR; \
	struct skcipher_request *name = (void *)__##name##_desc
struct crypto_skcipher *crypto_alloc_skcipher(const char *alg_name, u32 type, u32 mask);
struct crypto_sync_skcipher *crypto_alloc_sync_skcipher(const char *alg_name, u32 type, u32 mask);
void crypto_free_skcipher(struct crypto_skcipher *tfm);
static inline void crypto_free_sync_skcipher(struct crypto_sync_skcipher *tfm)
{
	/* The check lets callers pass null on their cleanup paths. */
	if (tfm)
		crypto_free_skcipher(&tfm->base);
}
int crypto_skcipher_setkey(struct crypto_skcipher *tfm, const u8 *key, unsigned int keylen);
static inline int crypto_sync_skcipher_setkey(struct crypto_sync_skcipher *tfm, const u8 *key,
					      unsigned int keylen)
{
	return crypto_skcipher_setkey(&tfm->base, key, keylen);
}
/* Fixed at 16, the AES block size, which is also the length of a CBC IV. */
static inline unsigned int crypto_skcipher_ivsize(struct crypto_skcipher *tfm) { (void)tfm; return 16; }
static inline unsigned int crypto_skcipher_blocksize(struct crypto_skcipher *tfm) { (void)tfm; return 16; }
static inline unsigned int crypto_skcipher_reqsize(struct crypto_skcipher *tfm) { return tfm->reqsize; }
struct skcipher_request *skcipher_request_alloc(struct crypto_skcipher *tfm, gfp_t gfp);
void skcipher_request_free(struct skcipher_request *req);
static inline void skcipher_request_set_tfm(struct skcipher_request *req, struct crypto_skcipher *tfm)
{
	req->tfm = tfm;
}
static inline void skcipher_request_set_sync_tfm(struct skcipher_request *req,
						 struct crypto_sync_skcipher *tfm)
{
	req->tfm = &tfm->base;
}
static inline void skcipher_request_set_callback(struct skcipher_request *req, u32 flags,
						 crypto_completion_t compl, void *data)
{
	req->flags = flags;
	req->complete = compl;
	req->data = data;
}
/* Only the pointers are stored, so the scatterlists and the IV buffer must stay valid until the
   request has run. */
static inline void skcipher_request_set_crypt(struct skcipher_request *req,
					      struct scatterlist *src, struct scatterlist *dst,
					      unsigned int cryptlen, void *iv)
{
	req->src = src;
	req->dst = dst;
	req->cryptlen = cryptlen;
	req->iv = iv;
}
static inline void skcipher_request_zero(struct skcipher_request *req)
{
	/* Needs tfm to be set, since the context size comes from it; the wipe then clears tfm along
	   with the other fields. */
	memzero_explicit(req, sizeof(*req) + crypto_skcipher_reqsize(req->tfm));
}
int crypto_skcipher_encrypt(struct skcipher_request *req);
int crypto_skcipher_decrypt(struct skcipher_request *req);
#endif
