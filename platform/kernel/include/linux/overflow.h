/*
 * Wraps the compiler's checked arithmetic, whose macros return true on overflow and store the
 * wrapped result through d, and computes array and structure sizes.
 */
#ifndef _LINUX_OVERFLOW_H
#define _LINUX_OVERFLOW_H
#define check_add_overflow(a, b, d) __builtin_add_overflow(a, b, d)
#define check_sub_overflow(a, b, d) __builtin_sub_overflow(a, b, d)
#define check_mul_overflow(a, b, d) __builtin_mul_overflow(a, b, d)
#define array_size(a, b) \
	({ size_t __r; __builtin_mul_overflow((size_t)(a), (size_t)(b), &__r) ? \
	   ~(size_t)0 : __r; })
#define struct_size(p, member, count) \
	(sizeof(*(p)) + array_size(count, sizeof(*(p)->member)))
#endif
