/*
 * Code-signing verification library: message digests, RSA arithmetic and
 * PKCS#1 v1.5 signature check, the vocabulary and result texts, debug output,
 * file wrappers, Base64 and the signature envelope.
 */
#ifndef VOUCH_H
#define VOUCH_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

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

/* ---- names, texts and output ------------------------------------------- */

/*
 * Decoders of the library's vocabulary table.  Each returns a constant text;
 * an index past its section's last entry returns the section's fallback
 * (given in brackets).
 */
const char *code_sign_env_decode_name(unsigned index) C_NOEXCEPT;          /* 0-14 ["UNKNOWN TYPE"] */
const char *code_sign_ldwm_decode_algo_string(unsigned index) C_NOEXCEPT;  /* 0-4 ["Unknown"] */
const char *code_sign_ldwm_decode_sig_string(unsigned index) C_NOEXCEPT;   /* 0-4 ["Unknown"] */
const char *code_sign_ldwm_decode_w_parm_string(unsigned index) C_NOEXCEPT;   /* 0-4 ["Unknown"] */
const char *code_sign_ldwm_decode_mts_algo_string(unsigned index) C_NOEXCEPT; /* 0-4 ["Unknown"] */
const char *code_sign_ldwm_decode_mts_path_string(unsigned index) C_NOEXCEPT; /* 0-4 ["Unknown"] */
const char *code_sign_key_record_decode_name(unsigned index) C_NOEXCEPT;    /* 0-8 ["UNKNOWN TYPE"] */
const char *code_sign_key_record_decode_name_v2(unsigned index) C_NOEXCEPT; /* 0-23 ["UNKNOWN TYPE"] */
const char *code_sign_get_keyname(unsigned index) C_NOEXCEPT;      /* 0-3 ["UNKNOWN TYPE"] */
const char *code_sign_get_key_string(unsigned index) C_NOEXCEPT;   /* 0-3 ["Unknown"] */
const char *code_sign_decode_show_msgs(unsigned index) C_NOEXCEPT; /* 0-32 ["Unknown show message"] */
const char *code_sign_decode_entity_string(unsigned index) C_NOEXCEPT; /* 0-7 ["Unknown entity"] */
const char *code_sign_decode_key_storage_type_string(unsigned index) C_NOEXCEPT; /* 0-4 ["Unknown"] */
/* Text of a result code 0..91 ["Unknown error code"]. */
const char *code_sign_decode_error_string(unsigned code) C_NOEXCEPT;
/* User message templates 0..20, printf formats ["Unknown error msg"]. */
const char *code_sign_decode_error_msg_string(unsigned index) C_NOEXCEPT;

/*
 * Debug classes, all 0 at load.  The class value given to cs_debug_print is
 * the flag's bit in cs_enable_debug_flag's mask: 1 key, 2 envelope, 4 errors,
 * 8 verbose, 16 show commands, 32 revocation, 64 install sums.
 */
extern int32_t cs_debug_key;
extern int32_t cs_debug_envelope;
extern int32_t cs_debug_errors;
extern int32_t cs_debug_verbose;
extern int32_t cs_debug_show_cmd;
extern int32_t cs_debug_revocation;
extern int32_t cs_debug_install;

/* Stores VALUE in the flag of every class whose bit is set in MASK. */
void cs_enable_debug_flag(int mask, int value) C_NOEXCEPT;
/* Formats as cs_printf_trace does, then prints only when DEBUG_CLASS is one of
 * the seven class values and its flag is non-zero. */
void cs_debug_print(int debug_class, const char *format, ...) C_NOEXCEPT
	__attribute__((format(printf, 2, 3)));
/* Formats into a 1,024-byte buffer (longer output is cut at 1,023
 * characters) and writes it to standard output; returns printf's result. */
int cs_printf_trace(const char *format, ...) C_NOEXCEPT __attribute__((format(printf, 1, 2)));
/* Prints "\n" on the verbose class, then "\n" on the errors class. */
void env_dummy_warning_mute_function(void) C_NOEXCEPT;
/* Prints COUNT bytes as hex, with a line break and 22 spaces after every
 * sixteenth byte: print_hash through cs_printf_trace, ttyprint_hash with
 * printf and putchar (for output at a terminal). */
void print_hash(const unsigned char *bytes, unsigned count) C_NOEXCEPT;
void ttyprint_hash(const unsigned char *bytes, unsigned count) C_NOEXCEPT;

/*
 * Prints the user line for verification result CODE about the image NAME
 * ("software" when NULL):
 *   0   "Digital signature successfully verified in file NAME"
 *   4   "%Error verifying NAME: Digital signature is not present"
 *   any other code with TEXT: "%Error verifying NAME: TEXT"
 * and without TEXT:
 *   19  "%Error verifying NAME: Digital signature verification failure"
 *   20  "NAME signed with special key will not be booted"
 *   21  "NAME booting not allowed."
 *   29  "%Error verifying NAME: No valid keys found"
 *   51  "%Error verifying NAME. Envelope and key record key versions do not match"
 *   any other: "%Error verifying NAME: " and the code's text.
 */
void cs_errmsg(int code, const char *name, const char *text) C_NOEXCEPT;

/* ---- file wrappers ----------------------------------------------------- */

/* Each returns what the system call returns and leaves errno as it set it;
 * failures are explained on the errors debug class. */
