/*
 * Lets code register callbacks on a chain and hear of events as an action number and a data
 * pointer. Each callback's return value tells the chain whether to go on. Atomic chains are
 * guarded by a spinlock, so their callbacks must not sleep; blocking chains are guarded by a mutex
 * and may only be called where sleeping is allowed.
 */
#ifndef _LINUX_NOTIFIER_H
#define _LINUX_NOTIFIER_H
#include <linux/types.h>
#include <linux/spinlock.h>
#include <linux/mutex.h>
struct notifier_block;
typedef int (*notifier_fn_t)(struct notifier_block *nb, unsigned long action, void *data);
/* The chain links through next in the caller's own block, so a block must stay in memory until
   unregistered and can be on only one chain at a time. */
struct notifier_block {
	notifier_fn_t notifier_call;
	struct notifier_block *next;
	int priority;
};
struct atomic_notifier_head {
	spinlock_t lock;
	struct notifier_block *head;
};
struct blocking_notifier_head {
	struct mutex rwsem;
	struct notifier_block *head;
};
#define ATOMIC_NOTIFIER_HEAD(name) \
	struct atomic_notifier_head name = { .lock = __SPIN_LOCK_UNLOCKED(name.lock), .head = NULL }
#define BLOCKING_NOTIFIER_HEAD(name) \
	struct blocking_notifier_head name = { .rwsem = __MUTEX_INITIALIZER(name.rwsem), .head = NULL }
#define NOTIFY_DONE 0x0000
#define NOTIFY_OK 0x0001
/* A separate bit on top of the result: NOTIFY_STOP is 0x8001 and NOTIFY_BAD is 0x8002, and both
   end the walk. */
#define NOTIFY_STOP_MASK 0x8000
#define NOTIFY_BAD (NOTIFY_STOP_MASK | 0x0002)
#define NOTIFY_STOP (NOTIFY_OK | NOTIFY_STOP_MASK)
int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v);
int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v);
#endif
