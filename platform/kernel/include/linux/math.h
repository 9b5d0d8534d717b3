/*
 * Provides integer rounding and division helpers as macros, so they work with several integer
 * types; many of them evaluate an argument more than once.
 */
#ifndef _LINUX_MATH_H
#define _LINUX_MATH_H
/* (10 + 3) / 4 = 3 for ten items in fours. */
#define DIV_ROUND_UP(n, d) (((n) + (d) - 1) / (d))
#define DIV_ROUND_CLOSEST(x, d) (((x) + ((d) / 2)) / (d))
/* Works for any positive multiple: roundup(10, 6) is 12. */
#define roundup(x, y) ((((x) + ((y) - 1)) / (y)) * (y))
#define rounddown(x, y) ((x) - ((x) % (y)))
/* Needs a power of two: for 13 and 8, (12 | 7) + 1 = 16. */
#define round_up(x, y) ((((x) - 1) | ((typeof(x))(y) - 1)) + 1)
#define round_down(x, y) ((x) & ~((typeof(x))(y) - 1))
#define abs(x) ({ typeof(x) __x = (x); __x < 0 ? -__x : __x; })
/* Overwrites n with the quotient and evaluates to the remainder, which is taken first; n must be
   assignable. With n = 17 and base 5, n becomes 3 and the result is 2. */
#define do_div(n, base) \
	({ unsigned int __base = (base); unsigned int __rem; \
	   __rem = ((u64)(n)) % __base; (n) = ((u64)(n)) / __base; __rem; })
static inline unsigned long long div_u64(unsigned long long dividend, unsigned int divisor)
{
	return dividend / divisor;
}
#endif
