// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the ioctls of the interrupt events and of the RP block's
 * interrupt registers (local, chassis, card and DHRA causes and masks), and
 * the chassis-interrupt throttle.  A status ioctl answers from a consumed
 * head event of its type when there is one, else from the register; a
 * clear ioctl drops such an event, else acknowledges the causes named by
 * its argument.  Handlers marked RP only give -EINVAL on other boards
 * before doing anything.
 */
#include <linux/kernel.h>

#include "boardctl.h"
#include "cpld_bitmap.h"
#include "cpld_handlers.h"
#include "cpld_irq.h"

/* The word a status ioctl decodes: a consumed head event's, else the
 * register's. */
static u32 cpld_event_or_register(int type, unsigned int reg)
{
	struct cpld_interrupt_event *e = cpld_core_interrupt_consumed_head(type);

	return e ? e->status : cpld_read_locked(reg);
}

/* ---- ioctl 0xD8: which kind of event is at the head ---- */

static int cpld_irq_report(unsigned long arg, bool trace)
{
	struct cpld_interrupt_event *e = cpld_core_interrupt_consume();
	u8 rec[5] = { 0 };

	if (e) {
		if (trace)
			pelvo_trace("cpld q: %p %d %08X\n", e, e->type, e->status);
		rec[0] = e->type == CPLD_EVENT_LOCAL;
		rec[1] = e->type == CPLD_EVENT_CHASSIS;
		rec[2] = e->type == CPLD_EVENT_CARD;
		rec[3] = e->type == CPLD_EVENT_DHRA;
	}
	return cpld_copy_record(arg, rec, sizeof(rec));
}

int cpld_ioctl_rp_irq_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGRPIRQSTATUS\n");
	return cpld_irq_report(arg, true);
}

int cpld_core_ioctl_irq_consume(unsigned long arg)
{
	return cpld_irq_report(arg, false);
}

/* ---- local interrupts (rp_locint_status, rp_locint_mask) ---- */

static const struct cpld_rec_field cpld_locint_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(6), CPLD_REC_FLAG(7),
	CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(10), CPLD_REC_FLAG(11),
	CPLD_REC_FLAG(12), CPLD_REC_FLAG(13), CPLD_REC_FLAG(14), CPLD_REC_FLAG(15),
	CPLD_REC_FLAG(16), CPLD_REC_FLAG(17), { 22, 2 }, CPLD_REC_FLAG(24), CPLD_REC_FLAG(25),
};

static const struct cpld_rec_map cpld_locint_rec = {
	.reg = CPLD_RP_LOCINT_STATUS,
	.fields = cpld_locint_fields,
	.n = ARRAY_SIZE(cpld_locint_fields),
};

/* The mask record: the first 12 fields of the status record. */
static const struct cpld_rec_map cpld_locint_mask_rec = {
	.reg = CPLD_RP_LOCINT_MASK,
	.fields = cpld_locint_fields,
	.n = 12,
};

static const struct cpld_ctl_bit cpld_locint_mask_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 6), CPLD_CTL_FLAG(3, 7),
	CPLD_CTL_FLAG(4, 8), CPLD_CTL_FLAG(5, 9), CPLD_CTL_FLAG(6, 10), CPLD_CTL_FLAG(7, 11),
	CPLD_CTL_FLAG(8, 12), CPLD_CTL_FLAG(9, 13), CPLD_CTL_FLAG(10, 14), CPLD_CTL_FLAG(11, 15),
};

static const struct cpld_ctl_map cpld_locint_mask_ctl = {
	.reg = CPLD_RP_LOCINT_MASK,
	.bits = cpld_locint_mask_bits,
	.n = ARRAY_SIZE(cpld_locint_mask_bits),
};

static const struct cpld_ctl_bit cpld_locint_clear_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 6), CPLD_CTL_FLAG(3, 7),
	CPLD_CTL_FLAG(6, 10), CPLD_CTL_FLAG(10, 14), CPLD_CTL_FLAG(11, 15),
};

