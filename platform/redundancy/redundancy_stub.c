// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the redundancy module that boardctl calls: it records each
 * call (function, arguments, whether it came from hard-irq context) and
 * does nothing else.  Builds against the kernel stand-in and against real
 * kernel headers.  redundancy_stub_record() and redundancy_stub_reset()
 * let a test read the record.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/preempt.h>

#include "cpld_redundancy.h"

#define REDUNDANCY_STUB_RECORDS 64

enum redundancy_stub_fn {
	REDUNDANCY_SWITCHOVER = 1,
	REDUNDANCY_FASTSWITCH_CALLBACKS = 2,
	REDUNDANCY_SOFTIRQ_FASTSWITCH = 3,
};

struct redundancy_stub_call {
	u32 fn;
	u32 a;
	u32 b;
	u32 in_hardirq;
};

int redundancy_stub_record(unsigned int i, struct redundancy_stub_call *out);
void redundancy_stub_reset(void);

static DEFINE_SPINLOCK(stub_lock);
static struct redundancy_stub_call stub_calls[REDUNDANCY_STUB_RECORDS];
static unsigned int stub_count;

static void record(u32 fn, u32 a, u32 b)
{
	unsigned long flags;

	spin_lock_irqsave(&stub_lock, flags);
	if (stub_count < REDUNDANCY_STUB_RECORDS) {
		stub_calls[stub_count].fn = fn;
		stub_calls[stub_count].a = a;
		stub_calls[stub_count].b = b;
		stub_calls[stub_count].in_hardirq = in_hardirq();
	}
	stub_count++;
	spin_unlock_irqrestore(&stub_lock, flags);
}

void cpld_ha_switchover_event(void)
{
	record(REDUNDANCY_SWITCHOVER, 0, 0);
}
EXPORT_SYMBOL(cpld_ha_switchover_event);

void cpld_ha_call_all_fastswitch_callbacks(u32 link, u32 card)
{
	might_sleep();
	record(REDUNDANCY_FASTSWITCH_CALLBACKS, link, card);
}
EXPORT_SYMBOL(cpld_ha_call_all_fastswitch_callbacks);

void cpld_softirq_fastswitch(u32 card, u32 dhra)
{
	WARN_ON(!in_hardirq());
	record(REDUNDANCY_SOFTIRQ_FASTSWITCH, card, dhra);
}
EXPORT_SYMBOL(cpld_softirq_fastswitch);

/* Copies call i into out; gives the number of calls so far. */
int redundancy_stub_record(unsigned int i, struct redundancy_stub_call *out)
{
	unsigned long flags;
	int n;

	spin_lock_irqsave(&stub_lock, flags);
	if (out && i < stub_count && i < REDUNDANCY_STUB_RECORDS)
		*out = stub_calls[i];
	n = stub_count;
	spin_unlock_irqrestore(&stub_lock, flags);
	return n;
}
EXPORT_SYMBOL(redundancy_stub_record);

void redundancy_stub_reset(void)
{
	unsigned long flags;

	spin_lock_irqsave(&stub_lock, flags);
	stub_count = 0;
	spin_unlock_irqrestore(&stub_lock, flags);
}
EXPORT_SYMBOL(redundancy_stub_reset);

static int __init redundancy_stub_init(void)
{
	return 0;
}

static void __exit redundancy_stub_exit(void)
{
}

module_init(redundancy_stub_init);
module_exit(redundancy_stub_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Recording stand-in for the redundancy module");
