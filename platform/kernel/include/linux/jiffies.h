/* Virtual time (stand-in): HZ is the build's CONFIG_HZ (250 by default, as
 * in Debian's kernel) and jiffies start 300 seconds before wrapping, as in
 * the kernel.  Conversions from time to jiffies round up. */
#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H
#include <linux/types.h>
#ifndef CONFIG_HZ
#error "CONFIG_HZ is set by the stand-in's build"
#endif
/* The check below keeps a jiffy a whole number of milliseconds, so the conversions divide exactly. */
#define HZ CONFIG_HZ
#if 1000 % HZ
#error "the stand-in supports an HZ that divides 1000"
#endif
#define MSEC_PER_SEC 1000L
#define USEC_PER_MSEC 1000L
#define NSEC_PER_USEC 1000L
#define NSEC_PER_MSEC 1000000L
#define USEC_PER_SEC 1000000L
#define NSEC_PER_SEC 1000000000L
/* The cast through unsigned int makes the low 32 bits wrap early: with HZ 250 the start is
   4294967296 - 75000 = 4294892296. */
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))
extern volatile unsigned long jiffies;
#define MAX_JIFFY_OFFSET ((LONG_MAX >> 1) - 1)
u64 get_jiffies_64(void);
/* Takes the difference first and then its sign, so it works across a wrap: with a = 5 and b =
   ULONG_MAX - 2 the difference is -8 and a counts as later. The two times must lie less than half
   the counter's range apart. */
#define time_after(a, b) ((long)((b) - (a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((long)((a) - (b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))
#define time_is_before_jiffies(a) time_after(jiffies, a)
#define time_is_after_jiffies(a) time_before(jiffies, a)
#define UK_MSEC_PER_JIFFY (MSEC_PER_SEC / HZ)
static inline unsigned long msecs_to_jiffies(const unsigned int m)
{
	/* With HZ 250 a jiffy is 4 ms, so 5 ms gives (5 + 3) / 4 = 2 jiffies, and 0 stays 0. */
	return ((unsigned long)m + UK_MSEC_PER_JIFFY - 1) / UK_MSEC_PER_JIFFY;
}
static inline unsigned long usecs_to_jiffies(const unsigned int u)
{
	return ((unsigned long)u + USEC_PER_SEC / HZ - 1) / (USEC_PER_SEC / HZ);
}
static inline unsigned int jiffies_to_msecs(const unsigned long j)
{
	return (unsigned int)(j * UK_MSEC_PER_JIFFY);
}
static inline unsigned int jiffies_to_usecs(const unsigned long j)
{
	return (unsigned int)(j * (USEC_PER_SEC / HZ));
}
/* Returned unchanged: timers are not moved to whole seconds. */
#define round_jiffies(j) (j)
#define round_jiffies_relative(j) (j)
#endif
