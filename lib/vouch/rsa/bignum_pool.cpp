// The pool of seven big numbers, its counters, and making, reading and
// comparing numbers.
#include <cstring>

#include "bignum.h"

// The C library's assertion handler; <assert.h> hides it under NDEBUG, and
// these invariants are checked in every build.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line, const char* function) noexcept;

extern "C" {
// alloc raises the count and release lowers it. The maximum is raised only in alloc, so it keeps
// the peak until reset_counters clears both.
int32_t RsaLibCountBigNumInUse = 0;
int32_t MaxBigNumInUse = 0;
}

namespace vouch::bn {
namespace {

RsaLibNumber pool[kPoolSize];
// in_use[i] tells whether pool[i] is handed out. Numbers travel as pointers into pool, and release
// finds the slot again by its address.
unsigned char in_use[kPoolSize];

constexpr int kDigitBytes = 4;

}  // namespace

// The pool functions below do not take this lock themselves, so a caller holds it over a whole
// calculation, as rsalib_signature_verify does.
std::mutex& pool_lock() {
  static std::mutex lock;
  return lock;
}

void invariant_failed(const char* text, const char* file, unsigned line, const char* function) {
  __assert_fail(text, file, line, function);
}

// Drops zero digits from the top: {5, 0, 0} with limit 3 gets used = 1, and zero gets used = 0.
// compare and equal rely on this form when they look at the lengths first.
void normalise(RsaLibNumber* number, int limit) {
  while (limit > 0 && number->n[limit - 1] == 0) --limit;
  number->used = limit;
}

void reset_counters() {
  RsaLibCountBigNumInUse = 0;
  MaxBigNumInUse = 0;
}

RsaLibNumber* alloc(int digits) {
  // Every slot has room for kMaxDigits digits, so the request is only checked against that limit.
  // The digits are not set here, and used starts at 0.
  if (digits > kMaxDigits) return nullptr;
  for (int i = 0; i < kPoolSize; ++i) {
    if (in_use[i]) continue;
    in_use[i] = 1;
    pool[i].capacity = kMaxDigits;
    pool[i].used = 0;
    if (++RsaLibCountBigNumInUse > MaxBigNumInUse) MaxBigNumInUse = RsaLibCountBigNumInUse;
    return &pool[i];
  }
  return nullptr;
}

void release(RsaLibNumber* number) {
  if (number == nullptr) return;
  for (int i = 0; i < kPoolSize; ++i) {
    if (number != &pool[i]) continue;
    --RsaLibCountBigNumInUse;
    // Wiping the slot leaves no digits of the old number for the next holder.
    std::memset(&pool[i], 0, sizeof pool[i]);
    in_use[i] = 0;
    return;
  }
}

void release_all() { std::memset(in_use, 0, sizeof in_use); }

RsaLibNumber* set(std::uint32_t value) {
  RsaLibNumber* r = alloc(1);
  if (r == nullptr) return nullptr;
  r->n[0] = value;
  r->used = value != 0 ? 1 : 0;
  return r;
}

RsaLibNumber* initialize(int count, const std::uint32_t* digits) {
  if (count < 0 || count > kMaxDigits || (count > 0 && digits == nullptr)) return nullptr;
  RsaLibNumber* r = alloc(count);
  if (r == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) r->n[i] = digits[i];
  normalise(r, count);
  return r;
}

RsaLibNumber* copy(const RsaLibNumber* number) {
  if (number == nullptr) return nullptr;
  RsaLibNumber* r = alloc(number->used);
  if (r == nullptr) return nullptr;
  for (int i = 0; i < number->used; ++i) r->n[i] = number->n[i];
  r->used = number->used;
  return r;
}

RsaLibNumber* extract_be(std::uint64_t length, const unsigned char* bytes) {
  // Rounds up to whole digits: 5 bytes give (5 + 3) / 4 = 2.
  std::uint64_t digits = (length + kDigitBytes - 1) / kDigitBytes;
  if (digits > kMaxDigits || (length > 0 && bytes == nullptr)) return nullptr;
  RsaLibNumber* r = alloc(static_cast<int>(digits));
  if (r == nullptr) return nullptr;
  // Byte length-1 is the least significant.
  for (std::uint64_t d = 0; d < digits; ++d) r->n[d] = 0;
  for (std::uint64_t i = 0; i < length; ++i) {
    std::uint64_t from_end = length - 1 - i;
    // For the bytes 01 02 03 04 05, byte 0 is 4 from the end and lands in digit 1 with shift 0,
    // while the last four make digit 0 = 0x02030405.
    r->n[from_end / kDigitBytes] |= std::uint32_t{bytes[i]} << (8 * (from_end % kDigitBytes));
  }
  normalise(r, static_cast<int>(digits));
  return r;
}

void insert_be(const RsaLibNumber* number, std::uint64_t length, unsigned char* out) {
  if (number == nullptr || out == nullptr) return;
  for (std::uint64_t i = 0; i < length; ++i) {
    std::uint64_t from_end = length - 1 - i;
    std::uint64_t digit = from_end / kDigitBytes;
    // Places above the number's top digit become zero bytes, so a short number is padded on the
    // left.
    out[i] = digit < static_cast<std::uint64_t>(number->used)
                 ? static_cast<unsigned char>(number->n[digit] >> (8 * (from_end % kDigitBytes)))
                 : 0;
  }
}

int compare(const RsaLibNumber* a, const RsaLibNumber* b) {
  if (a == nullptr || b == nullptr) return 0;
  // Without leading zero digits the longer number is the larger. Only the sign of the result
  // counts, as this difference can be more than 1.
  if (a->used != b->used) return a->used - b->used;
  for (int i = a->used - 1; i >= 0; --i) {
    if (a->n[i] > b->n[i]) return 1;
    if (a->n[i] < b->n[i]) return -1;
  }
  return 0;
}

int compare_int(const RsaLibNumber* a, std::uint32_t w) {
  if (a == nullptr) return 0;
  if (a->used == 0) return w != 0 ? -1 : 0;
  if (a->used > 1) return 1;
  if (a->n[0] > w) return 1;
  return a->n[0] < w ? -1 : 0;
}

int equal(const RsaLibNumber* a, const RsaLibNumber* b) {
  if (a == nullptr || b == nullptr || a->used != b->used) return 0;
  for (int i = 0; i < a->used; ++i)
    if (a->n[i] != b->n[i]) return 0;
  return 1;
}

}  // namespace vouch::bn
