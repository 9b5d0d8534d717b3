/*
 * Sleepable RCU: a reader counts itself in the current one of two
 * counters; synchronize_srcu flips the index and waits for each counter in
 * turn to drain, so every reader that started before it has finished.
 */
#include "internal.h"
#include <linux/srcu.h>

int init_srcu_struct(struct srcu_struct *ssp)
{
	memset((void *)ssp, 0, sizeof(*ssp));
	mutex_init(&ssp->gp_lock);
	ssp->ready = 1;
	return 0;
}

void cleanup_srcu_struct(struct srcu_struct *ssp)
{
	if (__atomic_load_n(&ssp->readers[0], __ATOMIC_SEQ_CST) ||
	    __atomic_load_n(&ssp->readers[1], __ATOMIC_SEQ_CST))
		uk_report("cleanup_srcu_struct while readers are inside");
	ssp->ready = 0;
}

int srcu_read_lock(struct srcu_struct *ssp)
{
	int idx;

	if (!ssp->ready)
		uk_report("srcu_read_lock on an uninitialised srcu_struct");
	idx = __atomic_load_n(&ssp->idx, __ATOMIC_SEQ_CST) & 1;
	__atomic_add_fetch(&ssp->readers[idx], 1, __ATOMIC_SEQ_CST);
	return idx;
}

void srcu_read_unlock(struct srcu_struct *ssp, int idx)
{
	if (idx != 0 && idx != 1) {
		uk_report("srcu_read_unlock with a bad index %d", idx);
		return;
	}
	if (__atomic_sub_fetch(&ssp->readers[idx], 1, __ATOMIC_SEQ_CST) < 0)
		uk_report("srcu_read_unlock without srcu_read_lock");
	uk_word_wake(&ssp->readers[idx]);
}

static void drain(struct srcu_struct *ssp, int idx)
{
	int v;

	while ((v = __atomic_load_n(&ssp->readers[idx], __ATOMIC_SEQ_CST)) > 0)
		uk_word_wait(&ssp->readers[idx], v);
}

void synchronize_srcu(struct srcu_struct *ssp)
{
	int old;

	might_sleep();
	mutex_lock(&ssp->gp_lock);
	old = __atomic_fetch_add(&ssp->idx, 1, __ATOMIC_SEQ_CST) & 1;
	drain(ssp, old);
	__atomic_fetch_add(&ssp->idx, 1, __ATOMIC_SEQ_CST);
	drain(ssp, old ^ 1);
	mutex_unlock(&ssp->gp_lock);
}
