/* Compiler annotations of kernel code (stand-in). */
#ifndef _LINUX_COMPILER_H
#define _LINUX_COMPILER_H

#define __user
#define __kernel
#define __iomem
/* Lock context annotations for sparse; nothing in a compiler build. */
#define __acquires(x)
#define __releases(x)
#define __must_hold(x)
#define __force
#define __rcu
#define __percpu
#define __bitwise
/* The compiler warns when a caller drops the result of a function marked with this. */
#define __must_check __attribute__((warn_unused_result))
#define __always_inline inline __attribute__((always_inline))
#define noinline __attribute__((noinline))
#define __maybe_unused __attribute__((unused))
#define __always_unused __attribute__((unused))
#define __used __attribute__((used))
/* Removes padding between members, so a member may sit at an unaligned address. */
#define __packed __attribute__((packed))
#define __aligned(x) __attribute__((aligned(x)))
#define __printf(a, b) __attribute__((format(printf, a, b)))
#define __scanf(a, b) __attribute__((format(scanf, a, b)))
#define __noreturn __attribute__((noreturn))
#define __weak __attribute__((weak))
#define __cold __attribute__((cold))
#define __section(s) __attribute__((section(s)))
#define __visible __attribute__((visibility("default")))
#define __fallthrough __attribute__((fallthrough))
#define fallthrough __attribute__((fallthrough))
#define notrace
#define __read_mostly
#define ____cacheline_aligned __attribute__((aligned(64)))
#define ____cacheline_aligned_in_smp __attribute__((aligned(64)))

/* The double negation turns pointers and wide values into 0 or 1 before the comparison with the
   expected value. */
#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
/* Stops the compiler from moving or caching memory accesses across it, but emits no CPU fence. */
#define barrier() __asm__ __volatile__("" : : : "memory")
#define __stringify_1(x...) #x
/* The extra level lets a macro argument expand before # or ## applies to it; ___PASTE exists for
   the same reason. */
#define __stringify(x...) __stringify_1(x)
#define ___PASTE(a, b) a##b
#define __PASTE(a, b) ___PASTE(a, b)
#define __UNIQUE_ID(prefix) __PASTE(__PASTE(__UNIQUE_ID_, prefix), __COUNTER__)
#define __same_type(a, b) __builtin_types_compatible_p(typeof(a), typeof(b))
/* An array differs in type from a pointer to its first element, giving 1 - 1 = 0. For a pointer
   the types match, and the array size -1 stops the build. */
#define __must_be_array(a) \
	(sizeof(char[1 - 2 * !!__same_type((a), &(a)[0])]) - 1)

/* The volatile access makes the compiler perform the load each time and not reuse an earlier
   value; it gives no ordering between CPUs. */
#define READ_ONCE(x) (*(const volatile typeof(x) *)&(x))
#define WRITE_ONCE(x, val) \
	do { *(volatile typeof(x) *)&(x) = (val); } while (0)

#endif
