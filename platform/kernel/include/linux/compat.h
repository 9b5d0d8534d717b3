/*
 * Fixed-width types for 32-bit callers; compat_ptr zero-extends, so 0xFFFFF000 stays below 4 GiB.
 */
#ifndef _LINUX_COMPAT_H
#define _LINUX_COMPAT_H
#include <linux/types.h>
typedef u32 compat_uptr_t;
typedef s32 compat_int_t;
typedef u32 compat_ulong_t;
static inline void __user *compat_ptr(compat_uptr_t uptr) { return (void __user *)(unsigned long)uptr; }
#endif
