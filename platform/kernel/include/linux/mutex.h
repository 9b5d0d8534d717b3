/* Sleeping mutexes (stand-in): taking one checks that sleeping is allowed. */
#ifndef _LINUX_MUTEX_H
#define _LINUX_MUTEX_H
#include <linux/types.h>
#include <linux/lockdep.h>

struct mutex {
	volatile int locked;
	int owner;
	struct lockdep_map dep_map;
};
/* Yields an unlocked mutex without a run-time call. The lock's own address serves as its lockdep
   key, so each statically defined mutex has a class of its own. */
#define __MUTEX_INITIALIZER(lockname) \
	{ .locked = 0, .owner = 0, .dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, &lockname) }
#define DEFINE_MUTEX(mutexname) struct mutex mutexname = __MUTEX_INITIALIZER(mutexname)
void __mutex_init(struct mutex *lock, const char *name, struct lock_class_key *key);
/* The static key belongs to the call site, so mutexes initialised by the same line, say in a loop
   over eight devices, share one lockdep class. */
#define mutex_init(mutex) \
	do { static struct lock_class_key __key; \
	     __mutex_init((mutex), #mutex, &__key); } while (0)
void mutex_lock(struct mutex *lock);
/* A nonzero result means the wait was interrupted and the lock is not held, so the caller must not
   unlock it. */
int __must_check mutex_lock_interruptible(struct mutex *lock);
int __must_check mutex_lock_killable(struct mutex *lock);
/* Returns 1 when the lock was taken and 0 when it was not, the reverse of the interruptible call's
   convention. */
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
bool mutex_is_locked(struct mutex *lock);
static inline void mutex_destroy(struct mutex *lock) { (void)lock; }
#endif
