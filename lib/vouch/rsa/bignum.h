// Big-number arithmetic over the static pool of seven numbers.  These are the
// unlocked bodies of the exported RsaLibBigNum* family; callers hold
// pool_lock() (the exported wrappers and the signature check take it).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "vouch.h"

namespace vouch::bn {

inline constexpr int kMaxDigits = RSALIB_MAX_DIGITS;
inline constexpr int kPoolSize = 7;

// Serialises every use of the pool and its counters within the process.
std::mutex& pool_lock();

// Aborts through the C library's assertion handler with TEXT; the checked
// conditions are invariants of normalised numbers that no input can break.
[[noreturn]] void invariant_failed(const char* text, const char* file, unsigned line,
                                   const char* function);
#define VOUCH_INVARIANT(cond, text) \
  ((cond) ? void(0) : ::vouch::bn::invariant_failed(text, __FILE__, __LINE__, __func__))

void reset_counters();
RsaLibNumber* alloc(int digits);
void release(RsaLibNumber* number);
void release_all();

RsaLibNumber* set(std::uint32_t value);
RsaLibNumber* initialize(int count, const std::uint32_t* digits);
RsaLibNumber* copy(const RsaLibNumber* number);
RsaLibNumber* extract_be(std::uint64_t length, const unsigned char* bytes);
void insert_be(const RsaLibNumber* number, std::uint64_t length, unsigned char* out);

int compare(const RsaLibNumber* a, const RsaLibNumber* b);
int compare_int(const RsaLibNumber* a, std::uint32_t w);
int equal(const RsaLibNumber* a, const RsaLibNumber* b);

RsaLibNumber* add(RsaLibNumber* a, const RsaLibNumber* b);
RsaLibNumber* add_int(RsaLibNumber* a, std::uint32_t w);
RsaLibNumber* sub(RsaLibNumber* a, const RsaLibNumber* b);
RsaLibNumber* sub_int(RsaLibNumber* a, std::uint32_t w);
RsaLibNumber* multiply(RsaLibNumber* a, const RsaLibNumber* b);

int init_engine(RsaLibModEngine* engine, const RsaLibNumber* m);
void destruct_engine(RsaLibModEngine* engine);
RsaLibNumber* mod_engine(RsaLibNumber* x, const RsaLibModEngine* engine);
RsaLibNumber* mod(RsaLibNumber* x, const RsaLibNumber* m);
RsaLibNumber* exp(RsaLibNumber* b, const RsaLibNumber* e, const RsaLibNumber* m);

// Sets used to the index above the highest non-zero digit below LIMIT.
void normalise(RsaLibNumber* number, int limit);

}  // namespace vouch::bn

namespace vouch {

// How a signature check ended.
struct VerifyOutcome {
  int result = 0;           // 0 refused, 1 DigestInfo form, 2 bare digest
  bool computed = false;    // the RSA operation produced an encoded message
};

// The signature check with the pool lock already held.
VerifyOutcome signature_verify_locked(std::uint32_t exponent,
                                      std::span<const unsigned char> modulus,
                                      std::span<const unsigned char> digest,
                                      unsigned char* digest_out,
                                      std::span<const unsigned char> signature);

}  // namespace vouch