int cs_open(const char *path, int flags, mode_t mode) C_NOEXCEPT;
int cs_close(int fd) C_NOEXCEPT;
/* One read(); the count read, negative on error. */
int cs_read(int fd, void *buffer, size_t size) C_NOEXCEPT;
/* As cs_read; a negative SIZE fails with EINVAL and reads nothing. */
int cs_read_until(int fd, void *buffer, int size) C_NOEXCEPT;
/* The file's size; -1 for a directory, the negative fstat result on error. */
int64_t cs_fd_get_size(int fd) C_NOEXCEPT;
/* The new position; -1 (EOVERFLOW) for one beyond INT_MAX. */
int cs_lseek(int fd, int offset, int whence) C_NOEXCEPT;
/* Hooks where a platform could report progress or let other work run; they
 * do nothing here. */
void cs_fd_set_verbose(int fd, int flag) C_NOEXCEPT;
void cs_process_suspend(void) C_NOEXCEPT;

/* ---- Base64 ------------------------------------------------------------ */

/*
 * Decodes standard Base64 and returns the decoded length.  With OUT or *OUT
 * NULL it only returns the length; otherwise it writes the bytes at *OUT and
 * leaves *OUT behind them.  A text of fewer than 4 characters decodes to
 * nothing (0).  Characters outside the alphabet add no bits; nothing after
 * the last whole group of four is decoded.
 */
int cns_map_from_base64(const char *text, int length, char **out) C_NOEXCEPT;

/* ---- signature envelope ------------------------------------------------ */

/*
 * A parsed signature envelope, supplied by the caller.  The owned buffers
 * (each the value followed by a zero byte) come from the tracked allocator
 * and are released by cs_cleanup_signature_envelope.
 */
typedef struct code_sign_envelope {
	uint8_t version[2];            /* major, minor */
	uint32_t hdr_length;           /* H, the length of the TLV area */
	uint16_t signer_id_len;        /* length of the signer identity */
	char *signer_name;             /* owned text, or NULL */
	unsigned char *ca_serial_num;  /* owned bytes, or NULL */
	char *ca_name;                 /* owned text, or NULL */
	uint8_t digest_algo;           /* 0 SHA-512, 4 SHA3-384 */
	uint8_t sign_algo;             /* 1 RSA */
	uint8_t mod_size;              /* 0 for 2048 bits, 2 for 4096 */
	uint8_t key_type;              /* 1 production, 2 special, 3 rollover */
	unsigned char *signature;      /* owned, tag 11's value, or NULL */
	uint8_t key_version;           /* 'A'..'Z' */
	unsigned char *second_signature; /* owned, tag 13's 256 bytes, or NULL */
	uint64_t key_id;               /* tag 14, host order */
	uint16_t ca_serial_num_len;
	uint32_t signature_tlv_offset;        /* of tag 11's tag byte in the envelope */
	uint32_t second_signature_tlv_offset; /* of tag 13's tag byte */
	uint16_t signature_length;     /* of whichever of tags 11 and 13 was parsed last */
	uint32_t tag_mask;             /* bit t-1 for every tag t 1..32 seen (tag 0: bit 31) */
} code_sign_envelope;

/*
 * Parses LENGTH bytes at START into ENVELOPE; 0 or a result code.  Reads
 * nothing outside the LENGTH bytes.  The record is cleared first whenever
 * START is given, so cs_cleanup_signature_envelope is always safe afterwards;
 * after a failure the buffers filled so far stay for the caller to release.
 */
int cs_parse_signature_envelope(const unsigned char *start, uint32_t length,
                                code_sign_envelope *envelope) C_NOEXCEPT;
/* Parses and validates the algorithm, size, key type and key version fields;
 * on any failure the record is left released. */
int cs_parse_and_verify_signature_envelope(const unsigned char *start, uint32_t length,
                                           code_sign_envelope *envelope) C_NOEXCEPT;
/* Prints the record on standard output; nothing for NULL. */
void cs_dump_envelope_content(const code_sign_envelope *envelope) C_NOEXCEPT;
/* Releases the owned buffers and sets them to NULL; nothing for NULL. */
void cs_cleanup_signature_envelope(code_sign_envelope *envelope) C_NOEXCEPT;

/* A parsed LDWM (hash-based signature parameter) envelope. */
typedef struct code_sign_ldwm_envelope {
	uint8_t version[2];            /* 128.1 or 129.1 */
	uint32_t hdr_length;
	uint16_t signer_id_len;
	char *signer_name;             /* owned text, or NULL */
	unsigned char ca_serial_num[8]; /* at most 7 bytes kept, then a zero */
	unsigned char *ca_name;        /* owned bytes and a zero byte, or NULL */
	uint8_t key_type;              /* tag 7 */
	uint8_t ldwm_algo;             /* tag 8 */
	uint8_t ldwm_sig_type;         /* tag 9 */
	uint8_t w_parm;                /* tag 10 */
	uint8_t mts_parm;              /* tag 11 */
	uint8_t apath_parm;            /* tag 12 */
	uint16_t ca_name_len;
	uint32_t tag_mask;
} code_sign_ldwm_envelope;

/* Parses an LDWM envelope; the header-length rule of version 128.1 depends
 * on the board subtype name read from the CPLD platform device.  Reads
 * nothing outside the LENGTH bytes. */
int cs_parse_signature_ldwm_envelope(const unsigned char *start, uint32_t length,
                                     code_sign_ldwm_envelope *envelope) C_NOEXCEPT;
/* Releases the signer name and the CA name; nothing for NULL. */
void cs_cleanup_ldwm_signature_envelope(code_sign_ldwm_envelope *envelope) C_NOEXCEPT;

