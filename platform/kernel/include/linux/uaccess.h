/* User copies (stand-in).  User memory is the test process's memory; ranges
 * the test marks as unmapped fault.  As in the kernel, copy_from_user
 * zero-fills what it could not copy, and sizes above INT_MAX warn and copy
 * nothing. */
#ifndef _LINUX_UACCESS_H
#define _LINUX_UACCESS_H
#include <linux/types.h>
#include <linux/kernel.h>

#define TASK_SIZE_MAX 0x00007ffffffff000UL
static inline bool __access_ok(const void __user *ptr, unsigned long size)
{
	unsigned long limit = TASK_SIZE_MAX;
	unsigned long addr = (unsigned long)ptr;

	return size <= limit && addr <= limit - size;
}
#define access_ok(addr, size) __access_ok((addr), (size))

unsigned long __must_check copy_from_user(void *to, const void __user *from,
					  unsigned long n);
unsigned long __must_check copy_to_user(void __user *to, const void *from,
					unsigned long n);
unsigned long __must_check clear_user(void __user *to, unsigned long n);
long strncpy_from_user(char *dst, const char __user *src, long count);
long strnlen_user(const char __user *str, long n);

#define get_user(x, ptr) \
	({ typeof(*(ptr)) __gu_val; \
	   int __gu_err = copy_from_user(&__gu_val, (ptr), sizeof(__gu_val)) ? -EFAULT : 0; \
	   (x) = __gu_err ? (typeof(*(ptr)))0 : __gu_val; __gu_err; })
#define put_user(x, ptr) \
	({ typeof(*(ptr)) __pu_val = (x); \
	   copy_to_user((ptr), &__pu_val, sizeof(__pu_val)) ? -EFAULT : 0; })
#define __get_user get_user
#define __put_user put_user
#endif
