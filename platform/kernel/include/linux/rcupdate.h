/*
 * Declares RCU read sections and the pointer accessors used with them: rcu_assign_pointer
 * publishes with release order, and rcu_dereference loads with consume order, so a reader that
 * sees the pointer also sees what it points to.
 */
#ifndef _LINUX_RCUPDATE_H
#define _LINUX_RCUPDATE_H
#include <linux/types.h>
#include <linux/compiler.h>
void rcu_read_lock(void);
void rcu_read_unlock(void);
void synchronize_rcu(void);
/* Softirqs go off before the read section opens; the unlock macro undoes the two in reverse. */
#define rcu_read_lock_bh() do { local_bh_disable(); rcu_read_lock(); } while (0)
#define rcu_read_unlock_bh() do { rcu_read_unlock(); local_bh_enable(); } while (0)
#define rcu_dereference(p) __atomic_load_n(&(p), __ATOMIC_CONSUME)
#define rcu_dereference_protected(p, c) (p)
#define rcu_access_pointer(p) READ_ONCE(p)
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
#define RCU_INIT_POINTER(p, v) WRITE_ONCE(p, v)
#include <linux/bottom_half.h>
#endif