/* ---- key records --------------------------------------------------------- */

/*
 * A key storage is a run of key records.  The parsers read one record a call:
 * CURSOR points into the storage buffer, OFFSET counts the bytes between the
 * buffer's start and the cursor, SIZE is the buffer's size.  A call skips
 * bytes up to the next start tag, reads one record and leaves cursor and
 * offset after it (a record that does not fit ends the walk with cursor and
 * offset at the buffer's end).  Call again while the result is not 24 (no
 * further record) and the offset is below the size.  Nothing outside the
 * SIZE bytes is read.  The parsers keep no state.
 *
 * Results: 0, 1 (argument missing), 17 (no memory), 24 (no further record),
 * 25 (version 2 record revoked), 26 (bad start magic), 27 (bad end magic,
 * length or key info sum, or a record or TLV running past the buffer or its
 * TLV area), 28 (version 1 record revoked), 30 (tag repeated), 31 (bad pad
 * bytes), 32 (required tags missing: the record keeps what it parsed).
 */

/* A parsed version 1 record (start tag 0xAE), supplied by the caller.  The
 * owned buffers (each the value and a zero byte) come from the tracked
 * allocator and are released by code_sign_cleanup_key_record; the pointers
 * into the storage buffer are valid while that buffer lives. */
typedef struct code_sign_key_record {
	uint8_t key_type;              /* 1 production, 2 special, 3 rollover */
	uint8_t sign_algo;             /* 1 RSA */
	uint16_t key_info_length;      /* tag 3's length */
	unsigned char *modulus;        /* owned, big-endian, or NULL */
	uint32_t public_exponent;      /* host order */
	uint8_t key_version;           /* 'A'..'Z' */
	char *product_name;            /* owned text, or NULL */
	unsigned char *signature;      /* owned, or NULL */
	uint16_t modulus_length;
	uint16_t exponent_length;
	uint32_t tag_bitlist;          /* bit t-1 for every tag t 1..8 seen */
	uint16_t signature_length;
	const unsigned char *record_start; /* the start tag, in the storage */
	const unsigned char *span2_start;  /* the byte after the signature value */
	uint32_t span1_length;         /* record start up to the signature TLV */
	uint32_t span2_length;         /* span 2 start to the record's end */
} code_sign_key_record;

/* A parsed version 2 record (0xCE signed, 0xBE unsigned), supplied by the
 * caller; it owns nothing.  Values kept "as stored" are the record's bytes
 * in record order. */
typedef struct code_sign_key_record_v2 {
	uint8_t env_version[2];        /* as stored */
	uint8_t key_usage[2];          /* as stored */
	uint8_t start_timestamp[8];    /* as stored */
	uint8_t end_timestamp[8];      /* as stored */
	uint8_t key_format;
	uint16_t key_payload_length;   /* tag 6's length */
	unsigned char signature[257];  /* tag 7's 256 bytes and a zero byte */
	uint8_t key_type;
	uint8_t key_algo;              /* 1 RSA; others name non-RSA keys */
	uint16_t key_info_length;      /* tag 19's length */
	unsigned char modulus[258];    /* up to 257 bytes and a zero byte */
	uint32_t public_exponent;      /* host order */
	uint8_t key_version;
	char product_name[76];         /* up to 75 characters and a zero byte */
	uint16_t modulus_length;
	uint16_t exponent_length;
	uint32_t tag_bitlist;          /* bit t-1 for every tag t of 1..7, 17..23 seen */
	uint16_t signature_length;
	uint8_t start_tag;             /* 0xBE or 0xCE */
	uint64_t key_id;               /* host order */
	const unsigned char *record_start;
	const unsigned char *span2_start;
	uint32_t span1_length;
	uint32_t span2_length;
} code_sign_key_record_v2;

int code_sign_parse_key_record(const unsigned char **cursor, code_sign_key_record *record,
                               uint32_t *offset, int size) C_NOEXCEPT;
/* Releases the owned buffers and sets them to NULL; safe on a cleared or
 * failed record. */
void code_sign_cleanup_key_record(code_sign_key_record *record) C_NOEXCEPT;
/* Prints the record on standard output. */
void dump_key_record_info(const code_sign_key_record *record) C_NOEXCEPT;
/* Reports each of tags 1..8 as present (key class) or missing (errors). */
void code_sign_display_missing_tags(uint32_t tag_bitlist) C_NOEXCEPT;

int code_sign_parse_key_record_v2(const unsigned char **cursor, code_sign_key_record_v2 *record,
                                  uint32_t *offset, uint32_t size) C_NOEXCEPT;
void code_sign_cleanup_key_record_v2(code_sign_key_record_v2 *record) C_NOEXCEPT;
void dump_key_record_info_v2(const code_sign_key_record_v2 *record) C_NOEXCEPT;

/* Required tag sets of version 1 records: 0xFF (tags 1..8) for key types 1
 * and 2, 0x7F (no signature) for rollover keys. */
uint32_t cs_get_key_bitfield_val(void) C_NOEXCEPT;
uint32_t cs_get_rev_key_bitfield_val(void) C_NOEXCEPT;

/* ---- key-record signatures ------------------------------------------------ */

/*
 * Checks a parsed version 1 record's signature (SHA-512 over its two signed
 * spans) with the first record of the rollover key storage and, when that
 * fails and the process provides cs_platform_sec_rollover_key_supported()
 * returning non-zero, with the secondary rollover key.  0, 1 (record
 * missing), 35 (does not verify), 36 (signature not 256 bytes), 37 (no
 * rollover key).
 */
