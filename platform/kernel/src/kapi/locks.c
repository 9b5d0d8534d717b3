/* Spinlocks, reader-writer locks, mutexes, bottom halves and RCU, each
 * acquisition announced to the lock tracker. */
#include "internal.h"
#include <linux/spinlock.h>
#include <linux/mutex.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>

/* Builds the locks from atomic operations on one word and reports them to the lock tracker. A
   blocking acquire is announced before the wait, so the tracker hears of it even if the wait does
   not end; a trylock is announced after it succeeds. Release tells the tracker first and then
   clears the word. Spinning locks also hold the preempt count up from before the attempt until
   after the release. A lock without a key is reported and then given its own address as key, so
   the next use is not reported again. */
static const void *lock_key(struct lockdep_map *dep, const void *lock)
{
	if (!dep->key) {
		uk_report("lock %p used without initialisation (spin_lock_init, rwlock_init or "
			  "mutex_init missing): non-static key", lock);
		dep->key = lock;
		dep->name = "(uninitialised)";
	}
	return dep->key;
}

void __uk_spin_lock_init(spinlock_t *lock, const char *name, struct lock_class_key *key)
{
	lock->locked = 0;
	lock->dep_map.key = key;
	lock->dep_map.name = name;
}

static void raw_take(spinlock_t *lock)
{
	/* The exchange returns the old value: 0 means the lock was free and is now ours, 1 means it
	   was held and the write changed nothing. */
	while (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE))
		uk_cpu_relax();
}

void spin_lock(spinlock_t *lock)
{
	preempt_count_add(1);
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_SPIN);
	raw_take(lock);
}

void spin_unlock(spinlock_t *lock)
{
	uk_lock_release(lock);
	/* The release store pairs with the acquire exchange, so the next holder sees what was written
	   under the lock. */
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
	preempt_count_sub(1);
}

int spin_trylock(spinlock_t *lock)
{
	preempt_count_add(1);
	if (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE)) {
		/* A failed try must undo the count, as the caller will not unlock. */
		preempt_count_sub(1);
		return 0;
	}
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_SPIN);
	return 1;
}

int spin_is_locked(spinlock_t *lock) { return __atomic_load_n(&lock->locked, __ATOMIC_RELAXED); }

void local_bh_disable(void) { preempt_count_add(SOFTIRQ_DISABLE_OFFSET); }

void local_bh_enable(void)
{
	WARN_ON_ONCE(in_hardirq());
	preempt_count_sub(SOFTIRQ_DISABLE_OFFSET);
	uk_bh_enable();
}

void spin_lock_bh(spinlock_t *lock)
{
	local_bh_disable();
	spin_lock(lock);
}

void spin_unlock_bh(spinlock_t *lock)
{
	spin_unlock(lock);
	local_bh_enable();
}

void spin_lock_irq(spinlock_t *lock)
{
	local_irq_disable();
	spin_lock(lock);
}

void spin_unlock_irq(spinlock_t *lock)
{
	/* Interrupts come back on whatever their state was before the lock. Code that may run with
	   them off needs the irqsave form. */
	spin_unlock(lock);
	local_irq_enable();
}

unsigned long _spin_lock_irqsave(spinlock_t *lock)
{
	/* Interrupts go off before the lock is taken; a handler on this CPU wanting the same lock
	   would otherwise spin on its own interrupted holder. */
	unsigned long flags = uk_irq_save();

	spin_lock(lock);
	return flags;
}

void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags)
{
	spin_unlock(lock);
	uk_irq_restore(flags);
}

void __uk_rwlock_init(rwlock_t *lock, const char *name, struct lock_class_key *key)
{
	/* cnt is 0 when free, the number of readers when positive, and -1 under a writer. */
	lock->cnt = 0;
	lock->dep_map.key = key;
	lock->dep_map.name = name;
}

void read_lock(rwlock_t *lock)
{
	int v;

	preempt_count_add(1);
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_RWREAD);
	for (;;) {
		v = __atomic_load_n(&lock->cnt, __ATOMIC_RELAXED);
		/* With two readers v is 2 and the exchange stores 3. If cnt changed in between, it fails
		   and the loop reads again. Waiting writers do not show in cnt, so they do not hold
		   readers back. */
		if (v >= 0 && __atomic_compare_exchange_n(&lock->cnt, &v, v + 1, 0,
							  __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			return;
		uk_cpu_relax();
	}
}

void read_unlock(rwlock_t *lock)
{
	uk_lock_release(lock);
	__atomic_sub_fetch(&lock->cnt, 1, __ATOMIC_RELEASE);
	preempt_count_sub(1);
}

void write_lock(rwlock_t *lock)
{
	int zero;

	preempt_count_add(1);
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_RWWRITE);
	for (;;) {
		/* A failed exchange overwrites zero with the value it saw. Without this reset, a lock with
		   two readers would next be changed from 2 to -1. */
		zero = 0;
		if (__atomic_compare_exchange_n(&lock->cnt, &zero, -1, 0, __ATOMIC_ACQUIRE,
						__ATOMIC_RELAXED))
			return;
		uk_cpu_relax();
	}
}

