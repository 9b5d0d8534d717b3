/* Reference counts (stand-in, over atomics). */
#ifndef _LINUX_REFCOUNT_H
#define _LINUX_REFCOUNT_H
#include <linux/atomic.h>
typedef struct {
	atomic_t refs;
} refcount_t;
#define REFCOUNT_INIT(n) { .refs = ATOMIC_INIT(n) }
#define refcount_set(r, n) atomic_set(&(r)->refs, (n))
#define refcount_read(r) atomic_read(&(r)->refs)
/* Maps straight onto atomic_inc, with no saturation or zero check added here. */
#define refcount_inc(r) atomic_inc(&(r)->refs)
#define refcount_dec(r) atomic_dec(&(r)->refs)
/* True only for the caller that takes the count from 1 to 0, who then releases the object. */
#define refcount_dec_and_test(r) atomic_dec_and_test(&(r)->refs)
#endif