static const struct cpld_ctl_map cpld_locint_clear_ctl = {
	.reg = CPLD_RP_LOCINT_STATUS,
	.bits = cpld_locint_clear_bits,
	.n = ARRAY_SIZE(cpld_locint_clear_bits),
};

/* Writes the causes the map names for arg (ones acknowledge), without
 * reading the register first. */
static void cpld_ack_causes(const struct cpld_ctl_map *map, unsigned long arg)
{
	cpld_write_locked(map->reg, cpld_ctl_apply(map, 0, arg, true));
}

int cpld_ioctl_rp_local_interrupt_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPLOCALINTERRUPTSTATUS");
	return cpld_rec_copy(&cpld_locint_rec, arg);
}

int cpld_ioctl_rp_local_interrupt_mask_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPLOCALINTERRUPTMASKSTATUS");
	return cpld_rec_copy(&cpld_locint_mask_rec, arg);
}

int cpld_ioctl_rp_local_interrupt_enable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPLOCALINTERRUPTENABLE");
	cpld_ctl_update(&cpld_locint_mask_ctl, arg, false);
	return 0;
}

int cpld_ioctl_rp_local_interrupt_disable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPLOCALINTERRUPTDISABLE");
	cpld_ctl_update(&cpld_locint_mask_ctl, arg, true);
	return 0;
}

int cpld_ioctl_rp_local_interrupt_clear(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPLOCALINTERRUPTCLEAR");
	cpld_core_interrupt_drop_consumed(CPLD_EVENT_LOCAL);
	cpld_ack_causes(&cpld_locint_clear_ctl, arg);
	return 0;
}

/* ---- chassis interrupts (rp_chasint_status, rp_chasint_mask) ---- */

static const struct cpld_rec_field cpld_chasint_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(2), CPLD_REC_FLAG(3),
	CPLD_REC_FLAG(4), CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(10),
	CPLD_REC_FLAG(11), CPLD_REC_FLAG(12), CPLD_REC_FLAG(13), CPLD_REC_FLAG(14),
	CPLD_REC_FLAG(15), CPLD_REC_FLAG(16), CPLD_REC_FLAG(17), CPLD_REC_FLAG(20),
	CPLD_REC_FLAG(21),
};

static const struct cpld_rec_map cpld_chasint_rec = {
	.reg = CPLD_RP_CHASINT_STATUS,
	.fields = cpld_chasint_fields,
	.n = ARRAY_SIZE(cpld_chasint_fields),
};

/* The mask record: the first 15 fields of the status record. */
static const struct cpld_rec_map cpld_chasint_mask_rec = {
	.reg = CPLD_RP_CHASINT_MASK,
	.fields = cpld_chasint_fields,
	.n = 15,
};

static const struct cpld_ctl_bit cpld_chasint_mask_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 2), CPLD_CTL_FLAG(3, 3),
	CPLD_CTL_FLAG(4, 4), CPLD_CTL_FLAG(5, 8), CPLD_CTL_FLAG(6, 9), CPLD_CTL_FLAG(7, 10),
	CPLD_CTL_FLAG(8, 11), CPLD_CTL_FLAG(9, 12), CPLD_CTL_FLAG(10, 13), CPLD_CTL_FLAG(11, 14),
	CPLD_CTL_FLAG(12, 15), CPLD_CTL_FLAG(13, 16), CPLD_CTL_FLAG(14, 17),
};

static const struct cpld_ctl_map cpld_chasint_mask_ctl = {
	.reg = CPLD_RP_CHASINT_MASK,
	.bits = cpld_chasint_mask_bits,
	.n = ARRAY_SIZE(cpld_chasint_mask_bits),
};

/* The causes a chassis clear acknowledges: argument bits 0-4. */
#define CPLD_CHASINT_CLEAR_BITS GENMASK(4, 0)

int cpld_ioctl_rp_chassis_interrupt_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPCHASSISINTERRUPTSTATUS");
	return cpld_rec_copy_word(&cpld_chasint_rec,
				  cpld_event_or_register(CPLD_EVENT_CHASSIS,
							 CPLD_RP_CHASINT_STATUS), arg);
}

