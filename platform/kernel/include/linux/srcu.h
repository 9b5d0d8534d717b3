/* Sleepable RCU (stand-in): readers may sleep; synchronize_srcu waits for
 * every reader of the same srcu_struct that started before it. */
#ifndef _LINUX_SRCU_H
#define _LINUX_SRCU_H
#include <linux/types.h>
#include <linux/mutex.h>

struct srcu_struct {
	volatile int readers[2];
	volatile int idx;
	struct mutex gp_lock;
	int ready;
};
#define DEFINE_SRCU(name) \
	struct srcu_struct name = { .gp_lock = __MUTEX_INITIALIZER(name.gp_lock), .ready = 1 }
#define DEFINE_STATIC_SRCU(name) static DEFINE_SRCU(name)
int init_srcu_struct(struct srcu_struct *ssp);
void cleanup_srcu_struct(struct srcu_struct *ssp);
int srcu_read_lock(struct srcu_struct *ssp);
void srcu_read_unlock(struct srcu_struct *ssp, int idx);
void synchronize_srcu(struct srcu_struct *ssp);
#define srcu_dereference(p, ssp) __atomic_load_n(&(p), __ATOMIC_CONSUME)
#endif