int cs_verify_key_signature(const code_sign_key_record *record) C_NOEXCEPT;

/*
 * Parse one record as the parsers do, then check key type EXPECTED_TYPE (28),
 * algorithm (33: version 1 needs 1, version 2 1 or 3) and key version 'A'..'Z'
 * (34); version 1 records of a type other than 3 also have their signature
 * checked.  After a parse the record stays filled whatever the result.
 * Version 2 records are used as they are: no signature, validity time or
 * usage check.
 */
int code_sign_parse_and_verify_key_record(const unsigned char **cursor,
                                          code_sign_key_record *record, uint8_t expected_type,
                                          uint32_t *offset, int size) C_NOEXCEPT;
int code_sign_parse_and_verify_key_record_v2(const unsigned char **cursor,
                                             code_sign_key_record_v2 *record,
                                             uint8_t expected_type, uint32_t *offset,
                                             uint32_t size) C_NOEXCEPT;

/* The secondary rollover key (storage 4) is tried only when the process
 * defines the optional platform hook
 *     int cs_platform_sec_rollover_key_supported(void);
 * (this library does not) and it returns non-zero. */

/* ---- key storages --------------------------------------------------------- */

/*
 * Storage numbers: 0 primary, 1 revocation (rollover key), 2 backup, 3 image
 * (never served), 4 secondary rollover.  Platform handles are the number + 1,
 * software handles the number + 10; only storages 0..2 are served.  Open
 * gives -1 for a storage not served; MODE (0 read, 1 write) is not used.
 * Stat stores the size and returns 0, or -1 for an unknown handle.  Read
 * copies at most the storage's size from its start and returns the count
 * copied (0 for an unknown handle).  These are interposable: a platform
 * library or program may define them.
 */
int platform_open_code_sign_storage(unsigned storage, int mode) C_NOEXCEPT;
int platform_stat_code_sign_storage(int handle, uint32_t *size) C_NOEXCEPT;
int platform_read_code_sign_storage(int handle, void *destination, unsigned length) C_NOEXCEPT;
/* Writes nothing; returns 0. */
int platform_write_code_sign_storage(int handle, unsigned offset, const void *source,
                                     unsigned length) C_NOEXCEPT;
int platform_close_code_sign_storage(int handle) C_NOEXCEPT;

int cs_open_code_sign_storage(unsigned storage, int mode) C_NOEXCEPT;
int cs_stat_code_sign_storage(int handle, uint32_t *size) C_NOEXCEPT;
int cs_read_code_sign_storage(int handle, void *destination, unsigned length) C_NOEXCEPT;
int cs_close_code_sign_storage(int handle) C_NOEXCEPT;

/*
 * Copies a whole storage into a fresh tracked-allocator block, which the
 * caller releases with __quillet_free: 0, 2 (no memory), 3 (BUFFER or LENGTH
 * missing), 57 (no handle), 60 (empty storage), 61 (no size), 62 (short read).
 * On failure *BUFFER is NULL.  The platform getter takes the trust anchor's
 * keys when cs_is_tessel_keys() returns 1 (storage 0: the allowed keys,
 * storage 1: the root key, others: NULL and length 0, with result 0).
 */
int code_sign_get_soft_key_record_buffer(void **buffer, uint32_t *length,
                                         unsigned storage) C_NOEXCEPT;
int code_sign_get_platform_key_record_buffer(void **buffer, uint32_t *length,
                                             unsigned storage) C_NOEXCEPT;
/* The platform getter for storage 1, and for storage 4. */
int code_sign_get_rollover_key_record_buffer(void **buffer, uint32_t *length) C_NOEXCEPT;
int code_sign_get_sec_rollover_key_record_buffer(void **buffer, uint32_t *length) C_NOEXCEPT;
/* Writes LENGTH bytes at OFFSET of a platform storage: 0, 57 or 63 (the
 * write hook took fewer bytes; every non-empty write here). */
int code_sign_write_platform_key_record_buffer(unsigned storage, unsigned offset,
                                               const void *source, unsigned length) C_NOEXCEPT;

/*
 * Trust-anchor hooks, weak definitions that a platform library or program
 * replaces.  cs_is_tessel_keys returns 1 when the trust anchor holds the
 * verification keys (here: 0).  The readers return a tracked-allocator block
 * of version 2 key records and store its length (here: NULL and 0).
 */
int cs_is_tessel_keys(void) C_NOEXCEPT;
void *cs_read_tessel_whitelist_keys(uint16_t *length) C_NOEXCEPT;
void *cs_read_tessel_rootkey(uint16_t *length) C_NOEXCEPT;

/* ---- signed-image digests ---------------------------------------------- */

/*
 * The SHA-512 a signature covers: the image without its signature TLVs.  S1
 * is the image offset of the "Signed Hash" TLV and S2 that of the "SignedV2
 * Hash" TLV (0: none); L is 3 plus the signature length.  With A the lower
 * and B the higher of the two, the digest covers [0, A), [A + L, B) and
 * [B + L, T) (or [0, A) and [A + L, T) with one TLV).  The buffer digests
 * with operation bit 0x100 count the first 56 bytes as zeros.
 *
 * Positions are checked before anything is hashed: L above 0, the TLVs apart
 * (A + L <= B), the last one inside the image, no negative signed argument,
 * and with bit 0x100 A >= 56; otherwise the result is 3 and nothing is
 * printed.  PROGRESS non-zero shows the percentage; an operation word of 16
 * prints it at the terminal (printf), any other through cs_printf_trace.
 */