int cpld_ioctl_rp_chassis_interrupt_mask_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPCHASSISINTERRUPTMASKSTATUS");
	return cpld_rec_copy(&cpld_chasint_mask_rec, arg);
}

int cpld_ioctl_rp_chassis_interrupt_clear(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTRPCHASSISINTERRUPTCLEAR\n");
	if (cpld_core_interrupt_drop_consumed(CPLD_EVENT_CHASSIS))
		cpld_core_rp_decr_pending_cnt();
	else
		cpld_core_rp_clear_chasint(arg);
	return 0;
}

int cpld_ioctl_rp_chassis_interrupt_enable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTRPCHASSISINTERRUPTENABLE\n");
	if (cpld_core_rp_unthrottle_chasint_check()) {
		pelvo_trace("Enabling RP chassis interrupt\n");
		cpld_core_rp_enable_chasint(arg);
	}
	return 0;
}

int cpld_ioctl_rp_chassis_interrupt_disable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTRPCHASSISINTERRUPTDISABLE\n");
	pelvo_trace("Disabling RP chassis interrupt\n");
	cpld_core_rp_disable_chasint(arg);
	return 0;
}

/* ---- the chassis-interrupt throttle ---- */

static int pending_chasint_count;
static int chasint_disabled;

void cpld_core_rp_incr_pending_cnt(void)
{
	pending_chasint_count++;
}

void cpld_core_rp_decr_pending_cnt(void)
{
	if (pending_chasint_count)
		pending_chasint_count--;
}

int cpld_core_rp_is_chasint_throttled(void)
{
	return chasint_disabled;
}

/* 1 when chassis interrupts may be enabled; lifts the throttle once no
 * chassis event is pending. */
int cpld_core_rp_unthrottle_chasint_check(void)
{
	if (chasint_disabled && !pending_chasint_count) {
		chasint_disabled = 0;
		pelvo_trace("Chasint is enabled (pending %d)\n", pending_chasint_count);
	}
	return !chasint_disabled;
}

/* 1 while chassis interrupts must stay masked: more than the threshold of
 * chassis events pending. */
int cpld_core_rp_throttle_chasint(void)
{
	if (pending_chasint_count <= CPLD_CHASINT_THRESHOLD)
		return 0;
	pelvo_trace("No. of pending chasints passing threshold count: %d, threshold: %d\n",
		    pending_chasint_count, CPLD_CHASINT_THRESHOLD);
	if (chasint_disabled)
		pelvo_trace("CPLD chassis interrupt disabled but still receiving\n");
	else
		chasint_disabled = 1;
	return 1;
}

void cpld_core_rp_enable_chasint(unsigned long bits)
{
	cpld_ctl_update(&cpld_chasint_mask_ctl, bits, false);
}

void cpld_core_rp_disable_chasint(unsigned long bits)
{
	cpld_ctl_update(&cpld_chasint_mask_ctl, bits, true);
}

/* Acknowledges the causes of argument bits 0-4; with none, writes nothing. */
void cpld_core_rp_clear_chasint(unsigned long bits)
{
	u32 causes = (u32)bits & CPLD_CHASINT_CLEAR_BITS;

	if (causes)
		cpld_write_locked(CPLD_RP_CHASINT_STATUS, causes);
}

/* ---- card interrupts (rp_cardint_status, rp_cardint_mask) ---- */

static const struct cpld_rec_field cpld_cardint_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(2), CPLD_REC_FLAG(8),
	CPLD_REC_FLAG(16), CPLD_REC_FLAG(10), CPLD_REC_FLAG(18), CPLD_REC_FLAG(26),
	CPLD_REC_FLAG(11), CPLD_REC_FLAG(19), CPLD_REC_FLAG(27), CPLD_REC_FLAG(12),
	CPLD_REC_FLAG(20), CPLD_REC_FLAG(13), CPLD_REC_FLAG(21), CPLD_REC_FLAG(14),
	CPLD_REC_FLAG(22), CPLD_REC_FLAG(15), CPLD_REC_FLAG(23),
};

