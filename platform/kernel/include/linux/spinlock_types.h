/*
 * Defines the spinlock and reader-writer lock structures with their static initialisers. Each lock
 * pairs its state with a lockdep_map, which identifies it to the lock tracker; the initialisers
 * fill the map with the lock's name and address.
 */
#ifndef _LINUX_SPINLOCK_TYPES_H
#define _LINUX_SPINLOCK_TYPES_H
#include <linux/lockdep.h>
typedef struct raw_spinlock {
	volatile int locked;
	struct lockdep_map dep_map;
} raw_spinlock_t;
/* The raw and plain types are one and the same, which lets the raw calls be simple aliases. */
typedef raw_spinlock_t spinlock_t;
typedef struct {
	volatile int cnt; /* -1 writer, >0 readers */
	struct lockdep_map dep_map;
} rwlock_t;
/* A static lock is its own class. */
#define __SPIN_LOCK_UNLOCKED(lockname) \
	{ .locked = 0, .dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, &lockname) }
#define __RAW_SPIN_LOCK_UNLOCKED __SPIN_LOCK_UNLOCKED
#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)
#define DEFINE_RAW_SPINLOCK(x) raw_spinlock_t x = __SPIN_LOCK_UNLOCKED(x)
#define __RW_LOCK_UNLOCKED(lockname) \
	{ .cnt = 0, .dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, &lockname) }
#define DEFINE_RWLOCK(x) rwlock_t x = __RW_LOCK_UNLOCKED(x)
#endif
