// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the redundancy module that boardctl calls: it records each
 * call (function, arguments, whether it came from hard-irq context) and
 * does nothing else.  Builds against the kernel stand-in and against real
 * kernel headers.  redundancy_stub_record() and redundancy_stub_reset()
 * let a test read the record, which /proc/redundancy_stub also shows: a
 * line with the calls of each function, then one line per call kept
 * (function number, the two arguments in hexadecimal, 1 for hard-irq
 * context).  redundancy_stub_block() makes the fast-switch
 * callbacks wait, once recorded, until redundancy_stub_release().
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/preempt.h>
#include <linux/wait.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/string.h>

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
void redundancy_stub_block(void);
void redundancy_stub_release(void);

#define REDUNDANCY_STUB_PROC "redundancy_stub"

static DEFINE_SPINLOCK(stub_lock);
static struct redundancy_stub_call stub_calls[REDUNDANCY_STUB_RECORDS];
static unsigned int stub_count;
/* Calls of each function, also beyond the records kept. */
static unsigned int stub_fn_count[REDUNDANCY_SOFTIRQ_FASTSWITCH + 1];

static void record(u32 fn, u32 a, u32 b)
{
	unsigned long flags;

	spin_lock_irqsave(&stub_lock, flags);
	if (stub_count < REDUNDANCY_STUB_RECORDS) {
		stub_calls[stub_count].fn = fn;
		stub_calls[stub_count].a = a;
		stub_calls[stub_count].b = b;
		stub_calls[stub_count].in_hardirq = !!in_hardirq();
	}
	stub_count++;
	stub_fn_count[fn]++;
	spin_unlock_irqrestore(&stub_lock, flags);
}

void cpld_ha_switchover_event(void)
{
	record(REDUNDANCY_SWITCHOVER, 0, 0);
}
EXPORT_SYMBOL(cpld_ha_switchover_event);

/* While set, the fast-switch callbacks wait after recording their call. */
static int stub_blocked;
static DECLARE_WAIT_QUEUE_HEAD(stub_release_wq);

void cpld_ha_call_all_fastswitch_callbacks(u32 link, u32 card)
{
	might_sleep();
	record(REDUNDANCY_FASTSWITCH_CALLBACKS, link, card);
	wait_event(stub_release_wq, !READ_ONCE(stub_blocked));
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
	memset(stub_fn_count, 0, sizeof(stub_fn_count));
	spin_unlock_irqrestore(&stub_lock, flags);
}
EXPORT_SYMBOL(redundancy_stub_reset);

void redundancy_stub_block(void)
{
	WRITE_ONCE(stub_blocked, 1);
}
EXPORT_SYMBOL(redundancy_stub_block);

void redundancy_stub_release(void)
{
	WRITE_ONCE(stub_blocked, 0);
	wake_up(&stub_release_wq);
}
EXPORT_SYMBOL(redundancy_stub_release);

static int redundancy_stub_show(struct seq_file *m, void *v)
{
	struct redundancy_stub_call c;
	unsigned int counts[ARRAY_SIZE(stub_fn_count)];
	unsigned long flags;
	int i, n;

	spin_lock_irqsave(&stub_lock, flags);
	memcpy(counts, stub_fn_count, sizeof(counts));
	n = stub_count;
	spin_unlock_irqrestore(&stub_lock, flags);
	seq_printf(m, "switchover %u callbacks %u softirq %u\n", counts[REDUNDANCY_SWITCHOVER],
		   counts[REDUNDANCY_FASTSWITCH_CALLBACKS], counts[REDUNDANCY_SOFTIRQ_FASTSWITCH]);

	for (i = 0; i < n && i < REDUNDANCY_STUB_RECORDS; i++) {
		redundancy_stub_record(i, &c);
		seq_printf(m, "%u %08x %08x %u\n", c.fn, c.a, c.b, c.in_hardirq);
	}
	return 0;
}

static int __init redundancy_stub_init(void)
{
	if (!proc_create_single(REDUNDANCY_STUB_PROC, 0444, NULL, redundancy_stub_show))
		return -ENOMEM;
	return 0;
}

static void __exit redundancy_stub_exit(void)
{
	redundancy_stub_release();
	remove_proc_entry(REDUNDANCY_STUB_PROC, NULL);
}

module_init(redundancy_stub_init);
module_exit(redundancy_stub_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Recording stand-in for the redundancy module");
