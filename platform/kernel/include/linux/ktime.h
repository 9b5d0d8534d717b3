/*
 * Represents time as signed 64-bit nanoseconds, so its arithmetic is plain integer arithmetic.
 */
#ifndef _LINUX_KTIME_H
#define _LINUX_KTIME_H
#include <linux/types.h>
#include <linux/jiffies.h>
typedef s64 ktime_t;
ktime_t ktime_get(void);
#define ktime_get_ns() ((u64)ktime_get())
/* Boot and real time both read the same clock as ktime_get. */
#define ktime_get_boottime() ktime_get()
#define ktime_get_real() ktime_get()
#define ktime_to_ns(kt) (kt)
/* Truncates: 1999 ns is 1 us. */
#define ktime_to_us(kt) ((kt) / 1000)
#define ktime_to_ms(kt) ((kt) / 1000000)
#define ktime_sub(a, b) ((a) - (b))
#define ktime_add_ns(kt, ns) ((kt) + (ns))
#define ns_to_ktime(ns) ((ktime_t)(ns))
/* The cast comes before the multiplication, so 5000 ms does not overflow 32 bits. */
#define ms_to_ktime(ms) ((ktime_t)(ms) * 1000000)
u64 ktime_get_seconds(void);
time64_t ktime_get_real_seconds(void);
#endif
