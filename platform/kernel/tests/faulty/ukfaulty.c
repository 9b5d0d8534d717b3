// SPDX-License-Identifier: GPL-2.0
/*
 * ukfaulty: a module with one deliberate fault, chosen by the "bug"
 * parameter, for checking that the kernel stand-in reports it:
 *   mutex_in_spinlock  takes a mutex while holding a spinlock (at load)
 *   lock_cycle         takes three locks pairwise in an order that closes a
 *                      cycle (a, then b; b, then c; c, then a), never two
 *                      of the pairs the wrong way round
 *   alloc_in_irq       allocates with GFP_KERNEL in its interrupt handler
 *   stuck_irq          claims every interrupt without clearing the cause
 *   leak               keeps an allocation past unload
 *   timer_left         leaves a timer pending at unload
 *   skb_clone_write    writes into data it shares with a clone
 *   skb_past_end       writes a byte past the end of a buffer
 *   skb_double_free    frees an sk_buff twice
 *   skb_use_after_free uses an sk_buff after freeing it
 *   skb_leak           keeps an sk_buff past unload
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/mutex.h>
#include <linux/interrupt.h>
#include <linux/acpi.h>
#include <linux/timer.h>
#include <linux/jiffies.h>
#include <linux/string.h>
#include <linux/skbuff.h>

static char *bug = "";
module_param(bug, charp, 0444);
MODULE_PARM_DESC(bug, "the fault to commit");
static int gsi = -1;
module_param(gsi, int, 0444);
MODULE_PARM_DESC(gsi, "ACPI GSI for the interrupt faults");

static DEFINE_SPINLOCK(faulty_lock);
static DEFINE_MUTEX(faulty_mutex);
static DEFINE_MUTEX(cycle_a);
static DEFINE_MUTEX(cycle_b);
static DEFINE_MUTEX(cycle_c);
static struct timer_list faulty_timer;
static void *kept;
static int irq = -1;
static int irq_cookie;

static bool is(const char *name)
{
	return !strcmp(bug, name);
}

static struct sk_buff *kept_skb;

static void skb_faults(void)
{
	struct sk_buff *skb = alloc_skb(64, GFP_KERNEL), *clone;

	if (!skb)
		return;
	skb_put_zero(skb, 32);
	if (is("skb_clone_write")) {
		clone = skb_clone(skb, GFP_KERNEL);
		skb->data[4] = 0x42;
		kfree_skb(clone);
	} else if (is("skb_past_end")) {
		skb_put_zero(skb, 32);
		skb->data[64] = 0x42;
	} else if (is("skb_double_free")) {
		kfree_skb(skb);
	} else if (is("skb_use_after_free")) {
		kfree_skb(skb);
		skb_pull(skb, 4);
		return;
	} else if (is("skb_leak")) {
		kept_skb = skb;
		return;
	}
	kfree_skb(skb);
}

static irqreturn_t faulty_irq(int irq, void *dev)
{
	if (is("alloc_in_irq"))
		kfree(kmalloc(32, GFP_KERNEL));
	return IRQ_HANDLED;
}

static void faulty_timer_fn(struct timer_list *t)
{
}

/* Each pair alone is a consistent order; only the three together deadlock
 * (three threads, each holding its first lock). */
static void lock_pair(struct mutex *first, struct mutex *second)
{
	mutex_lock(first);
	mutex_lock(second);
	mutex_unlock(second);
	mutex_unlock(first);
}

static int __init faulty_init(void)
{
	int err;

	timer_setup(&faulty_timer, faulty_timer_fn, 0);
	if (is("mutex_in_spinlock")) {
		spin_lock(&faulty_lock);
		mutex_lock(&faulty_mutex);
		mutex_unlock(&faulty_mutex);
		spin_unlock(&faulty_lock);
	} else if (is("lock_cycle")) {
		lock_pair(&cycle_a, &cycle_b);
		lock_pair(&cycle_b, &cycle_c);
		lock_pair(&cycle_c, &cycle_a);
	} else if (is("leak")) {
		kept = kmalloc(48, GFP_KERNEL);
	} else if (is("timer_left")) {
		mod_timer(&faulty_timer, jiffies + 60 * HZ);
	} else if (!strncmp(bug, "skb_", 4)) {
		skb_faults();
	}
	if (gsi >= 0) {
		irq = acpi_register_gsi(NULL, gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW);
		if (irq < 0)
			return irq;
		err = request_irq(irq, faulty_irq, IRQF_SHARED, "ukfaulty", &irq_cookie);
		if (err) {
			acpi_unregister_gsi(gsi);
			return err;
		}
	}
	return 0;
}

static void __exit faulty_exit(void)
{
	if (irq >= 0) {
		free_irq(irq, &irq_cookie);
		acpi_unregister_gsi(gsi);
	}
	if (!is("timer_left"))
		del_timer_sync(&faulty_timer);
}

module_init(faulty_init);
module_exit(faulty_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Deliberate faults for the kernel stand-in's checks");
