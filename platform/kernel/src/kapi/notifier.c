/* Notifier chains, the panic and reboot chains. */
#include "internal.h"
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>
#include <linux/rcupdate.h>

/* Links callback blocks into singly linked lists and calls them in turn until one asks to stop.
   The static helpers do the list work without locking, and the public wrappers add it: atomic
   chains change under a spinlock and are walked under RCU, while blocking chains take one mutex
   for both. ukk_panic and ukk_reboot fire the two chains defined here. ukk_notifier_leftovers
   reports and unlinks blocks that still belong to the scanned owner. */
ATOMIC_NOTIFIER_HEAD(panic_notifier_list);
static BLOCKING_NOTIFIER_HEAD(reboot_notifier_list);

/* Higher priority first; among equals, the earlier registration first. */
static int chain_register(struct notifier_block **nl, struct notifier_block *n)
{
	while (*nl) {
		if (*nl == n) {
			WARN(1, "double register detected");
			return 0;
		}
		/* Equal priority does not end the walk, so a block registered twice with unchanged
		   priority is met by the check above first. Adding 5 to the chain 10, 5, 1 stops at 1 and
		   lands just before it. */
		if (n->priority > (*nl)->priority)
			break;
		nl = &(*nl)->next;
	}
	n->next = *nl;
	*nl = n;
	return 0;
}

static int chain_unregister(struct notifier_block **nl, struct notifier_block *n)
{
	while (*nl) {
		if (*nl == n) {
			*nl = n->next;
			return 0;
		}
		nl = &(*nl)->next;
	}
	return -ENOENT;
}

static int call_chain(struct notifier_block *nb, unsigned long val, void *v)
{
	int ret = NOTIFY_DONE;

	while (nb) {
		struct notifier_block *next = nb->next;

		/* next was read beforehand, so nb is not touched once its callback returns. The chain's
		   result is the last callback's value, or NOTIFY_DONE if the chain is empty. */
		ret = nb->notifier_call(nb, val, v);
		if (ret & NOTIFY_STOP_MASK)
			break;
		nb = next;
	}
	return ret;
}

int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *n)
{
	unsigned long flags;
	int ret;

	spin_lock_irqsave(&nh->lock, flags);
	ret = chain_register(&nh->head, n);
	spin_unlock_irqrestore(&nh->lock, flags);
	return ret;
}

int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *n)
{
	unsigned long flags;
	int ret;

	spin_lock_irqsave(&nh->lock, flags);
	ret = chain_unregister(&nh->head, n);
	spin_unlock_irqrestore(&nh->lock, flags);
	/* Waits after the spinlock is dropped, because it can sleep. Once it returns, no walk that
	   could have seen n is still running, so the caller may free the block. */
	synchronize_rcu();
	return ret;
}

int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v)
{
	int ret;

	rcu_read_lock();
	ret = call_chain(READ_ONCE(nh->head), val, v);
	rcu_read_unlock();
	return ret;
}

int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *n)
{
	int ret;

	mutex_lock(&nh->rwsem);
	ret = chain_register(&nh->head, n);
	mutex_unlock(&nh->rwsem);
	return ret;
}

int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *n)
{
	int ret;

	mutex_lock(&nh->rwsem);
	ret = chain_unregister(&nh->head, n);
	mutex_unlock(&nh->rwsem);
	return ret;
}

int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v)
{
	int ret;

	/* Callbacks run with the mutex held: they may sleep, but registering on the same chain from
	   one would deadlock. */
	mutex_lock(&nh->rwsem);
	ret = call_chain(nh->head, val, v);
	mutex_unlock(&nh->rwsem);
	return ret;
}

int register_reboot_notifier(struct notifier_block *nb)
{
	return blocking_notifier_chain_register(&reboot_notifier_list, nb);
}

int unregister_reboot_notifier(struct notifier_block *nb)
{
	return blocking_notifier_chain_unregister(&reboot_notifier_list, nb);
}

/* As panic() does: interrupts and preemption off, then the chain. */
void ukk_panic(const char *msg)
{
	unsigned long flags;

	local_irq_save(flags);
	preempt_disable();
	printk(KERN_EMERG "Kernel panic - not syncing: %s\n", msg);
	atomic_notifier_call_chain(&panic_notifier_list, 0, (void *)msg);
	preempt_enable();
	local_irq_restore(flags);
}

void ukk_reboot(unsigned long code)
{
	blocking_notifier_call_chain(&reboot_notifier_list, code, NULL);
}

static void scan_chain(struct ukk_scan *s, struct notifier_block **nl, const char *chain)
{
	while (*nl) {
		struct notifier_block *n = *nl;

		/* Owning either the block or its function is enough. After an unlink nl stays put, since
		   *nl is already the successor. */
		if (ukk_owned(s, n) || ukk_owned(s, (const void *)n->notifier_call)) {
			ukk_scan_emit(s, "%s notifier %pS still registered", chain, n->notifier_call);
			*nl = n->next;
		} else {
			nl = &n->next;
		}
	}
}

void ukk_notifier_leftovers(struct ukk_scan *s)
{
	scan_chain(s, &panic_notifier_list.head, "panic");
	scan_chain(s, &reboot_notifier_list.head, "reboot");
}