/* One piece of an image held in several buffers.  A list has no terminator:
 * the total passed with it must be the sum of its entries' lengths. */
typedef struct code_sign_buflist_entry {
	const unsigned char *buffer;
	int32_t length;
	uint32_t reserved;             /* not read */
} code_sign_buflist_entry;

/* Reads the open file from offset 0 in 64 KiB blocks; with COMPUTE_MD5 also
 * the MD5 of every byte read.  The descriptor stays open and its position
 * where reading ended.  0, 3, 16 (seek or read failure) or 17 (no memory). */
int code_sign_compute_sha512(int fd, int sig_offset, int second_sig_offset,
                             int16_t sig_tlv_length, unsigned char *sha512,
                             unsigned char *md5, int progress, int compute_md5) C_NOEXCEPT;
/* Hashes the image in place.  Hashed pages of a read-only file mapping are
 * handed back to the kernel 1 MiB behind the hashing position; heap,
 * anonymous, shared and writable memory is never released.  0 or 3. */
int code_sign_compute_sha512_buffer(const unsigned char *image, uint64_t image_length,
                                    uint64_t sig_offset, uint64_t second_sig_offset,
                                    int16_t sig_tlv_length, unsigned char *sha512,
                                    int progress, unsigned operation) C_NOEXCEPT;
/* As the buffer digest, plus the header SHA-1 (20 bytes to SHA1): with bit
 * 0x100 four zero bytes and the image from byte 56, else the image from byte
 * 0, leaving out only the lower TLV when there are two.  While the install
 * debug class is on, also prints the SHA-1 and MD5 of the whole image as
 * "INSTALL_SHA1_SUM:<hex>|" and "INSTALL_MD5_SUM:<hex>|".  0 or 3. */
int code_sign_compute_sha512_sha1_buffer(const unsigned char *image, int image_length,
                                         int sig_offset, int second_sig_offset,
                                         int16_t sig_tlv_length, unsigned char *sha512,
                                         unsigned char *sha1, int progress,
                                         unsigned operation) C_NOEXCEPT;
/* The image held in a buffer list, copied out through one 64 KiB block.
 * 0, 2, 3 or 17. */
int code_sign_compute_sha512_buflist(const code_sign_buflist_entry *list, int total_length,
                                     int sig_offset, int second_sig_offset,
                                     int16_t sig_tlv_length, unsigned char *sha512,
                                     int progress, unsigned operation) C_NOEXCEPT;
/* Copies LENGTH bytes from OFFSET of the listed image into DESTINATION: 0, or
 * 2 when OFFSET + LENGTH passes TOTAL_LENGTH or either is negative. */
int code_sign_copy_data_from_buflist(unsigned char *destination,
                                     const code_sign_buflist_entry *list, int total_length,
                                     int offset, int length) C_NOEXCEPT;
/* DONE 0 prints "Hash Computation:    0  %"; otherwise the percentage
 * DONE * 100 / TOTAL, when it is a multiple of 5, over the previous four
 * characters.  Through printf when TERMINAL, else cs_printf_trace. */
void display_hash_progress(int total, int done, int terminal) C_NOEXCEPT;

/* ---- envelope in an ELF note ------------------------------------------- */

/*
 * Finds the signature note (type 0xFEEDFACE, name "ORVANE SYSTEMS") of a
 * 32-bit ELF file in machine byte order, reads the envelope that follows the
 * note's 28-byte head and parses it into ENVELOPE.  Only the first note of a
 * note section is read.  On 0 (also for an envelope missing optional fields)
 * the envelope's file offset and length are in the outputs and the caller
 * releases ENVELOPE with cs_cleanup_signature_envelope.  4 without a
 * signature note; 9 for a header that is not read, no sections, more
 * sections than the file holds, a note of another name or an envelope past
 * the end of the file; 16 read failure; 17 no memory; else the parser's
 * code.  Nothing stays allocated on failure.  Moves the file position.
 */
int code_sign_get_elf_envelope(int fd, code_sign_envelope *envelope, uint32_t *envelope_offset,
                               int *envelope_length, int debug) C_NOEXCEPT;
/* Reads the 52-byte ELF header at the current position into HEADER and
 * stores its section count: 0, or 16 for a short read. */
int code_sign_get_number_of_sections(int fd, uint32_t *count, unsigned char *header) C_NOEXCEPT;
/* Reads SIZE bytes at OFFSET (at the current position when OFFSET <= 0):
 * 0, or 16 when the seek fails or fewer bytes come. */
int code_sign_read_file_data(int fd, int offset, void *buffer, unsigned size) C_NOEXCEPT;
/* Releases a tracked section-header block; nothing for NULL. */
void code_sign_cleanup_section_hdrs(void *section_headers) C_NOEXCEPT;
/* Releases a parsed envelope's contents and then the record itself, which
 * comes from the tracked allocator; nothing for NULL. */
void code_sign_cleanup_signature_envelope(code_sign_envelope *envelope) C_NOEXCEPT;

/* ---- signed package header --------------------------------------------- */

/*
 * Maps the package file PATH read-only, walks its header (big-endian length
 * at offset 64, TLVs of 32-bit type and length from offset 144) to the first
 * TLV of type 12 and parses it into ENVELOPE.  The outputs (either may be
 * NULL) are written only for 0 and 54 (an envelope missing optional fields);
 * the caller then releases ENVELOPE.  4 unsigned; 1 a TLV length of 0,
 * 131,072 or more, or running past the header; 2 no mapping; 3 not a regular
 * file; 13 a file under 68 bytes or a header longer than the file; 15 open
 * failure; 16 fstat failure; any other code is the parser's (ENVELOPE is then
 * released).  ENVELOPE is untouched unless a type-12 TLV was parsed.
 */
