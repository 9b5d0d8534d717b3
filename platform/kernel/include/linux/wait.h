/* Wait queues (stand-in).  A queue is a sequence number that every wake-up
 * advances; a waiter sleeps until it moves, then re-tests its condition. */
#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H
#include <linux/types.h>
#include <linux/spinlock.h>
#include <linux/sched.h>

/* A queue keeps no list of its waiters, so nothing has to be unlinked when one returns or times
   out. */
struct wait_queue_head {
	spinlock_t lock;
	/* Compared only for being different from a value read earlier, so neither its start nor its
	   size matters. */
	volatile int seq;
};
typedef struct wait_queue_head wait_queue_head_t;

#define __WAIT_QUEUE_HEAD_INITIALIZER(name) \
	{ .lock = __SPIN_LOCK_UNLOCKED(name.lock), .seq = 0 }
#define DECLARE_WAIT_QUEUE_HEAD(name) \
	struct wait_queue_head name = __WAIT_QUEUE_HEAD_INITIALIZER(name)
void __init_waitqueue_head(struct wait_queue_head *wq_head, const char *name,
			   struct lock_class_key *key);
#define init_waitqueue_head(wq_head) \
	do { static struct lock_class_key __key; \
	     __init_waitqueue_head((wq_head), #wq_head, &__key); } while (0)

void __wake_up(struct wait_queue_head *wq_head);
/* Every variant wakes all waiters, and the poll mask m is dropped. Each waiter re-tests its own
   condition, so an extra wake-up costs only time. */
#define wake_up(x) __wake_up(x)
#define wake_up_all(x) __wake_up(x)
#define wake_up_interruptible(x) __wake_up(x)
#define wake_up_interruptible_all(x) __wake_up(x)
#define wake_up_interruptible_poll(x, m) __wake_up(x)
#define wake_up_poll(x, m) __wake_up(x)
static inline bool waitqueue_active(struct wait_queue_head *wq_head)
{
	(void)wq_head;
	/* Waiters are not counted, so a caller that skips the wake-up on an idle queue is told to send
	   it. */
	return true;
}

void uk_waitq_wait(volatile int *seq, int old, int has_deadline, unsigned long deadline);

/* The sequence is read before the second test of the condition. A wake-up that lands after that
   read changes seq, so uk_waitq_wait returns at once instead of sleeping through it. The condition
   is evaluated several times and must bear that. */
#define ___wait_event(wq, condition, has_deadline, deadline) \
	do { \
		might_sleep(); \
		while (!(condition)) { \
			int __seq = __atomic_load_n(&(wq).seq, __ATOMIC_ACQUIRE); \
			if (condition) \
				break; \
			if ((has_deadline) && time_after_eq(jiffies, (deadline))) \
				break; \
			uk_waitq_wait(&(wq).seq, __seq, (has_deadline), (deadline)); \
		} \
	} while (0)
#define wait_event(wq, condition) ___wait_event(wq, condition, 0, 0UL)
/* Signals are not modelled: the result is 0 in every case, so a caller's interrupted path does not
   run. */
#define wait_event_interruptible(wq, condition) \
	({ ___wait_event(wq, condition, 0, 0UL); 0; })
#define wait_event_killable(wq, condition) wait_event_interruptible(wq, condition)
/* Returns 0 only if the condition is still false at the deadline, otherwise the jiffies left, but
   at least 1. With a timeout of 100, a condition that turns true after 30 gives 70, and one that
   turns true just at the deadline gives 1. */
#define wait_event_timeout(wq, condition, timeout) \
	({ \
		unsigned long __deadline = jiffies + (timeout); \
		long __ret; \
		___wait_event(wq, condition, 1, __deadline); \
		if (condition) \
			__ret = time_after(__deadline, jiffies) ? \
				(long)(__deadline - jiffies) : 1; \
		else \
			__ret = 0; \
		__ret; \
	})
#define wait_event_interruptible_timeout wait_event_timeout
#endif
