/*
 * Code-signing verification library: message digests, RSA arithmetic and
 * PKCS#1 v1.5 signature check, result codes and debug output.
 */
#ifndef VOUCH_H
#define VOUCH_H

#include <stdint.h>

#include "c_api.h"
#include "vouch_storages.h"

C_API_BEGIN

/* ---- message digests --------------------------------------------------- */

/* SHA-512 context, owned by the caller. */
typedef struct SHA512Context {
	uint64_t state[8];        /* working hash values H0..H7 */
	uint64_t bit_count;       /* message length absorbed so far, in bits */
	uint32_t fill;            /* bytes waiting in block, 0..127 */
	unsigned char block[128]; /* partial message block */
} SHA512Context;

void SHA512Init(SHA512Context *context) C_NOEXCEPT;
/* Absorbs LENGTH bytes; the result carries no meaning. */
int SHA512Update(SHA512Context *context, const void *data, uint32_t length) C_NOEXCEPT;
/* Writes the 64-byte digest; the context is left as it is. */
void SHA512Final(unsigned char *digest, SHA512Context *context) C_NOEXCEPT;

/* MD5 context, owned by the caller. */
typedef struct CsMD5Context {
	uint32_t state[4];         /* A, B, C, D */
	uint32_t count[2];         /* length in bits, low word first */
	unsigned char buffer[64];  /* partial block */
} CsMD5Context;

void cs_MD5Init(CsMD5Context *context) C_NOEXCEPT;
void cs_MD5Update(CsMD5Context *context, const void *data, uint32_t length) C_NOEXCEPT;
/* Writes the 16-byte digest, then sets the whole context to zero. */
void cs_MD5Final(unsigned char *digest, CsMD5Context *context) C_NOEXCEPT;

/* SHA-1 context, owned by the caller. */
typedef struct CsSHA1Context {
	uint32_t intermediate_hash[5]; /* H0..H4 */
	uint32_t length_low;           /* length in bits, low word */
	uint32_t length_high;          /* length in bits, high word */
	int16_t block_index;           /* bytes in message_block, 0..63 */
	unsigned char message_block[64];
	int computed;                  /* non-zero once the digest exists */
	int corrupted;                 /* 0, or the code that poisons the context */
} CsSHA1Context;

/* Results: 0 success, 1 missing argument or message too long, 3 input after
 * the result (the context stays poisoned with the code). */
int cs_SHA1Reset(CsSHA1Context *context) C_NOEXCEPT;
int cs_SHA1Input(CsSHA1Context *context, const void *data, uint32_t length) C_NOEXCEPT;
int cs_SHA1Result(CsSHA1Context *context, unsigned char *digest) C_NOEXCEPT;

/* Known-answer self tests: 0 when the primitive works; 64 (SHA-512), 65 or 66
 * (RSA: 65 when the check could not run, 66 when it ran and refused). */
int cs_sha2_self_test(int verbose) C_NOEXCEPT;
int cs_self_test_rsa2048(int verbose) C_NOEXCEPT;

/* ---- RSA arithmetic ---------------------------------------------------- */

#define RSALIB_MAX_DIGITS 129

/* Unsigned big number of 32-bit digits, least significant first. */
typedef struct RsaLibNumber {
	int32_t capacity;                 /* always RSALIB_MAX_DIGITS */
	int32_t used;                     /* significant digits, 0 for zero */
	uint32_t n[RSALIB_MAX_DIGITS];
} RsaLibNumber;

/* A modulus prepared for repeated reduction; owned by the caller. */
typedef struct RsaLibModEngine {
	RsaLibNumber *divisor;  /* normalised modulus (a pool number), or NULL */
	uint32_t shift;         /* left shift that normalised it, 0..31 */
	uint32_t top_digit;     /* divisor's most significant digit */
	uint32_t second_digit;  /* the digit below it, 0 for one digit */
} RsaLibModEngine;

/* Public key: exponent and modulus size in host order, then the big-endian
 * modulus.  Users allocate 8 bytes plus the modulus. */
typedef struct rsa_public_key {
	uint32_t exponent;
	uint32_t modulus_size;
	unsigned char modulus[];
} rsa_public_key;