int code_sign_get_image_envelope(const char *path, code_sign_envelope *envelope,
                                 int32_t *envelope_offset, uint32_t *envelope_length,
                                 int verbose) C_NOEXCEPT;

/* ---- boot information -------------------------------------------------- */

/*
 * What the boot loader published under /proc/gastrelbifo, read into the
 * library's buffers.  Every call reads afresh and overwrites the buffers and
 * cs_info_ptr: the readers are for one thread at a time.
 */
extern char read_buffer[8192];          /* text of the last envelope or version file */
extern unsigned char pkg_image_env[2500];   /* the running package's envelope */
extern unsigned char rom_image_env[2500];   /* the boot loader's envelope */
extern char rom_image_ver[256];         /* boot loader version */
extern char ml_image_ver[33];           /* microloader version */
extern char ml_hash[33];                /* microloader hash text */
extern char hw_anchor_ver[33];          /* hardware anchor version */
extern char bootloader_info[64];        /* "Bootloader Version Description" */
extern char microloader_info[64];       /* "Microloader Version Description" */

/* Boot information of one entity (0 system image, 4 boot loader,
 * 5 microloader, 7 boot loader verifier). */
typedef struct code_sign_info {
	uint16_t verifier_entity;      /* entity that verified it; 9: built-in envelope */
	const char *verifier_version;  /* or NULL */
	const unsigned char *envelope; /* for 5 and 7 the microloader hash text */
	uint32_t envelope_length;
} code_sign_info;

extern code_sign_info cs_info_ptr;

/* Envelope bytes stored from the hexadecimal tokens (at most 2,500), or a
 * negative number when the file cannot be opened or read.  The boot loader
 * envelope falls back to the LDWM envelope when rom_envelope is empty (0
 * when that cannot be opened). */
int read_proc_gastrelbifo_pkg(void) C_NOEXCEPT;
int read_proc_gastrelbifo_rom(void) C_NOEXCEPT;
/* Characters kept in rom_image_ver, ml_image_ver, ml_hash and hw_anchor_ver,
 * or a negative number when the file cannot be opened or read. */
int read_proc_gastrelbifo_rom_ver(void) C_NOEXCEPT;
int read_proc_gastrelbifo_ml_ver(void) C_NOEXCEPT;
int read_proc_gastrelbifo_ml_hash(void) C_NOEXCEPT;
int read_proc_gastrelbifo_hw_anc(void) C_NOEXCEPT;
/* Converts the first TEXT_LENGTH characters of read_buffer (hexadecimal
 * numbers as "%x" reads them, separated by spaces) into DESTINATION, at most
 * 2,500 bytes; returns the number stored. */
int conv_ascii_to_hex(unsigned char *destination, int text_length) C_NOEXCEPT;

/* cs_info_ptr filled for ENTITY, or NULL when it has no information. */
code_sign_info *platform_get_code_sign_info(int entity) C_NOEXCEPT;
/* Always NULL: the library holds no boot information for modules. */
code_sign_info *platform_get_code_sign_info_from_module(int entity, int first_module,
                                                        int second_module) C_NOEXCEPT;

/* Whether special-key images may boot (1) or not (any other value).  It is 0
 * until the platform stores 1. */
void platform_set_dev_image_load_status(int32_t status) C_NOEXCEPT;
int32_t platform_get_dev_image_load_status(void) C_NOEXCEPT;

/* The board subtype name exactly as the CPLD driver publishes it, at most
 * SIZE - 1 bytes and a zero byte: 0, or -1 with the empty text. */
int platform_get_board_subtype_str(char *buffer, int size) C_NOEXCEPT;

/* The "Name" and "Build" values of the base package's .pkginfo, as texts
 * from the tracked allocator (the caller releases them with __quillet_free),
 * or NULL.  The file must be a regular file owned by root or this user and
 * writable by no one else. */
char *cs_get_base_pkg_name(void) C_NOEXCEPT;
char *cs_get_base_pkg_version(void) C_NOEXCEPT;

/* Fills buffers of 256 bytes (at most 255 characters each): the verifier
 * version, the last word of the boot loader's version and, when
 * PACKAGE_VERSION is given, the base package version.  A buffer is left as
 * it is when its text cannot be found. */
void code_sign_get_image_version(char *verifier_version, char *bootloader_version,
                                 char *package_version) C_NOEXCEPT;

/* Reads the microloader (32 bytes), boot loader (32 to 64) and package (64)
 * hashes; the package hash only when its buffer is given.  1 when all were
 * read, else 0 after a line on standard output. */
int code_sign_secureboot_get_hashes(unsigned char *microloader_hash, int *microloader_length,
                                    unsigned char *bootloader_hash, int *bootloader_length,
                                    unsigned char *package_hash,
                                    int *package_length) C_NOEXCEPT;

/* ---- signature verification -------------------------------------------- */

