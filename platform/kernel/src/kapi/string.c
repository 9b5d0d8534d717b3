/* Kernel-only string helpers and number parsing (kstrto*, simple_strto*). */
#include "internal.h"
#include <linux/ctype.h>

char *ukk_strdup(const char *s)
{
	size_t n = strlen(s);
	char *p = ukk_zalloc(n + 1);

	memcpy(p, s, n);
	return p;
}

/* Parses digits of base (0 = auto) from s; *res gets the value. Returns the
 * number of characters consumed, or -ERANGE on overflow, 0 for no digits. */
static int parse_ull(const char *s, unsigned int base, unsigned long long *res)
{
	const char *p = s;
	unsigned long long v = 0;
	int overflow = 0;

	if (base == 0) {
		if (p[0] == '0' && tolower(p[1]) == 'x' && isxdigit(p[2]))
			base = 16;
		else if (p[0] == '0')
			base = 8;
		else
			base = 10;
	}
	if (base == 16 && p[0] == '0' && tolower(p[1]) == 'x')
		p += 2;
	for (;; p++) {
		int d = hex_to_bin(*p);

		if (d < 0 || (unsigned int)d >= base)
			break;
		if (v > (~0ULL - d) / base)
			overflow = 1;
		v = v * base + d;
	}
	if (p == s)
		return 0;
	*res = v;
	return overflow ? -ERANGE : (int)(p - s);
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long v;
	int n;

	if (s[0] == '+')
		s++;
	n = parse_ull(s, base, &v);
	if (n < 0)
		return n;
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

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long v;
	int rv;

	if (s[0] == '-') {
		rv = kstrtoull(s + 1, base, &v);
		if (rv < 0)
			return rv;
		if ((long long)-v > 0)
			return -ERANGE;
		*res = -v;
	} else {
		rv = kstrtoull(s, base, &v);
		if (rv < 0)
			return rv;
		if ((long long)v < 0)
			return -ERANGE;
		*res = v;
	}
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

int kstrtobool(const char *s, bool *res)
{
	if (!s)
		return -EINVAL;
	switch (s[0]) {
	case 'y': case 'Y': case 't': case 'T': case '1':
		*res = true;
		return 0;
	case 'n': case 'N': case 'f': case 'F': case '0':
		*res = false;
		return 0;
	case 'o': case 'O':
		if (s[1] == 'n' || s[1] == 'N') {
			*res = true;
			return 0;
		}
		if (s[1] == 'f' || s[1] == 'F') {
			*res = false;
			return 0;
		}
		break;
	default:
		break;
	}
	return -EINVAL;
}

static int copy_user_text(char *buf, size_t size, const char __user *s, size_t count)
{
	if (count >= size)
		return -EINVAL;
	if (copy_from_user(buf, s, count))
		return -EFAULT;
	buf[count] = '\0';
	return 0;
}

int kstrtoint_from_user(const char __user *s, size_t count, unsigned int base, int *res)
{
	char buf[32];
	int rv = copy_user_text(buf, sizeof(buf), s, count);

	return rv ? rv : kstrtoint(buf, base, res);
}

int kstrtouint_from_user(const char __user *s, size_t count, unsigned int base,
			 unsigned int *res)
{
	char buf[32];
	int rv = copy_user_text(buf, sizeof(buf), s, count);

	return rv ? rv : kstrtouint(buf, base, res);
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	unsigned long long v = 0;
	int n;

	if (base == 16 && cp[0] == '0' && tolower(cp[1]) == 'x')
		cp += 2;
	n = parse_ull(cp, base, &v);
	if (n < 0) /* the simple_ functions ignore overflow */
		n = 0;
	if (endp)
		*endp = (char *)cp + (n > 0 ? n : 0);
	return v;
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -(long long)simple_strtoull(cp + 1, endp, base);
	return simple_strtoull(cp, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoll(cp, endp, base);
}

ssize_t strscpy(char *dest, const char *src, size_t count)
{
	size_t n;

	if (count == 0 || count > INT_MAX)
		return -E2BIG;
	n = strnlen(src, count);
	if (n == count) {
		memcpy(dest, src, count - 1);
		dest[count - 1] = '\0';
		return -E2BIG;
	}
	memcpy(dest, src, n + 1);
	return n;
}

size_t strlcpy(char *dest, const char *src, size_t size)
{
	size_t ret = strlen(src);

	if (size) {
		size_t len = ret >= size ? size - 1 : ret;

		memcpy(dest, src, len);
		dest[len] = '\0';
	}
	return ret;
}

char *skip_spaces(const char *str)
{
	while (isspace(*str))
		++str;
	return (char *)str;
}

char *strim(char *s)
{
	size_t size = strlen(s);
	char *end;

	if (!size)
		return s;
	end = s + size - 1;
	while (end >= s && isspace(*end))
		end--;
	*(end + 1) = '\0';
	return skip_spaces(s);
}

int sysfs_streq(const char *s1, const char *s2)
{
	while (*s1 && *s1 == *s2) {
		s1++;
		s2++;
	}
	if (*s1 == *s2)
		return true;
	if (!*s1 && *s2 == '\n' && !s2[1])
		return true;
	if (*s1 == '\n' && !s1[1] && !*s2)
		return true;
	return false;
}

void memzero_explicit(void *s, size_t count)
{
	memset(s, 0, count);
	barrier();
}