/* Numbers allocated now, and the highest value that count has reached. */
extern int32_t RsaLibCountBigNumInUse;
extern int32_t MaxBigNumInUse;

/*
 * Ownership: Add, AddInt, Sub, SubInt, Multiply, ModEngine, Mod and Exp
 * consume their first operand (they return it changed, or return a new number
 * and release it; on failure they release it and return NULL).  Other
 * operands are left alone.  Every number held is released with
 * RsaLibBigNumFree.  Numbers live in a process-wide pool of seven; each call
 * holds the pool's lock, so calls from several threads do not corrupt it, but
 * numbers are shared by all threads of the process.
 */
void init_all_globals(void) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumAlloc(int digits) C_NOEXCEPT;
void RsaLibBigNumFree(RsaLibNumber *number) C_NOEXCEPT;
void RsaLibBigNumCleanup(void) C_NOEXCEPT;

RsaLibNumber *RsaLibBigNumSet(uint32_t value) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumInitialize(int count, const uint32_t *digits) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumCopy(const RsaLibNumber *number) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumExtractFromUcharVectorBE(unsigned length,
                                                   const unsigned char *bytes) C_NOEXCEPT;
void RsaLibBigNumInsertToUcharVectorBE(const RsaLibNumber *number, unsigned length,
                                       unsigned char *output) C_NOEXCEPT;

int RsaLibBigNumCompare(const RsaLibNumber *a, const RsaLibNumber *b) C_NOEXCEPT;
int RsaLibBigNumCompareInt(const RsaLibNumber *a, uint32_t w) C_NOEXCEPT;
int RsaLibBigNumEqual(const RsaLibNumber *a, const RsaLibNumber *b) C_NOEXCEPT;

RsaLibNumber *RsaLibBigNumAdd(RsaLibNumber *a, const RsaLibNumber *b) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumAddInt(RsaLibNumber *a, uint32_t w) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumSub(RsaLibNumber *a, const RsaLibNumber *b) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumSubInt(RsaLibNumber *a, uint32_t w) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumMultiply(RsaLibNumber *a, const RsaLibNumber *b) C_NOEXCEPT;

int RsaLibBigNumInitModEngine(RsaLibModEngine *engine, const RsaLibNumber *m) C_NOEXCEPT;
void RsaLibBigNumDestructModEngine(RsaLibModEngine *engine) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumModEngine(RsaLibNumber *x, const RsaLibModEngine *engine) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumMod(RsaLibNumber *x, const RsaLibNumber *m) C_NOEXCEPT;
RsaLibNumber *RsaLibBigNumExp(RsaLibNumber *b, const RsaLibNumber *e,
                              const RsaLibNumber *m) C_NOEXCEPT;

/*
 * RSASSA-PKCS1-v1_5 check of SIGNATURE under KEY against DIGEST.  Returns 1
 * when the encoded message carries the SHA-512 DigestInfo with the digest, 2
 * when it carries the bare digest, 0 otherwise (also when the signature is
 * not exactly the modulus length or not below the modulus).  On success the
 * digest is copied to DIGEST_OUT when given.  RESERVED is not used.  Safe to
 * call from several threads at once.
 */
int rsalib_signature_verify(const rsa_public_key *key, const unsigned char *digest,
                            uint32_t digest_length, unsigned char *digest_out,
                            const unsigned char *signature, int32_t signature_length,
                            int reserved) C_NOEXCEPT;

/* ---- result codes and output ------------------------------------------- */

/* Text of a result code 0..91; "Unknown error code" for any other. */
const char *code_sign_decode_error_string(unsigned code) C_NOEXCEPT;

/* Formats into a 1,024-byte buffer (longer output is cut at 1,023
 * characters) and writes it to standard output; returns printf's result. */
int cs_printf_trace(const char *format, ...) C_NOEXCEPT __attribute__((format(printf, 1, 2)));
/* Prints COUNT bytes as hex, with a line break and 22 spaces after every
 * sixteenth byte. */
void print_hash(const unsigned char *bytes, unsigned count) C_NOEXCEPT;

C_API_END

#endif /* VOUCH_H */
