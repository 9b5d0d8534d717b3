/*
 * Picks the smaller or larger of values, limits a value to a range and swaps two variables. The
 * comparison macros copy their arguments into locals, so an argument with side effects runs once;
 * swap evaluates both of its arguments twice.
 */
#ifndef _LINUX_MINMAX_H
#define _LINUX_MINMAX_H
/* Comparing the two addresses does nothing at run time, but makes the compiler warn when x and y
   have different types. */
#define __uk_cmp(x, y, op) \
	({ typeof(x) __x = (x); typeof(y) __y = (y); \
	   (void)(&__x == &__y); __x op __y ? __x : __y; })
#define min(x, y) __uk_cmp(x, y, <)
#define max(x, y) __uk_cmp(x, y, >)
#define min_t(type, x, y) ({ type __a = (x); type __b = (y); __a < __b ? __a : __b; })
#define max_t(type, x, y) ({ type __a = (x); type __b = (y); __a > __b ? __a : __b; })
#define min3(x, y, z) min((typeof(x))min(x, y), z)
#define max3(x, y, z) max((typeof(x))max(x, y), z)
/* The upper limit is applied last, so it wins if the limits cross: clamp(5, 10, 3) takes max 10,
   then min 3. */
#define clamp(val, lo, hi) min((typeof(val))max(val, lo), hi)
#define clamp_t(type, val, lo, hi) min_t(type, max_t(type, val, lo), hi)
#define swap(a, b) do { typeof(a) __tmp = (a); (a) = (b); (b) = __tmp; } while (0)
#endif
