// Addition, subtraction and multiplication.  Each consumes its first operand:
// it is changed in place or released, also on failure.
#include "bignum.h"

namespace vouch::bn {

// Computes on 32-bit digits stored lowest first, with carries and borrows held in 64-bit values.
// The sum and the product of two numbers are built in a new pool number, after which the first
// operand is released; the other operations change it in place. A null operand, a result that does
// not fit or a negative difference gives null, and since a null first operand is passed on, calls
// can be chained and checked once at the end.
RsaLibNumber* add(RsaLibNumber* a, const RsaLibNumber* b) {
  if (a == nullptr) return nullptr;
  if (b == nullptr) {
    release(a);
    return nullptr;
  }
  const RsaLibNumber* longer = a->used >= b->used ? a : b;
  const RsaLibNumber* shorter = longer == a ? b : a;
  // The extra digit takes the last carry, so an operand that already fills kMaxDigits is refused
  // even if no carry would arise.
  RsaLibNumber* sum = longer->used < kMaxDigits ? alloc(longer->used + 1) : nullptr;
  if (sum == nullptr) {
    release(a);
    return nullptr;
  }
  std::uint64_t carry = 0;
  for (int i = 0; i < longer->used; ++i) {
    // 0xFFFFFFFF plus 1 stores digit 0 and leaves carry 1 for the next place.
    carry += std::uint64_t{longer->n[i]} + (i < shorter->used ? shorter->n[i] : 0);
    sum->n[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  sum->n[longer->used] = static_cast<std::uint32_t>(carry);
  normalise(sum, longer->used + 1);
  release(a);
  return sum;
}

RsaLibNumber* add_int(RsaLibNumber* a, std::uint32_t w) {
  if (a == nullptr) return nullptr;
  std::uint64_t carry = w;
  int i = 0;
  // Stops once the carry is used up; one left after the top digit becomes a new digit below.
  for (; carry != 0 && i < a->used; ++i) {
    carry += a->n[i];
    a->n[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) {
    if (a->used >= kMaxDigits) {
      release(a);
      return nullptr;
    }
    a->n[a->used++] = static_cast<std::uint32_t>(carry);
  }
  return a;
}

RsaLibNumber* sub(RsaLibNumber* a, const RsaLibNumber* b) {
  if (a == nullptr) return nullptr;
  // Ruling out a < b here guarantees that no borrow is left after the top digit.
  if (b == nullptr || b->used > a->used || compare(a, b) < 0) {
    release(a);
    return nullptr;
  }
  std::uint64_t borrow = 0;
  for (int i = 0; i < a->used; ++i) {
    // Needs 64 bits, since a digit of 0xFFFFFFFF plus a borrow is 2^32. For digits {0, 1} minus
    // {1}, the low place becomes 0xFFFFFFFF with borrow 1, the high one 0, and normalise drops it.
    std::uint64_t subtrahend = std::uint64_t{i < b->used ? b->n[i] : 0} + borrow;
    borrow = a->n[i] < subtrahend ? 1 : 0;
    a->n[i] = static_cast<std::uint32_t>(a->n[i] - subtrahend);
  }
  normalise(a, a->used);
  return a;
}

RsaLibNumber* sub_int(RsaLibNumber* a, std::uint32_t w) {
  if (a == nullptr) return nullptr;
  if (compare_int(a, w) < 0) {
    release(a);
    return nullptr;
  }
  std::uint64_t borrow = w;
  for (int i = 0; borrow != 0 && i < a->used; ++i) {
    std::uint64_t digit = a->n[i];
    a->n[i] = static_cast<std::uint32_t>(digit - borrow);
    borrow = digit < borrow ? 1 : 0;
  }
  normalise(a, a->used);
  return a;
}

RsaLibNumber* multiply(RsaLibNumber* a, const RsaLibNumber* b) {
  if (a == nullptr) return nullptr;
  if (b == nullptr || a->used + b->used + 1 > kMaxDigits) {
    release(a);
    return nullptr;
  }
  const int size = a->used + b->used;
  RsaLibNumber* product = alloc(size);
  if (product == nullptr) {
    release(a);
    return nullptr;
  }
  std::uint32_t* p = product->n;
  // The rows below add into p, so it has to start at zero.
  for (int k = 0; k < size; ++k) p[k] = 0;
  for (int i = 0; i < a->used; ++i) {
    const std::uint64_t ai = a->n[i];
    std::uint64_t carry = 0;
    int j = 0;
    for (; j < b->used; ++j) {
      // Cannot overflow: (2^32-1)^2 plus two further values of 2^32-1 is exactly 2^64-1.
      carry += ai * b->n[j] + p[i + j];
      p[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    // Earlier rows end one place lower, so this digit is still untouched.
    VOUCH_INVARIANT(p[i + j] == 0, "product->n[i+j] == 0");
    p[i + j] = static_cast<std::uint32_t>(carry);
  }
  normalise(product, size);
  release(a);
  return product;
}

}  // namespace vouch::bn
