/* Spinlocks and reader-writer spinlocks (stand-in).  Every acquisition goes
 * through the context tracker: it raises the preempt count, and the lock
 * tracker checks order and interrupt safety. */
#ifndef _LINUX_SPINLOCK_H
#define _LINUX_SPINLOCK_H
#include <linux/types.h>
#include <linux/compiler.h>
#include <linux/preempt.h>
#include <linux/irqflags.h>
#include <linux/bottom_half.h>
#include <linux/spinlock_types.h>

void __uk_spin_lock_init(spinlock_t *lock, const char *name, struct lock_class_key *key);
/* The static key gives each place that uses the macro its own lock class: locks set up in one loop
   share a class, and locks set up by separate lines don't. The block keeps __key local, so one
   function can use the macro several times. */
#define spin_lock_init(lock) \
	do { static struct lock_class_key __key; \
	     __uk_spin_lock_init((lock), #lock, &__key); } while (0)
#define raw_spin_lock_init spin_lock_init

void spin_lock(spinlock_t *lock);
void spin_unlock(spinlock_t *lock);
/* Does not wait. Unlock only if the result is nonzero, as zero means the lock was not taken. */
int spin_trylock(spinlock_t *lock);
/* For data also touched from softirqs: without turning them off, one could run on this CPU and
   spin on a lock its own CPU holds. */
void spin_lock_bh(spinlock_t *lock);
void spin_unlock_bh(spinlock_t *lock);
void spin_lock_irq(spinlock_t *lock);
/* Turns interrupts on whatever their state was before, so use the irqsave pair where they may
   already be off. */
void spin_unlock_irq(spinlock_t *lock);
unsigned long _spin_lock_irqsave(spinlock_t *lock);
/* flags must be the value from the matching lock call, so that nested sections leave interrupts as
   they found them. */
void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags);
int spin_is_locked(spinlock_t *lock);
/* A macro so that it can assign to flags; pass the variable itself, not its address. */
#define spin_lock_irqsave(lock, flags) \
	do { (flags) = _spin_lock_irqsave(lock); } while (0)
#define raw_spin_lock spin_lock
#define raw_spin_unlock spin_unlock
#define raw_spin_lock_irqsave spin_lock_irqsave
#define raw_spin_unlock_irqrestore spin_unlock_irqrestore
/* Tells only that someone holds the lock, not that the caller does. */
#define assert_spin_locked(lock) WARN_ON(!spin_is_locked(lock))

void __uk_rwlock_init(rwlock_t *lock, const char *name, struct lock_class_key *key);
#define rwlock_init(lock) \
	do { static struct lock_class_key __key; \
	     __uk_rwlock_init((lock), #lock, &__key); } while (0)
/* Readers may hold the lock together, but a reader can't go on to take write_lock, as it would
   wait for itself to leave. */
void read_lock(rwlock_t *lock);
void read_unlock(rwlock_t *lock);
void write_lock(rwlock_t *lock);
void write_unlock(rwlock_t *lock);
void read_lock_bh(rwlock_t *lock);
void read_unlock_bh(rwlock_t *lock);
void write_lock_bh(rwlock_t *lock);
void write_unlock_bh(rwlock_t *lock);
unsigned long _read_lock_irqsave(rwlock_t *lock);
unsigned long _write_lock_irqsave(rwlock_t *lock);
void read_unlock_irqrestore(rwlock_t *lock, unsigned long flags);
void write_unlock_irqrestore(rwlock_t *lock, unsigned long flags);
/* As with spin_lock_irqsave, flags is assigned by the macro and goes back to the matching
   irqrestore call. */
#define read_lock_irqsave(lock, flags) \
	do { (flags) = _read_lock_irqsave(lock); } while (0)
#define write_lock_irqsave(lock, flags) \
	do { (flags) = _write_lock_irqsave(lock); } while (0)

#include <linux/bug.h>
#include <linux/atomic.h>
#endif