/*
 * Is this image signed by one of our keys?  Each driver copies the envelope
 * out of the image, parses and checks it, refuses a special-key image in a
 * boot scenario (operation bit 0x20 or 0x40) while the device image load
 * status is not 1 (21, before anything is hashed), computes the digest of
 * the image without its signature TLVs and searches the primary (or, for a
 * rollover-kind image, the rollover) storage and then the backup storage
 * for a key of the image's kind and version that accepts the signature.
 *
 * Operation word: 16 terminal output (and the verifier hook); 64 the file
 * driver appends the boot-up report; 0x100 package (the first 56 bytes count
 * as zeros in the buffer digests); 0x200 primary keys from the software
 * storages; 0x400 the buffer driver also checks the header SHA-1 (89).
 *
 * 0 verified; 3 bad arguments (also an envelope that does not lie inside
 * the image, or any negative size); 13 the file cannot be opened; 16 the
 * envelope cannot be read; 17 no memory; 19 keys of the image's kind and
 * version were tried and none verified; 21 special image refused at boot;
 * 29 no key of the image's kind; 51 no key of the image's version; or the
 * envelope or key-record parser's code.  The drivers keep their state per
 * call and may run in several threads at once.
 */
int cs_verify_digital_signature_file(const char *path, unsigned envelope_offset,
                                     int envelope_length, int verbose, int md5,
                                     unsigned operation) C_NOEXCEPT;
/* On 0 HASH holds the image's SHA-512; HASH_SIZE must be at least 64. */
int cs_verify_digital_signature_buffer_returning_hash(const unsigned char *image,
                                                      uint64_t image_length,
                                                      uint64_t envelope_offset,
                                                      uint64_t envelope_length, int verbose,
                                                      unsigned operation, unsigned char *hash,
                                                      int hash_size) C_NOEXCEPT;
int cs_verify_digital_signature_buffer(const unsigned char *image, uint64_t image_length,
                                       uint64_t envelope_offset, uint64_t envelope_length,
                                       int verbose, unsigned operation) C_NOEXCEPT;
int cs_verify_digital_signature_buflist(const code_sign_buflist_entry *list, int total_length,
                                        int envelope_offset, int envelope_length, int verbose,
                                        int operation) C_NOEXCEPT;

/* The drivers' key search over the primary (or rollover) and backup
 * storages.  With VERBOSE a key version newer or older than the storages'
 * is explained through cs_errmsg (codes 22 and 23). */
int code_sign_verify_signature(const code_sign_envelope *envelope, const unsigned char *digest,
                               unsigned operation, int verbose) C_NOEXCEPT;
/* One walk over one storage of version 1 or version 2 key records.
 * NEWEST_VERSION is raised to the newest key version of the image's kind
 * met on the way. */
int code_sign_verify_signature_internal(const code_sign_envelope *envelope,
                                        const unsigned char *digest,
                                        unsigned char *newest_version,
                                        const unsigned char *keys, int keys_length,
                                        unsigned operation, int verbose) C_NOEXCEPT;
int code_sign_verify_signature_internal_v2(const code_sign_envelope *envelope,
                                           const unsigned char *digest,
                                           unsigned char *newest_version,
                                           const unsigned char *keys, int keys_length,
                                           unsigned operation, int verbose) C_NOEXCEPT;
/* Fills OUT (8 bytes plus the modulus) from a key record: 0, 38 for a null
 * record, 3 for a null OUT.  The exponent is taken as the record gives it. */
int code_sign_populate_rsa_public_key(rsa_public_key *out,
                                      const code_sign_key_record *record) C_NOEXCEPT;
int code_sign_populate_rsa_public_key_v2(rsa_public_key *out,
                                         const code_sign_key_record_v2 *record) C_NOEXCEPT;

/*
 * A detached check: TEXT is the Base64 of an RSA signature over the 64-byte
 * DIGEST, checked against the keys of storage 0 (software storage with
 * operation bit 0x200, else the platform's) and then the platform's backup
 * storage.  No key kind or version is asked for; records with another
 * algorithm (33) or a version outside 'A'..'Z' (34) are refused, version 1
 * records other than rollover keys must carry a valid key signature, and
 * with PRODUCT only records whose product name matches it in the first 75
 * characters are tried.  SHOW prints the digest found in the signature.
 * 0; 1 for a missing or empty input; 3 nothing to decode; 17 no memory; 19
 * a key was tried and failed; 29 no usable key; or a parser's, the key
 * signature's or a storage getter's code.
 */
int code_sign_verify_hash_signature(const char *text, const unsigned char *digest, int show,
                                    const char *product, unsigned operation) C_NOEXCEPT;
/* One walk of a detached check over one storage of version 1 or 2 records. */
int code_sign_verify_rsa_signature_internal(const unsigned char *signature, int signature_length,
                                            const unsigned char *digest,
                                            unsigned char *newest_version,
                                            const unsigned char *keys, int keys_length, int show,
                                            const char *product) C_NOEXCEPT;
int code_sign_verify_rsa_signature_internal_v2(const unsigned char *signature,
                                               int signature_length, const unsigned char *digest,
                                               unsigned char *newest_version,
                                               const unsigned char *keys, int keys_length,
                                               int show, const char *product) C_NOEXCEPT;

/* A verify-argument record for callers outside the library (it reads none).
 * Each function returns 0, or 3 for a null record. */
typedef struct cs_verify_arg {
	int32_t ovc_md5;
	int32_t operation_type;
	const char *desc_name;         /* the caller's */
} cs_verify_arg;

int cs_verify_arg_initialize(cs_verify_arg *arg) C_NOEXCEPT;
int cs_verify_arg_enable_ovc_md5(cs_verify_arg *arg, int value) C_NOEXCEPT;
int cs_verify_arg_set_operation_type(cs_verify_arg *arg, int value) C_NOEXCEPT;
int cs_verify_arg_set_desc_name(cs_verify_arg *arg, const char *name) C_NOEXCEPT;