static const struct cpld_rec_map cpld_cardint_rec = {
	.reg = CPLD_RP_CARDINT_STATUS,
	.fields = cpld_cardint_fields,
	.n = ARRAY_SIZE(cpld_cardint_fields),
};

/* The mask record: bits 0-2, the first 3 fields of the status record. */
static const struct cpld_rec_map cpld_cardint_mask_rec = {
	.reg = CPLD_RP_CARDINT_MASK,
	.fields = cpld_cardint_fields,
	.n = 3,
};

static const struct cpld_ctl_bit cpld_cardint_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 2),
};

static const struct cpld_ctl_map cpld_cardint_mask_ctl = {
	.reg = CPLD_RP_CARDINT_MASK,
	.bits = cpld_cardint_bits,
	.n = ARRAY_SIZE(cpld_cardint_bits),
};

static const struct cpld_ctl_map cpld_cardint_clear_ctl = {
	.reg = CPLD_RP_CARDINT_STATUS,
	.bits = cpld_cardint_bits,
	.n = ARRAY_SIZE(cpld_cardint_bits),
};

static int cpld_card_status(unsigned long arg)
{
	return cpld_rec_copy_word(&cpld_cardint_rec,
				  cpld_event_or_register(CPLD_EVENT_CARD, CPLD_RP_CARDINT_STATUS),
				  arg);
}

int cpld_ioctl_rp_card_interrupt_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPCARDINTERRUPTSTATUS");
	return cpld_card_status(arg);
}

/* The modular chassis form: a card word without "bit 8 set, bit 16 clear"
 * says the other RP is alive again. */
int cpld_ioctl_rp_pelvo_modular_card_interrupt_status(unsigned long arg)
{
	u32 card;

	CPLD_RP_ONLY("CPLD_IOCGRPCARDINTERRUPTSTATUS");
	card = cpld_event_or_register(CPLD_EVENT_CARD, CPLD_RP_CARDINT_STATUS);
	if (!(card & BIT(8)) || (card & BIT(16)))
		cpld_core_set_other_rp_state(0);
	return cpld_rec_copy_word(&cpld_cardint_rec, card, arg);
}

int cpld_ioctl_rp_card_interrupt_mask_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPCARDINTERRUPTMASKSTATUS");
	return cpld_rec_copy(&cpld_cardint_mask_rec, arg);
}

int cpld_ioctl_rp_card_interrupt_clear(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPCARDINTERRUPTCLEAR");
	if (!cpld_core_interrupt_drop_consumed(CPLD_EVENT_CARD))
		cpld_ack_causes(&cpld_cardint_clear_ctl, arg);
	return 0;
}

int cpld_ioctl_rp_card_interrupt_enable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPCARDINTERRUPTENABLE");
	cpld_ctl_update(&cpld_cardint_mask_ctl, arg, false);
	return 0;
}

int cpld_ioctl_rp_card_interrupt_disable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPCARDINTERRUPTDISABLE");
	cpld_ctl_update(&cpld_cardint_mask_ctl, arg, true);
	return 0;
}

/* ---- DHRA interrupts (rp_dhraint_status, rp_dhraint_mask) ---- */

static const struct cpld_rec_field cpld_dhraint_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(2), CPLD_REC_FLAG(3), CPLD_REC_FLAG(4),
	CPLD_REC_FLAG(5), CPLD_REC_LINK(CPLD_DHRA_LINK_SHIFT), CPLD_REC_FLAG(13), { 16, 2 },
	{ 18, 2 }, CPLD_REC_FLAG(20), { 24, 2 }, { 26, 2 }, CPLD_REC_FLAG(28),
	CPLD_REC_FLAG(30), CPLD_REC_FLAG(31),
};

static const struct cpld_rec_map cpld_dhraint_rec = {
	.reg = CPLD_RP_DHRAINT_STATUS,
	.fields = cpld_dhraint_fields,
	.n = ARRAY_SIZE(cpld_dhraint_fields),
};

