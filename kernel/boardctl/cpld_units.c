// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the entry points of the units that build on the driver frame,
 * in their first form: the HA fastswitch work, the interrupt event queue and
 * its handlers and the platform layer's probe.  Each one keeps
 * the frame's contract (what it allocates is released by its clean-up, a
 * failure is reported to the caller) so that the unit's own code replaces
 * the body and nothing around it.
 */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/mempool.h>

#include "boardctl.h"

/* One interrupt event. */
struct cpld_event {
	u32 type;
	u32 status;
	u32 data[6];
};

static struct kmem_cache *cpld_event_cache;
static mempool_t *cpld_event_pool;

void cpld_fastswitch_init(void)
{
}

void cpld_fastswitch_cleanup(void)
{
}

int cpld_core_interrupt_init(int pool_size)
{
	cpld_event_cache = kmem_cache_create(CPLD_NAME, sizeof(struct cpld_event), 0,
					     SLAB_HWCACHE_ALIGN, NULL);
	if (!cpld_event_cache)
		return -ENOMEM;
	cpld_event_pool = mempool_create_slab_pool(pool_size, cpld_event_cache);
	if (!cpld_event_pool) {
		kmem_cache_destroy(cpld_event_cache);
		cpld_event_cache = NULL;
		return -ENOMEM;
	}
	return 0;
}

void cpld_core_interrupt_cleanup(void)
{
	mempool_destroy(cpld_event_pool);
	cpld_event_pool = NULL;
	kmem_cache_destroy(cpld_event_cache);
	cpld_event_cache = NULL;
}

/* Whether the event queue holds an event, consumed or not: none yet. */
int cpld_core_interrupt_current(void)
{
	return 0;
}

/* Drops the head event when it is a consumed local one: none yet. */
void cpld_core_interrupt_drop_local(void)
{
}

irqreturn_t cpld_core_rp_card_interrupt_handler(int irq, void *cookie)
{
	return IRQ_NONE;
}

irqreturn_t cpld_core_rp_local_interrupt_handler(int irq, void *cookie)
{
	return IRQ_NONE;
}

int cpld_platform_probe(struct device *dev)
{
	return 0;
}

void cpld_core_cleanup_module(void)
{
}
