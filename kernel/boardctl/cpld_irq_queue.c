// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the interrupt event queue.  Events come from a memory pool that
 * keeps 32 objects of the "cpld" cache in reserve: an allocation tries the
 * cache without waiting, then the reserve, and an event that gets neither
 * is dropped.  The queue is first in, first out, under
 * cpld_interrupt_status_lock (never held together with cpld_lock); only the
 * ioctls, which the ioctl mutex serialises, drop events.
 */
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/slab.h>
#include <linux/mempool.h>
#include <linux/spinlock.h>

#include "boardctl.h"
#include "cpld_irq.h"

static DEFINE_SPINLOCK(cpld_interrupt_status_lock);
static LIST_HEAD(cpld_interrupt_queue);
/* Events of the n-status forms, in a queue of their own. */
static LIST_HEAD(cpld_interrupt_queue_n);
/* Events in both queues: a storm with no reader stops at the cap. */
static unsigned int cpld_interrupt_queued;
static struct kmem_cache *cpld_interrupt_cache;
static mempool_t *cpld_interrupt_pool;

int cpld_core_interrupt_init(int count)
{
	cpld_interrupt_cache = kmem_cache_create(CPLD_NAME, sizeof(struct cpld_interrupt_event), 0,
						 SLAB_HWCACHE_ALIGN, NULL);
	if (!cpld_interrupt_cache)
		return -ENOMEM;
	cpld_interrupt_pool = mempool_create_slab_pool(count, cpld_interrupt_cache);
	if (!cpld_interrupt_pool) {
		kmem_cache_destroy(cpld_interrupt_cache);
		cpld_interrupt_cache = NULL;
		return -ENOMEM;
	}
	INIT_LIST_HEAD(&cpld_interrupt_queue);
	INIT_LIST_HEAD(&cpld_interrupt_queue_n);
	cpld_interrupt_queued = 0;
	return 0;
}

/* Frees the events still queued, then the pool and the cache; the
 * interrupts are gone by then. */
void cpld_core_interrupt_cleanup(void)
{
	struct cpld_interrupt_event *e, *next;
	struct cpld_interrupt_event_n *en, *next_n;
	unsigned long flags;
	LIST_HEAD(events);
	LIST_HEAD(events_n);

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	list_splice_init(&cpld_interrupt_queue, &events);
	list_splice_init(&cpld_interrupt_queue_n, &events_n);
	cpld_interrupt_queued = 0;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	list_for_each_entry_safe(e, next, &events, links)
		mempool_free(e, cpld_interrupt_pool);
	list_for_each_entry_safe(en, next_n, &events_n, links)
		kfree(en);
	mempool_destroy(cpld_interrupt_pool);
	cpld_interrupt_pool = NULL;
	kmem_cache_destroy(cpld_interrupt_cache);
	cpld_interrupt_cache = NULL;
}

void cpld_core_interrupt_enqueue(int type, u32 status, u32 extra)
{
	struct cpld_interrupt_event *e = NULL;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	if (cpld_interrupt_queued < CPLD_EVENT_QUEUE_MAX)
		e = mempool_alloc(cpld_interrupt_pool, GFP_ATOMIC);
	if (e) {
		e->type = type;
		e->status = status;
		e->extra = extra;
		e->consumed = 0;
		list_add_tail(&e->links, &cpld_interrupt_queue);
		cpld_interrupt_queued++;
		pelvo_trace("cpld e: %p %d %08X\n", e, type, status);
	}
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
}

void cpld_core_interrupt_dequeue(struct cpld_interrupt_event *event)
{
	unsigned long flags;

	pelvo_trace("cpld interrupt dequeue \n");
	if (!event)
		return;
	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	pelvo_trace("cpld d: %p %d %08X\n", event, event->type, event->status);
	list_del(&event->links);
	cpld_interrupt_queued--;
	mempool_free(event, cpld_interrupt_pool);
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
}

struct cpld_interrupt_event *cpld_core_interrupt_current(void)
{
	struct cpld_interrupt_event *e;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	e = list_first_entry_or_null(&cpld_interrupt_queue, struct cpld_interrupt_event, links);
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return e;
}

struct cpld_interrupt_event *cpld_core_interrupt_consume(void)
{
	struct cpld_interrupt_event *e;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	e = list_first_entry_or_null(&cpld_interrupt_queue, struct cpld_interrupt_event, links);
	if (e)
		e->consumed = 1;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return e;
}

/* The head stays queued after the lock is released: only ioctls drop
 * events, and they run one at a time. */
struct cpld_interrupt_event *cpld_core_interrupt_consumed_head(int type)
{
	struct cpld_interrupt_event *e = cpld_core_interrupt_current();

	return e && e->consumed && e->type == type ? e : NULL;
}

bool cpld_core_interrupt_drop_consumed(int type)
{
	struct cpld_interrupt_event *e = cpld_core_interrupt_consumed_head(type);

	if (!e)
		return false;
	cpld_core_interrupt_dequeue(e);
	return true;
}

void cpld_core_interrupt_drop_local(void)
{
	cpld_core_interrupt_drop_consumed(CPLD_EVENT_LOCAL);
}

/*
 * The n-status forms: an event with up to three status words.  Their
 * records are larger than the cache's 32-byte objects, so each is allocated
 * at its own size, without waiting.
 */
int cpld_core_interrupt_enqueue_n_stat_regs(int type, int count, const u32 *words)
{
	struct cpld_interrupt_event_n *e;
	unsigned long flags;
	int i;

	if (count < 0 || count > MAX_STATUS_REGS) {
		pelvo_err("%d status regs! Limit is MAX_STATUS_REGS\n", count);
		return -EINVAL;
	}
	e = kmalloc(sizeof(*e), GFP_ATOMIC);
	if (!e)
		return -ENOMEM;
	e->type = type;
	e->count = count;
	for (i = 0; i < MAX_STATUS_REGS; i++)
		e->status[i] = i < count ? words[i] : 0;
	e->consumed = 0;
	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	if (cpld_interrupt_queued < CPLD_EVENT_QUEUE_MAX) {
		list_add_tail(&e->links, &cpld_interrupt_queue_n);
		cpld_interrupt_queued++;
		pelvo_trace("cpld e: %p %d %08X\n", e, type, e->status[0]);
		e = NULL;
	}
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	kfree(e);
	return 0;
}

void cpld_core_interrupt_dequeue_n_stat_regs(struct cpld_interrupt_event_n *event)
{
	unsigned long flags;

	pelvo_trace("cpld interrupt dequeue \n");
	if (!event)
		return;
	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	pelvo_trace("cpld d: %p %d %08X\n", event, event->type, event->status[0]);
	list_del(&event->links);
	cpld_interrupt_queued--;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	kfree(event);
}

struct cpld_interrupt_event_n *cpld_core_interrupt_current_n_stat_regs(void)
{
	struct cpld_interrupt_event_n *e;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	e = list_first_entry_or_null(&cpld_interrupt_queue_n, struct cpld_interrupt_event_n,
				     links);
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return e;
}
