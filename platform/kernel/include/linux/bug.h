/* BUG and WARN (stand-in): both are reported and fail the test. */
#ifndef _LINUX_BUG_H
#define _LINUX_BUG_H

#include <linux/compiler.h>

/* The format attribute makes the compiler check the arguments against fmt. */
void __uk_warn(const char *file, int line, const char *func, const char *fmt, ...)
	__attribute__((format(printf, 4, 5)));
void __uk_bug(const char *file, int line, const char *func) __noreturn;

#define BUG() __uk_bug(__FILE__, __LINE__, __func__)
#define BUG_ON(cond) do { if (unlikely(cond)) BUG(); } while (0)
/* Yields the condition, so it can stand inside an if; the message arguments are evaluated only
   when it fires. */
#define WARN(cond, fmt...) \
	({ \
		int __ret_warn_on = !!(cond); \
		if (unlikely(__ret_warn_on)) \
			__uk_warn(__FILE__, __LINE__, __func__, fmt); \
		unlikely(__ret_warn_on); \
	})
#define WARN_ON(cond) WARN(cond, "%s", "")
/* The static flag belongs to each place of use. Later hits are silent but still yield true. */
#define WARN_ONCE(cond, fmt...) \
	({ \
		static bool __warned; \
		int __ret_warn_once = !!(cond); \
		if (unlikely(__ret_warn_once && !__warned)) { \
			__warned = true; \
			__uk_warn(__FILE__, __LINE__, __func__, fmt); \
		} \
		unlikely(__ret_warn_once); \
	})
#define WARN_ON_ONCE(cond) WARN_ONCE(cond, "%s", "")
/* A true condition gives the array size -1, which does not compile; a false one gives size 1. */
#define BUILD_BUG_ON(cond) ((void)sizeof(char[1 - 2 * !!(cond)]))
#define BUILD_BUG_ON_MSG(cond, msg) BUILD_BUG_ON(cond)
/* Usable inside an expression: a nonzero e gives a negative bit-field width, otherwise the empty
   struct has size 0. */
#define BUILD_BUG_ON_ZERO(e) ((int)(sizeof(struct { int : (-!!(e)); })))

#endif