/* ---- boot-up verification report --------------------------------------- */

/*
 * Appends one authenticity report for the package at PATH to /tmp/csinfo
 * (created 0644; a link, a file of another user or a file with a second name
 * is refused with a line on the errors class).  A null ENVELOPE ends the
 * report after its heading.  Problems are debug lines and a shorter report.
 */
void cs_save_bootup_verification_info(const char *path,
                                      const code_sign_envelope *envelope) C_NOEXCEPT;
/* Parses and checks the envelope first: its code, with nothing written, when
 * that fails; else 0 after the report. */
int cs_save_bootup_verification_from_envptr(const char *path, const unsigned char *envelope,
                                            uint32_t envelope_length) C_NOEXCEPT;
/* Verifier-information hooks; they do nothing. */
void cs_save_verifier_info(const void *data, uint16_t length, int kind) C_NOEXCEPT;
void cs_retrive_verifier_info(void) C_NOEXCEPT;

/* ---- hovik packages ---------------------------------------------------- */

/*
 * Verifies a hovik package PACKAGE_PATH against the signature envelope held
 * alone in ENVELOPE_PATH: the envelope is laid right behind the package in
 * one buffer and checked by cs_verify_digital_signature_buffer with
 * OPERATION and VERBOSE.  With operation bit 64 a verified pair appends the
 * boot-up report for PACKAGE_PATH.  A failed verification is reported
 * through cs_errmsg.  0 verified; 3 a NULL path; 15 a file cannot be
 * opened; 8 a status failure, a directory or an envelope file below 256
 * bytes; 13 both files together above 2,147,483,646 bytes (nothing is
 * allocated or read); 17 no memory; 16 a file cannot be read whole; or the
 * buffer driver's code.
 */
int verify_hovik_package_internal(const char *package_path, const char *envelope_path,
                                  int operation, int verbose) C_NOEXCEPT;

/* ---- file names in device form ----------------------------------------- */

/*
 * "[stby-]DEVICE:PATH" as the path of PATH under the directory where
 * DEVICE's file system is mounted, from the tracked allocator (released
 * with __quillet_free), or NULL with a line through cs_printf_trace: a NULL
 * name, a name without ":", a device that is not mounted, or a name that
 * would leave the mount directory (a device name that is empty, "." or
 * "..", holds "/" or has 1,024 characters or more; a ".." component in
 * PATH; an existing PATH that resolves outside the directory).  A PATH that
 * does not exist is returned as joined.
 */
char *convert_filename_from_norvex_to_linux(const char *name) C_NOEXCEPT;

/* ---- show commands ------------------------------------------------------ */

/* Fixed texts of the show commands. */
extern const char not_present[];           /* "Not present" */
extern const char unsupported_operation[]; /* "Unsupported operation" */
extern const char zr_label[];              /* "NORVEX-ZR" */
/* LDWM key labels; a signer name whose first 6 characters are those of a
 * row is shown as zr_label. */
extern const char *const bad_labels[4];

/*
 * Prints the envelope block (key kind, signer name parts, CA serial number,
 * hash and signature names, key version) on standard output: 0, or 1 for
 * no record or no signer name, 2 when the signer name cannot be copied.
 */
int cs_show_envelope_info(const code_sign_envelope *envelope) C_NOEXCEPT;
/* 1 when the boot loader is signed with an LDWM envelope (by board subtype
 * name, else by a non-empty /proc/gastrelbifo/ldwm_envelope), else 0. */
int cs_is_ldwm_bootloader(void) C_NOEXCEPT;
/*
 * The authenticity of the running software: /tmp/csinfo (FIRST negative) or
 * /tmp/csinfo.FIRST-SECOND, shown only when it is a regular file of root or
 * of this user that group and others cannot write, with unknown verifier
 * lines filled from the base package; then a block per boot entity 0..6.
 */
void code_sign_show_software_authenticity_command(int first, int second) C_NOEXCEPT;
/* One block per public key of the key storages, then at most one summary
 * line about storages without usable keys. */
void code_sign_show_software_authenticity_keys_command(void) C_NOEXCEPT;
/* The envelope block of the package file NAME (device form). */
void code_sign_show_software_authenticity_url_command(const char *name) C_NOEXCEPT;
/*
 * The show-command dispatcher: the last character of COMMAND selects 1 keys,
 * 2 a package file's envelope, 3 the running software, 4 the verification of
 * the package file FILE (its result is returned and written to
 * /tarnvol/cs_verify_rc.txt, a file of this system's made anew in place of
 * any other object at the name; where it cannot be written, no earlier
 * result stays there), 5 a module's running software ("%d/%d" from
 * FILE); any other, or an empty COMMAND, prints the command line.  0 for all
 * but 4.
 */
int cs_show_commands(const char *command, const char *file, int verbose) C_NOEXCEPT;
/*
 * A hovik pair's show command: parses the envelope file; command text
 * ending in 2 shows it, in 4 verifies the pair (its result is returned).
 * After a parsed envelope (0 or 54) both files are removed (a link itself,
 * never its target); a parse failure returns the parser's code and removes
 * nothing.
 */
int cs_show_hovik_commands(const char *command, const char *display_name,
                           const char *package_path, const char *envelope_path,
                           int verbose) C_NOEXCEPT;

C_API_END

#endif /* VOUCH_H */