void write_unlock(rwlock_t *lock)
{
	uk_lock_release(lock);
	__atomic_store_n(&lock->cnt, 0, __ATOMIC_RELEASE);
	preempt_count_sub(1);
}

void read_lock_bh(rwlock_t *lock) { local_bh_disable(); read_lock(lock); }
void read_unlock_bh(rwlock_t *lock) { read_unlock(lock); local_bh_enable(); }
void write_lock_bh(rwlock_t *lock) { local_bh_disable(); write_lock(lock); }
void write_unlock_bh(rwlock_t *lock) { write_unlock(lock); local_bh_enable(); }

unsigned long _read_lock_irqsave(rwlock_t *lock)
{
	unsigned long flags = uk_irq_save();

	read_lock(lock);
	return flags;
}

unsigned long _write_lock_irqsave(rwlock_t *lock)
{
	unsigned long flags = uk_irq_save();

	write_lock(lock);
	return flags;
}

void read_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	read_unlock(lock);
	uk_irq_restore(flags);
}

void write_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	write_unlock(lock);
	uk_irq_restore(flags);
}

void __mutex_init(struct mutex *lock, const char *name, struct lock_class_key *key)
{
	lock->locked = 0;
	lock->owner = 0;
	lock->dep_map.key = key;
	lock->dep_map.name = name;
}

static void lock_mutex(struct mutex *lock, const void *caller)
{
	int zero;

	/* The caller's address is passed in, so the check can name the code that called mutex_lock. */
	uk_might_sleep_code("mutex_lock", caller);
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_MUTEX);
	for (;;) {
		zero = 0;
		if (__atomic_compare_exchange_n(&lock->locked, &zero, 1, 0, __ATOMIC_ACQUIRE,
						__ATOMIC_RELAXED))
			break;
		/* Being woken does not hand over the mutex; another task may take it first, hence the
		   retry. */
		uk_word_wait(&lock->locked, 1);
	}
	lock->owner = uk_current_pid();
}

void mutex_lock(struct mutex *lock) { lock_mutex(lock, UK_CALLER); }

int mutex_lock_interruptible(struct mutex *lock)
{
	lock_mutex(lock, UK_CALLER);
	/* The wait does not break off for signals, so the result is 0 and the mutex is held. */
	return 0;
}

int mutex_lock_killable(struct mutex *lock)
{
	lock_mutex(lock, UK_CALLER);
	return 0;
}

/* Returns 1 when taken and 0 when not, the reverse of the 0 for success from
   mutex_lock_interruptible. */
int mutex_trylock(struct mutex *lock)
{
	int zero = 0;

	if (in_interrupt())
		WARN(1, "mutex_trylock in interrupt context\n");
	if (!__atomic_compare_exchange_n(&lock->locked, &zero, 1, 0, __ATOMIC_ACQUIRE,
					 __ATOMIC_RELAXED))
		return 0;
	uk_lock_acquire(lock, lock_key(&lock->dep_map, lock), lock->dep_map.name, UK_LOCK_MUTEX);
	lock->owner = uk_current_pid();
	return 1;
}

void mutex_unlock(struct mutex *lock)
{
	if (lock->owner != uk_current_pid())
		uk_report("mutex_unlock of %s by a task that does not own it",
			  lock->dep_map.name ? lock->dep_map.name : "?");
	uk_lock_release(lock);
	/* The owner is cleared while the mutex is still held; done after the store, it could wipe out
	   the next holder's pid. */
	lock->owner = 0;
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
	uk_word_wake(&lock->locked);
}

bool mutex_is_locked(struct mutex *lock) { return __atomic_load_n(&lock->locked, __ATOMIC_RELAXED); }

void rcu_read_lock(void) { uk_rcu_read_lock(); }
void rcu_read_unlock(void) { uk_rcu_read_unlock(); }
void synchronize_rcu(void) { uk_synchronize_rcu(); }

void __might_sleep(const char *file, int line) { uk_might_sleep("might_sleep", file, line); }
void cpu_relax(void) { uk_cpu_relax(); }
