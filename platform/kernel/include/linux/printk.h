/* Kernel log (stand-in): printk and the pr_* family. */
#ifndef _LINUX_PRINTK_H
#define _LINUX_PRINTK_H

#include <linux/types.h>
#include <linux/stdarg.h>

/* A level is this byte and one character placed in front of the format by literal joining, which
   is why KERN_ERR "text" takes no comma. */
#define KERN_SOH "\001"
#define KERN_SOH_ASCII '\001'
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
#define KERN_DEFAULT ""
#define KERN_CONT KERN_SOH "c"

#define LOGLEVEL_EMERG 0
#define LOGLEVEL_ALERT 1
#define LOGLEVEL_CRIT 2
#define LOGLEVEL_ERR 3
#define LOGLEVEL_WARNING 4
#define LOGLEVEL_NOTICE 5
#define LOGLEVEL_INFO 6
#define LOGLEVEL_DEBUG 7

int printk(const char *fmt, ...) __printf(1, 2) __cold;
/* The 0 tells the compiler to check the format string alone, since the arguments in a va_list
   cannot be seen. */
int vprintk(const char *fmt, va_list args) __printf(1, 0);

#ifndef pr_fmt
/* A file that wants a prefix on its messages must define pr_fmt before this header is first
   included, otherwise this default is taken. */
#define pr_fmt(fmt) fmt
#endif

#define pr_emerg(fmt, ...) printk(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_alert(fmt, ...) printk(KERN_ALERT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_crit(fmt, ...) printk(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err(fmt, ...) printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warning pr_warn
#define pr_notice(fmt, ...) printk(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
/* Leaves out pr_fmt, because the text continues a line that already has its prefix. */
#define pr_cont(fmt, ...) printk(KERN_CONT fmt, ##__VA_ARGS__)
/* The dead branch still lets the compiler check the format and see the arguments as used, but they
   are never evaluated, so side effects in them do not happen. */
#define no_printk(fmt, ...) \
	({ if (0) printk(fmt, ##__VA_ARGS__); 0; })
#ifdef DEBUG
#define pr_debug(fmt, ...) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#else
/* Without DEBUG the message costs nothing at run time, and its arguments must not be relied on to
   do any work. */
#define pr_debug(fmt, ...) no_printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#endif

/* Rate limiting in virtual jiffies. */
struct ratelimit_state {
	int interval;
	int burst;
	int printed;
	int missed;
	unsigned long begin;
	int lock;
};
/* Sets only the interval and the burst; the other fields start at zero. The name argument is not
   used. */
#define RATELIMIT_STATE_INIT(name, interval_init, burst_init) \
	{ .interval = (interval_init), .burst = (burst_init) }
#define DEFINE_RATELIMIT_STATE(name, interval_init, burst_init) \
	struct ratelimit_state name = \
		RATELIMIT_STATE_INIT(name, interval_init, burst_init)
/* A nonzero result means the caller may print, zero that the message should be held back. */
int ___ratelimit(struct ratelimit_state *rs, const char *func);
#define __ratelimit(state) ___ratelimit(state, __func__)
int printk_ratelimit(void);
/* The state is static inside the expansion, so each call site has its own allowance of 10 messages
   per 5000 jiffies and a noisy message does not use up another's share. Arguments are evaluated
   only when the message is printed. */
#define printk_ratelimited(fmt, ...) \
	({ \
		static DEFINE_RATELIMIT_STATE(_rs, 5 * 1000, 10); \
		if (__ratelimit(&_rs)) \
			printk(fmt, ##__VA_ARGS__); \
	})
#define pr_err_ratelimited(fmt, ...) printk_ratelimited(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn_ratelimited(fmt, ...) printk_ratelimited(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info_ratelimited(fmt, ...) printk_ratelimited(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
/* The flag belongs to the call site and is set before printing. It is never cleared, so the
   message does not return until the code is loaded afresh. */
#define pr_err_once(fmt, ...) \
	({ static bool __p; if (!__p) { __p = true; pr_err(fmt, ##__VA_ARGS__); } })
#define pr_warn_once(fmt, ...) \
	({ static bool __p; if (!__p) { __p = true; pr_warn(fmt, ##__VA_ARGS__); } })
#define pr_info_once(fmt, ...) \
	({ static bool __p; if (!__p) { __p = true; pr_info(fmt, ##__VA_ARGS__); } })

enum { DUMP_PREFIX_NONE, DUMP_PREFIX_ADDRESS, DUMP_PREFIX_OFFSET };
/* prefix_type chooses what starts each row: nothing, the memory address or the offset into buf.
   rowsize is the number of bytes per row, and groupsize the number printed together as one value. */
void print_hex_dump(const char *level, const char *prefix_str, int prefix_type,
		    int rowsize, int groupsize, const void *buf, size_t len,
		    bool ascii);
void dump_stack(void);

#endif
