/* The kernel's number parsers: kstrto* (whole string, one optional trailing
 * newline, -ERANGE on overflow), simple_strto* (stop at the first non-digit,
 * wrap on overflow, no blanks or "+" skipped) and the digit reader that
 * sscanf shares with them. */
#include "internal.h"
#include <linux/ctype.h>
#include "numparse.h"

/* Base 0 becomes 16 for "0x" followed by a hex digit, 8 for any other
 * leading 0, else 10; base 16 then skips one "0x" (or "0X"). */
static const char *radix_prefix(const char *s, unsigned int *base)
{
	if (*base == 0) {
		if (s[0] != '0')
			*base = 10;
		else if (tolower(s[1]) == 'x' && isxdigit(s[2]))
			*base = 16;
		else
			*base = 8;
	}
	if (*base == 16 && s[0] == '0' && tolower(s[1]) == 'x')
		s += 2;
	return s;
}

/* Reads up to max digits of base; *res wraps modulo 2^64 and *overflow tells
 * whether it did.  Returns the number of digits read. */
static size_t read_digits(const char *s, unsigned int base, size_t max,
			  unsigned long long *res, bool *overflow)
{
	unsigned long long v = 0;
	size_t n;

	*overflow = false;
	for (n = 0; n < max; n++) {
		int d = hex_to_bin(s[n]);

		if (d < 0 || (unsigned int)d >= base)
			break;
		if (v > (~0ULL - d) / base)
			*overflow = true;
		v = v * base + d;
	}
	*res = v;
	return n;
}

unsigned long long ukk_strntoull(const char *s, size_t max, char **endp, unsigned int base)
{
	const char *digits = radix_prefix(s, &base);
	unsigned long long v = 0;
	bool overflow;

	if ((size_t)(digits - s) < max)
		digits += read_digits(digits, base, max - (digits - s), &v, &overflow);
	else
		digits = s + max; /* too short for the prefix and a digit */
	if (endp)
		*endp = (char *)digits;
	return v;
}

long long ukk_strntoll(const char *s, size_t max, char **endp, unsigned int base)
{
	if (*s == '-' && max > 0)
		return -ukk_strntoull(s + 1, max - 1, endp, base);
	return ukk_strntoull(s, max, endp, base);
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	return ukk_strntoull(cp, INT_MAX, endp, base);
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	return ukk_strntoll(cp, INT_MAX, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -simple_strtoul(cp + 1, endp, base);
	return simple_strtoul(cp, endp, base);
}

/* The unsigned core of kstrto*: no sign accepted. */
static int whole_ull(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long v;
	bool overflow;
	size_t n;

	s = radix_prefix(s, &base);
	n = read_digits(s, base, INT_MAX, &v, &overflow);
	if (overflow)
		return -ERANGE;
	if (n == 0)
		return -EINVAL;
	s += n;
	if (*s == '\n')
		s++;
	if (*s)
		return -EINVAL;
	*res = v;
	return 0;
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	if (s[0] == '+')
		s++;
	return whole_ull(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long v;
	int rv;

	if (s[0] == '-') {
		rv = whole_ull(s + 1, base, &v);
		if (rv < 0)
			return rv;
		if ((long long)-v > 0)
			return -ERANGE;
		*res = -v;
		return 0;
	}
	rv = kstrtoull(s, base, &v);
	if (rv < 0)
		return rv;
	if ((long long)v < 0)
		return -ERANGE;
	*res = v;
	return 0;
}

#define UK_KSTRTO_U(name, type, max) \
	int name(const char *s, unsigned int base, type *res) \
	{ \
		unsigned long long v; \
		int rv = kstrtoull(s, base, &v); \
		if (rv < 0) \
			return rv; \
		if (v > (max)) \
			return -ERANGE; \
		*res = (type)v; \
		return 0; \
	}
#define UK_KSTRTO_S(name, type, min, max) \
	int name(const char *s, unsigned int base, type *res) \
	{ \
		long long v; \
		int rv = kstrtoll(s, base, &v); \
		if (rv < 0) \
			return rv; \
		if (v < (min) || v > (max)) \
			return -ERANGE; \
		*res = (type)v; \
		return 0; \
	}
UK_KSTRTO_U(kstrtoul, unsigned long, ULONG_MAX)
UK_KSTRTO_U(kstrtouint, unsigned int, UINT_MAX)
UK_KSTRTO_U(kstrtou16, u16, U16_MAX)
UK_KSTRTO_U(kstrtou8, u8, U8_MAX)
UK_KSTRTO_S(kstrtol, long, LONG_MIN, LONG_MAX)
UK_KSTRTO_S(kstrtoint, int, INT_MIN, INT_MAX)
UK_KSTRTO_S(kstrtos8, s8, -128, 127)
