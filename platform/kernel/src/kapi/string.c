/* Kernel-only string helpers, kstrtobool and the kstrto*_from_user forms
 * (the number parsers are in numparse.c). */
#include "internal.h"
#include <linux/ctype.h>

/* Copies only the n characters, because the zeroed allocation of n + 1 bytes already supplies the
   terminator. */
char *ukk_strdup(const char *s)
{
	size_t n = strlen(s);
	char *p = ukk_zalloc(n + 1);

	memcpy(p, s, n);
	return p;
}

/* Only the first character counts, or the first two after an "o", so "yes" and "1abc" both give
   true. On -EINVAL *res is left untouched. */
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
	/* The last byte is kept for the terminator, so a 32-byte buffer takes at most 31 characters of
	   text. */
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

ssize_t strscpy(char *dest, const char *src, size_t count)
{
	size_t n;

	if (count == 0 || count > INT_MAX)
		return -E2BIG;
	n = strnlen(src, count);
	/* No terminator within count bytes means truncation: with count 4, "abcd" is stored as "abc"
	   and gives -E2BIG, while "abc" fits and gives 3. */
	if (n == count) {
		memcpy(dest, src, count - 1);
		dest[count - 1] = '\0';
		return -E2BIG;
	}
	memcpy(dest, src, n + 1);
	return n;
}

/* Returns the full length of src even when the copy was cut, so a result >= size tells the caller
   about truncation. A size of 0 leaves dest alone. */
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
	/* For an all-blank string end stops just before s, and the terminator then lands on s[0]. */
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
	/* A single trailing newline on either side is ignored, so "on\n" equals "on" but "on\n\n" does
	   not. */
	if (!*s1 && *s2 == '\n' && !s2[1])
		return true;
	if (*s1 == '\n' && !s1[1] && !*s2)
		return true;
	return false;
}

void memzero_explicit(void *s, size_t count)
{
	memset(s, 0, count);
	/* The barrier keeps the compiler from dropping the memset as a dead store when the buffer is
	   not read again. */
	barrier();
}