/* The mask record: bits 0 and 2-5, the first 5 fields of the status record. */
static const struct cpld_rec_map cpld_dhraint_mask_rec = {
	.reg = CPLD_RP_DHRAINT_MASK,
	.fields = cpld_dhraint_fields,
	.n = 5,
};

static const struct cpld_ctl_bit cpld_dhraint_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 2), CPLD_CTL_FLAG(2, 3), CPLD_CTL_FLAG(3, 4),
	CPLD_CTL_FLAG(4, 5),
};

/* Argument bit 6 works the other way round on mask bit 31: enable sets it,
 * disable clears it. */
#define CPLD_DHRAINT_ARG_BIT31 BIT(6)

static u32 cpld_dhraint_enable_bit31(u32 word, unsigned long arg)
{
	return arg & CPLD_DHRAINT_ARG_BIT31 ? word | BIT(31) : word;
}

static u32 cpld_dhraint_disable_bit31(u32 word, unsigned long arg)
{
	return arg & CPLD_DHRAINT_ARG_BIT31 ? word & ~BIT(31) : word;
}

static const struct cpld_ctl_map cpld_dhraint_enable_ctl = {
	.reg = CPLD_RP_DHRAINT_MASK,
	.bits = cpld_dhraint_bits,
	.n = ARRAY_SIZE(cpld_dhraint_bits),
	.finish = cpld_dhraint_enable_bit31,
};

static const struct cpld_ctl_map cpld_dhraint_disable_ctl = {
	.reg = CPLD_RP_DHRAINT_MASK,
	.bits = cpld_dhraint_bits,
	.n = ARRAY_SIZE(cpld_dhraint_bits),
	.finish = cpld_dhraint_disable_bit31,
};

static const struct cpld_ctl_bit cpld_dhraint_clear_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 2), CPLD_CTL_FLAG(2, 3), CPLD_CTL_FLAG(3, 4),
	CPLD_CTL_FLAG(4, 5), CPLD_CTL_FLAG(5, 30),
};

static const struct cpld_ctl_map cpld_dhraint_clear_ctl = {
	.reg = CPLD_RP_DHRAINT_STATUS,
	.bits = cpld_dhraint_clear_bits,
	.n = ARRAY_SIZE(cpld_dhraint_clear_bits),
};

int cpld_ioctl_rp_dhra_interrupt_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPDHRAINTERRUPTSTATUS");
	return cpld_rec_copy_word(&cpld_dhraint_rec,
				  cpld_event_or_register(CPLD_EVENT_DHRA, CPLD_RP_DHRAINT_STATUS),
				  arg);
}

int cpld_ioctl_rp_dhra_interrupt_mask_status(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCGRPDHRAINTERRUPTMASKSTATUS");
	return cpld_rec_copy(&cpld_dhraint_mask_rec, arg);
}

/* The write keeps the state bits as read and acknowledges only the causes
 * the argument names: the register's other pending causes stay. */
int cpld_ioctl_rp_dhra_interrupt_clear(unsigned long arg)
{
	unsigned long flags;
	u32 v;

	CPLD_RP_ONLY("CPLD_IOCTRPDHRAINTERRUPTCLEAR");
	if (cpld_core_interrupt_drop_consumed(CPLD_EVENT_DHRA))
		return 0;
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(CPLD_RP_DHRAINT_STATUS)) & ~CPLD_DHRA_CAUSES;
	cpld_write(CPLD_REG(CPLD_RP_DHRAINT_STATUS), cpld_ctl_apply(&cpld_dhraint_clear_ctl, v,
								   arg, true));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

int cpld_ioctl_rp_dhra_interrupt_enable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPDHRAINTERRUPTENABLE");
	cpld_ctl_update(&cpld_dhraint_enable_ctl, arg, false);
	return 0;
}

int cpld_ioctl_rp_dhra_interrupt_disable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPDHRAINTERRUPTDISABLE");
	cpld_ctl_update(&cpld_dhraint_disable_ctl, arg, true);
	return 0;
}
