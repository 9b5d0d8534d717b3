/* Atomic counters (stand-in, over the compiler's atomics). */
#ifndef _LINUX_ATOMIC_H
#define _LINUX_ATOMIC_H
#include <linux/types.h>
/* The braces initialize the structure's counter member, so this works only in a declaration. */
#define ATOMIC_INIT(i) { (i) }
#define ATOMIC64_INIT(i) { (i) }
/* Relaxed order makes the access itself atomic but orders no other memory around it; add a barrier
   where that matters. */
#define atomic_read(v) __atomic_load_n(&(v)->counter, __ATOMIC_RELAXED)
#define atomic_set(v, i) __atomic_store_n(&(v)->counter, (i), __ATOMIC_RELAXED)
#define atomic_add(i, v) ((void)__atomic_fetch_add(&(v)->counter, (i), __ATOMIC_SEQ_CST))
#define atomic_sub(i, v) ((void)__atomic_fetch_sub(&(v)->counter, (i), __ATOMIC_SEQ_CST))
#define atomic_inc(v) atomic_add(1, v)
#define atomic_dec(v) atomic_sub(1, v)
/* Returns the value after the addition, whereas atomic_xchg and atomic_cmpxchg return the one
   before. */
#define atomic_add_return(i, v) __atomic_add_fetch(&(v)->counter, (i), __ATOMIC_SEQ_CST)
#define atomic_sub_return(i, v) __atomic_sub_fetch(&(v)->counter, (i), __ATOMIC_SEQ_CST)
#define atomic_inc_return(v) atomic_add_return(1, v)
#define atomic_dec_return(v) atomic_sub_return(1, v)
/* With several callers dropping a count, just the one that brings it to zero sees true. */
#define atomic_dec_and_test(v) (atomic_sub_return(1, v) == 0)
#define atomic_inc_and_test(v) (atomic_add_return(1, v) == 0)
#define atomic_xchg(v, n) __atomic_exchange_n(&(v)->counter, (n), __ATOMIC_SEQ_CST)
/* On failure the builtin writes the current value into __o, and on success __o already equals it,
   so the result is the old value either way. With the counter at 5, (v, 5, 7) stores 7 and returns
   5, while (v, 4, 7) stores nothing and returns 5. */
#define atomic_cmpxchg(v, o, n) \
	({ typeof((v)->counter) __o = (o); \
	   __atomic_compare_exchange_n(&(v)->counter, &__o, (n), 0, \
				       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); __o; })
/* The aliases work because the builtins take their width from the counter's own type. */
#define atomic64_read atomic_read
#define atomic64_set atomic_set
#define atomic64_add atomic_add
#define atomic64_sub atomic_sub
#define atomic64_inc atomic_inc
#define atomic64_dec atomic_dec
#define atomic64_add_return atomic_add_return
#define atomic64_inc_return atomic_inc_return
#define smp_mb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define smp_rmb() __atomic_thread_fence(__ATOMIC_ACQUIRE)
#define smp_wmb() __atomic_thread_fence(__ATOMIC_RELEASE)
#define mb() smp_mb()
#define rmb() smp_rmb()
#define wmb() smp_wmb()
#define smp_store_release(p, v) __atomic_store_n(p, v, __ATOMIC_RELEASE)
#define smp_load_acquire(p) __atomic_load_n(p, __ATOMIC_ACQUIRE)
#define xchg(p, v) __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST)
#define cmpxchg(p, o, n) \
	({ typeof(*(p)) __o = (o); \
	   __atomic_compare_exchange_n(p, &__o, (n), 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
	   __o; })
#endif
