/* Copies between kernel and user memory.  Faulting ranges are the first
 * page, pages that are unmapped or protected against the access, and the
 * core's poisoned ranges. */
#include "internal.h"

static unsigned long raw_copy(void *to, const void *from, unsigned long n, const void *user,
			      int writing)
{
	unsigned long ok = uk_user_accessible(user, n, writing);

	memcpy(to, from, ok);
	return n - ok;
}

/* As check_copy_size does: a size above INT_MAX is a bug, nothing is copied. */
static bool size_ok(unsigned long n)
{
	return !WARN_ONCE(n > INT_MAX, "user copy of %lu bytes\n", n);
}

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long res = n;

	might_fault();
	if (!size_ok(n))
		return n;
	if (likely(access_ok(from, n)))
		res = raw_copy(to, (const void *)from, n, (const void *)from, 0);
	if (unlikely(res))
		memset((char *)to + (n - res), 0, res);
	return res;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	might_fault();
	if (!size_ok(n))
		return n;
	if (!access_ok(to, n))
		return n;
	return raw_copy((void *)to, from, n, (const void *)to, 1);
}

unsigned long clear_user(void __user *to, unsigned long n)
{
	unsigned long ok;

	might_fault();
	if (!access_ok(to, n))
		return n;
	ok = uk_user_accessible((const void *)to, n, 1);
	memset((void *)to, 0, ok);
	return n - ok;
}

long strncpy_from_user(char *dst, const char __user *src, long count)
{
	long i;

	might_fault();
	if (count <= 0)
		return 0;
	if (!access_ok(src, 1))
		return -EFAULT;
	for (i = 0; i < count; i++) {
		if (!uk_user_accessible((const char *)src + i, 1, 0))
			return -EFAULT;
		dst[i] = ((const char *)src)[i];
		if (!dst[i])
			return i;
	}
	return count;
}

long strnlen_user(const char __user *str, long n)
{
	long i;

	for (i = 0; i < n; i++) {
		if (!uk_user_accessible((const char *)str + i, 1, 0))
			return 0;
		if (!((const char *)str)[i])
			return i + 1;
	}
	return n + 1;
}
