/* The kernel's catch-all header (stand-in). */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <linux/stdarg.h>
#include <linux/types.h>
#include <linux/compiler.h>
#include <linux/stddef.h>
#include <linux/container_of.h>
#include <linux/bitops.h>
#include <linux/minmax.h>
#include <linux/printk.h>
#include <linux/bug.h>
#include <linux/err.h>
#include <linux/kstrtox.h>
#include <linux/math.h>

/* The added term is zero for a real array and breaks the build for a pointer, whose sizeof would
   give a wrong count. */
#define ARRAY_SIZE(arr) (sizeof(arr) / sizeof((arr)[0]) + __must_be_array(arr))
#define U8_MAX ((u8)~0U)
#define S8_MAX ((s8)(U8_MAX >> 1))
#define U16_MAX ((u16)~0U)
#define S16_MAX ((s16)(U16_MAX >> 1))
#define U32_MAX ((u32)~0U)
#define S32_MAX ((s32)(U32_MAX >> 1))
#define U64_MAX ((u64)~0ULL)
#define INT_MAX ((int)(~0U >> 1))
/* Written as a subtraction because 2147483648 does not fit an int before the minus sign is
   applied. */
#define INT_MIN (-INT_MAX - 1)
#define UINT_MAX (~0U)
#define LONG_MAX ((long)(~0UL >> 1))
#define LONG_MIN (-LONG_MAX - 1)
#define ULONG_MAX (~0UL)
#define SIZE_MAX (~(size_t)0)
#define PAGE_SHIFT 12
#define PAGE_SIZE (1UL << PAGE_SHIFT)
/* Clears the offset within a page: 0x1234 & PAGE_MASK is 0x1000. */
#define PAGE_MASK (~(PAGE_SIZE - 1))

/* The boundary must be a power of two: ALIGN(13, 8) is (13 + 7) & ~7 = 16. The cast gives the mask
   the width of x, so high bits are not lost. */
#define ALIGN(x, a) (((x) + ((typeof(x))(a) - 1)) & ~((typeof(x))(a) - 1))
#define IS_ALIGNED(x, a) (((x) & ((typeof(x))(a) - 1)) == 0)
/* Two shifts of 16 stay valid for a 32-bit argument, where one shift by 32 would be undefined; the
   result is then 0. */
#define upper_32_bits(n) ((u32)(((n) >> 16) >> 16))
#define lower_32_bits(n) ((u32)((n) & 0xffffffff))

/*
 * The formatting functions keep their kernel names in the source but link to
 * the stand-in's implementations, whose %p, %s and field rules are the
 * kernel's, never the C library's.
 */
int sprintf(char *buf, const char *fmt, ...) __asm__("uk_k_sprintf") __printf(2, 3);
/* The 0 tells the compiler to check just the format string, since a va_list cannot be checked. */
int vsprintf(char *buf, const char *fmt, va_list args) __asm__("uk_k_vsprintf") __printf(2, 0);
/* Returns the length the full text would have had, which can exceed size; scnprintf returns what
   was stored, so use that to advance through a buffer. */
int snprintf(char *buf, size_t size, const char *fmt, ...) __asm__("uk_k_snprintf") __printf(3, 4);
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args) __asm__("uk_k_vsnprintf") __printf(3, 0);
int scnprintf(char *buf, size_t size, const char *fmt, ...) __printf(3, 4);
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args) __printf(3, 0);
int sscanf(const char *buf, const char *fmt, ...) __asm__("uk_k_sscanf") __scanf(2, 3);
int vsscanf(const char *buf, const char *fmt, va_list args) __asm__("uk_k_vsscanf") __scanf(2, 0);
/* Allocates the string; the caller frees it with kfree and must check for NULL. */
char *kasprintf(gfp_t gfp, const char *fmt, ...) __printf(2, 3);

void panic(const char *fmt, ...) __printf(1, 2) __noreturn __cold;

/* Execution context checks. */
void __might_sleep(const char *file, int line);
/* Passes the caller's file and line, so a report points at the offending call. */
#define might_sleep() __might_sleep(__FILE__, __LINE__)
#define might_sleep_if(cond) do { if (cond) might_sleep(); } while (0)
/* A user memory access can fault and sleep, so it gets the same context check. */
#define might_fault() might_sleep()
void cond_resched_stub(void);
/* Does the context check and evaluates to 0, meaning that no reschedule took place. */
#define cond_resched() ({ might_sleep(); 0; })
void cpu_relax(void);

#define TASK_COMM_LEN 16
/* The step through uintptr_t avoids a size-mismatch warning where pointers are narrower than the
   64-bit value. */
#define u64_to_user_ptr(x) ((void __user *)(uintptr_t)(x))
#define _RET_IP_ ((unsigned long)__builtin_return_address(0))
/* The label is declared local to the statement expression, so the macro can be used several times
   in one function. */
#define _THIS_IP_ ({ __label__ __here; __here: (unsigned long)&&__here; })

#endif
