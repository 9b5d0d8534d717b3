// Modular reduction by long division (Knuth, TAOCP vol. 2, 4.3.1, Algorithm
// D, base 2^32) with the divisor normalised once in an engine, and modular
// exponentiation by the left-to-right binary method.
#include <cstring>

#include "bignum.h"

namespace vouch::bn {
namespace {

constexpr unsigned kDigitBits = 32;

// Shifts digits[0..count) left by SHIFT (0..31) bits; returns the bits that
// leave the top digit.
std::uint32_t shift_left(std::uint32_t* digits, int count, unsigned shift) {
  if (shift == 0) return 0;
  std::uint32_t carry = 0;
  for (int i = 0; i < count; ++i) {
    std::uint32_t d = digits[i];
    digits[i] = (d << shift) | carry;
    carry = d >> (kDigitBits - shift);
  }
  return carry;
}

// Shifts digits[0..count) right by SHIFT (0..31) bits; returns the bits that
// leave digit 0, in the top of the word.
std::uint32_t shift_right(std::uint32_t* digits, int count, unsigned shift) {
  if (shift == 0) return 0;
  std::uint32_t carry = 0;
  for (int i = count - 1; i >= 0; --i) {
    std::uint32_t d = digits[i];
    digits[i] = (d >> shift) | carry;
    carry = d << (kDigitBits - shift);
  }
  return carry;
}

}  // namespace

int init_engine(RsaLibModEngine* engine, const RsaLibNumber* m) {
  if (engine == nullptr) return 0;
  engine->divisor = nullptr;
  if (m == nullptr || m->used == 0) return 0;
  RsaLibNumber* btemp = copy(m);
  if (btemp == nullptr) return 0;
  const int bdigit = btemp->used;
  VOUCH_INVARIANT(btemp->n[bdigit - 1] != 0, "btemp->n[ bdigit-1 ] != 0");
  const unsigned shift = static_cast<unsigned>(__builtin_clz(btemp->n[bdigit - 1]));
  const std::uint32_t carry = shift_left(btemp->n, bdigit, shift);
  VOUCH_INVARIANT(carry == 0, "carry == 0");
  const std::uint32_t msd_b = btemp->n[bdigit - 1];
  VOUCH_INVARIANT(msd_b & 0x80000000, "msd_b & 0x80000000");
  engine->divisor = btemp;
  engine->shift = shift;
  engine->top_digit = msd_b;
  engine->second_digit = bdigit > 1 ? btemp->n[bdigit - 2] : 0;
  return 1;
}

void destruct_engine(RsaLibModEngine* engine) {
  if (engine == nullptr || engine->divisor == nullptr) return;
  release(engine->divisor);
  engine->divisor = nullptr;
}

RsaLibNumber* mod_engine(RsaLibNumber* x, const RsaLibModEngine* engine) {
  if (x == nullptr) return nullptr;
  if (engine == nullptr || engine->divisor == nullptr) {
    release(x);
    return nullptr;
  }
  const RsaLibNumber* v = engine->divisor;
  const int m = v->used;
  const int k = x->used;
  if (k < m) return x;

  // The dividend is worked on with one extra digit so that a dividend that
  // fills its slot is reduced without writing past the slot.
  std::uint32_t u[kMaxDigits + 1];
  std::memcpy(u, x->n, sizeof(std::uint32_t) * k);
  u[k] = 0;
  VOUCH_INVARIANT(shift_left(u, k + 1, engine->shift) == 0, "carry == 0");

  const std::uint64_t top = engine->top_digit;
  const std::uint64_t second = engine->second_digit;
  constexpr std::uint64_t kBase = std::uint64_t{1} << kDigitBits;
  for (int j = k - m; j >= 0; --j) {
    const std::uint64_t u2 = u[j + m];
    const std::uint64_t u1 = u[j + m - 1];
    const std::uint64_t u0 = j + m - 2 >= 0 ? u[j + m - 2] : 0;
    const std::uint64_t head = (u2 << kDigitBits) | u1;
    std::uint64_t q = u2 == top ? 0xFFFFFFFFu : head / top;
    for (;;) {
      const std::uint64_t r = head - q * top;
      if (r >= kBase || ((r << kDigitBits) | u0) >= q * second) break;
      --q;
    }
    // u[j..j+m] -= q * divisor
    std::uint64_t mul_carry = 0;
    std::uint64_t borrow = 0;
    for (int i = 0; i < m; ++i) {
      mul_carry += q * v->n[i];
      const std::uint64_t sub = (mul_carry & 0xFFFFFFFFu) + borrow;
      borrow = u[j + i] < sub ? 1 : 0;
      u[j + i] = static_cast<std::uint32_t>(u[j + i] - sub);
      mul_carry >>= kDigitBits;
    }
    const std::uint64_t sub = mul_carry + borrow;
    borrow = u[j + m] < sub ? 1 : 0;
    u[j + m] = static_cast<std::uint32_t>(u[j + m] - sub);
    if (borrow != 0) {
      // q was one too large: add the divisor back.
      std::uint64_t carry = 0;
      for (int i = 0; i < m; ++i) {
        carry += std::uint64_t{u[j + i]} + v->n[i];
        u[j + i] = static_cast<std::uint32_t>(carry);
        carry >>= kDigitBits;
      }
      carry += u[j + m];
      u[j + m] = static_cast<std::uint32_t>(carry);
      carry >>= kDigitBits;
      VOUCH_INVARIANT(carry != 0, "carry != 0");
    }
  }
  VOUCH_INVARIANT(shift_right(u, m, engine->shift) == 0, "carry == 0");
  std::memcpy(x->n, u, sizeof(std::uint32_t) * m);
  for (int i = m; i < k && i < kMaxDigits; ++i) x->n[i] = 0;
  normalise(x, m);
  return x;
}

RsaLibNumber* mod(RsaLibNumber* x, const RsaLibNumber* m) {
  if (x == nullptr) return nullptr;
  RsaLibModEngine engine{};
  if (!init_engine(&engine, m)) {
    release(x);
    return nullptr;
  }
  x = mod_engine(x, &engine);
  destruct_engine(&engine);
  return x;
}

RsaLibNumber* exp(RsaLibNumber* b, const RsaLibNumber* e, const RsaLibNumber* m) {
  if (b == nullptr) return nullptr;
  RsaLibModEngine engine{};
  if (e == nullptr || e->used == 0 || !init_engine(&engine, m)) {
    release(b);
    return nullptr;
  }
  RsaLibNumber* result = copy(b);
  const std::uint32_t d = e->n[e->used - 1];
  VOUCH_INVARIANT(d, "d");
  int bit = 30 - __builtin_clz(d);  // the bit below the top set bit
  for (int digit = e->used - 1; result != nullptr && digit >= 0; --digit, bit = 31) {
    for (; result != nullptr && bit >= 0; --bit) {
      result = mod_engine(multiply(result, result), &engine);
      if (result != nullptr && (e->n[digit] >> bit & 1u) != 0)
        result = mod_engine(multiply(result, b), &engine);
    }
  }
  destruct_engine(&engine);
  release(b);
  return result;
}

}  // namespace vouch::bn
