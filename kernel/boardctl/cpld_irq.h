/* SPDX-License-Identifier: GPL-2.0 */
/*
 * boardctl: the interrupt event queue and the interrupt handlers of the
 * local and card lines.  A handler records the cause word it read as an
 * event; user space finds it through poll, ioctl 0xD8 (the head's type,
 * which marks it consumed), the status ioctl of that type (the recorded
 * word) and the clear ioctl of that type (drops it).
 */
#ifndef CPLD_IRQ_H
#define CPLD_IRQ_H

#include <linux/types.h>
#include <linux/list.h>
#include <linux/interrupt.h>

/* Event types. */
#define CPLD_EVENT_LOCAL 1
#define CPLD_EVENT_CHASSIS 2
#define CPLD_EVENT_CARD 3
#define CPLD_EVENT_DHRA 4

/* One event, 32 bytes, from the "cpld" slab cache behind the pool. */
struct cpld_interrupt_event {
	struct list_head links;
	int type;
	u32 status;
	u32 extra;
	int consumed;
};

/* An event of the n-status forms, with up to MAX_STATUS_REGS words. */
#define MAX_STATUS_REGS 3
struct cpld_interrupt_event_n {
	struct list_head links;
	int type;
	int count;
	u32 status[MAX_STATUS_REGS];
	int consumed;
};

/* Events queued at most; an event beyond them is dropped. */
#define CPLD_EVENT_QUEUE_MAX 256

int cpld_core_interrupt_init(int count);
void cpld_core_interrupt_cleanup(void);
void cpld_core_interrupt_enqueue(int type, u32 status, u32 extra);
void cpld_core_interrupt_dequeue(struct cpld_interrupt_event *event);
struct cpld_interrupt_event *cpld_core_interrupt_current(void);
int cpld_core_interrupt_enqueue_n_stat_regs(int type, int count, const u32 *words);
void cpld_core_interrupt_dequeue_n_stat_regs(struct cpld_interrupt_event_n *event);
struct cpld_interrupt_event_n *cpld_core_interrupt_current_n_stat_regs(void);

/* The head event, marked consumed (NULL when the queue is empty). */
struct cpld_interrupt_event *cpld_core_interrupt_consume(void);
/* The head when it is a consumed event of type, else NULL. */
struct cpld_interrupt_event *cpld_core_interrupt_consumed_head(int type);
/* Drops the head when it is a consumed event of type; true when it did. */
bool cpld_core_interrupt_drop_consumed(int type);
void cpld_core_interrupt_drop_local(void);

/* Interrupt handlers, called from the shared entry with cookie non-NULL. */
irqreturn_t cpld_core_rp_local_interrupt_handler(int irq, void *cookie);
irqreturn_t cpld_core_rp_card_interrupt_handler(int irq, void *cookie);
irqreturn_t cpld_core_rp_dhra_interrupt_handler(int irq, void *cookie);
irqreturn_t cpld_core_rp_pelvo_modular_card_interrupt_handler(int irq, void *cookie);

/* Chassis-interrupt throttle. */
#define CPLD_CHASINT_THRESHOLD 300
void cpld_core_rp_incr_pending_cnt(void);
void cpld_core_rp_decr_pending_cnt(void);
int cpld_core_rp_is_chasint_throttled(void);
int cpld_core_rp_unthrottle_chasint_check(void);
int cpld_core_rp_throttle_chasint(void);
void cpld_core_rp_enable_chasint(unsigned long bits);
void cpld_core_rp_disable_chasint(unsigned long bits);
void cpld_core_rp_clear_chasint(unsigned long bits);

/* HA fastswitch work (cpld_fastswitch.c).  kind 0: the RP work, 1: the FP
 * work; called in hard-irq context. */
#define CPLD_FASTSWITCH_RP 0
#define CPLD_FASTSWITCH_FP 1
void cpld_fastswitch_init(void);
void cpld_fastswitch_cleanup(void);
void cpld_ha_schedule_fastswitch(u32 status, u32 dhra_status, int kind);

#endif /* CPLD_IRQ_H */
