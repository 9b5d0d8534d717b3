#ifndef _CRYPTO_ALGAPI_H
#define _CRYPTO_ALGAPI_H
#include <linux/crypto.h>
/* Compares in time that does not depend on where the bytes differ. */
int crypto_memneq(const void *a, const void *b, size_t size);
#endif
