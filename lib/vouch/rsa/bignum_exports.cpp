// The exported big-number family: each call holds the pool lock around the
// unlocked body.
#include "bignum.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

}  // namespace

namespace bn = vouch::bn;

extern "C" {

// Gives C callers the big-number operations, holding the process-wide pool mutex for the length of
// one call and forwarding to the body in bn. The lock does not span a sequence of calls, so a
// number kept between calls stays in a pool that other threads use too. std::mutex is not
// recursive: code that already holds pool_lock() must call the bn functions directly, or it would
// lock the mutex a second time.
void init_all_globals(void) noexcept {
  Guard g(bn::pool_lock());
  bn::reset_counters();
}

// The pool has seven numbers for the whole process, so callers should free what they no longer
// need and be ready for null.
RsaLibNumber* RsaLibBigNumAlloc(int digits) noexcept {
  Guard g(bn::pool_lock());
  // The result is computed before g is destroyed, so the body runs entirely under the lock.
  return bn::alloc(digits);
}

void RsaLibBigNumFree(RsaLibNumber* number) noexcept {
  Guard g(bn::pool_lock());
  bn::release(number);
}

void RsaLibBigNumCleanup(void) noexcept {
  Guard g(bn::pool_lock());
  bn::release_all();
}

RsaLibNumber* RsaLibBigNumSet(std::uint32_t value) noexcept {
  Guard g(bn::pool_lock());
  return bn::set(value);
}

RsaLibNumber* RsaLibBigNumInitialize(int count, const std::uint32_t* digits) noexcept {
  Guard g(bn::pool_lock());
  return bn::initialize(count, digits);
}

RsaLibNumber* RsaLibBigNumCopy(const RsaLibNumber* number) noexcept {
  Guard g(bn::pool_lock());
  return bn::copy(number);
}

RsaLibNumber* RsaLibBigNumExtractFromUcharVectorBE(unsigned length,
                                                   const unsigned char* bytes) noexcept {
  Guard g(bn::pool_lock());
  return bn::extract_be(length, bytes);
}

void RsaLibBigNumInsertToUcharVectorBE(const RsaLibNumber* number, unsigned length,
                                       unsigned char* output) noexcept {
  Guard g(bn::pool_lock());
  bn::insert_be(number, length, output);
}

int RsaLibBigNumCompare(const RsaLibNumber* a, const RsaLibNumber* b) noexcept {
  Guard g(bn::pool_lock());
  return bn::compare(a, b);
}

int RsaLibBigNumCompareInt(const RsaLibNumber* a, std::uint32_t w) noexcept {
  Guard g(bn::pool_lock());
  return bn::compare_int(a, w);
}

int RsaLibBigNumEqual(const RsaLibNumber* a, const RsaLibNumber* b) noexcept {
  Guard g(bn::pool_lock());
  return bn::equal(a, b);
}

// Consumes a, also on failure: afterwards the caller may use only the returned pointer, while b
// remains the caller's.
RsaLibNumber* RsaLibBigNumAdd(RsaLibNumber* a, const RsaLibNumber* b) noexcept {
  Guard g(bn::pool_lock());
  return bn::add(a, b);
}

// On success the result is a itself, changed in place; on overflow a has been released and null
// comes back.
RsaLibNumber* RsaLibBigNumAddInt(RsaLibNumber* a, std::uint32_t w) noexcept {
  Guard g(bn::pool_lock());
  return bn::add_int(a, w);
}

RsaLibNumber* RsaLibBigNumSub(RsaLibNumber* a, const RsaLibNumber* b) noexcept {
  Guard g(bn::pool_lock());
  return bn::sub(a, b);
}

// Returns null and releases a if w is greater than a.
RsaLibNumber* RsaLibBigNumSubInt(RsaLibNumber* a, std::uint32_t w) noexcept {
  Guard g(bn::pool_lock());
  return bn::sub_int(a, w);
}

// The operands may have at most RSALIB_MAX_DIGITS - 1 digits together, otherwise a is released and
// null returned.
RsaLibNumber* RsaLibBigNumMultiply(RsaLibNumber* a, const RsaLibNumber* b) noexcept {
  Guard g(bn::pool_lock());
  return bn::multiply(a, b);
}

int RsaLibBigNumInitModEngine(RsaLibModEngine* engine, const RsaLibNumber* m) noexcept {
  Guard g(bn::pool_lock());
  return bn::init_engine(engine, m);
}

void RsaLibBigNumDestructModEngine(RsaLibModEngine* engine) noexcept {
  Guard g(bn::pool_lock());
  bn::destruct_engine(engine);
}

RsaLibNumber* RsaLibBigNumModEngine(RsaLibNumber* x, const RsaLibModEngine* engine) noexcept {
  Guard g(bn::pool_lock());
  return bn::mod_engine(x, engine);
}

RsaLibNumber* RsaLibBigNumMod(RsaLibNumber* x, const RsaLibNumber* m) noexcept {
  Guard g(bn::pool_lock());
  return bn::mod(x, m);
}

RsaLibNumber* RsaLibBigNumExp(RsaLibNumber* b, const RsaLibNumber* e,
                              const RsaLibNumber* m) noexcept {
  // Held for the whole exponentiation, so big-number calls from other threads wait until it ends.
  Guard g(bn::pool_lock());
  return bn::exp(b, e, m);
}

}  // extern "C"
