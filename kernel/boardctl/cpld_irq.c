// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the handlers of the CPLD's interrupt lines.  Both lines are
 * level-triggered and shared: a handler that finds no cause of its own
 * (a cause bit set whose mask bit is clear) leaves the registers alone,
 * queues nothing and answers IRQ_NONE, so another device's interrupt on the
 * line is neither recorded nor acknowledged here.
 */
#include <linux/kernel.h>
#include <linux/interrupt.h>
#include <linux/wait.h>

#include "boardctl.h"
#include "cpld_handlers.h"
#include "cpld_irq.h"

/* The local handler masks every local source but bit 17 until user space
 * unmasks it through the legacy enable command. */
#define CPLD_LOCINT_HANDLER_MASK 0xFFFDFFFFU
/* The card handler masks these while it reads and acknowledges the causes. */
#define CPLD_CARDINT_HANDLER_MASK 0xF0020407U
/* The card causes that make an event: bits 0-2. */
#define CPLD_CARDINT_CAUSES GENMASK(2, 0)
/* The DHRA handler masks these while it acknowledges; the causes that make
 * an event are bits 0 and 2-5. */
#define CPLD_DHRAINT_HANDLER_MASK 0x3DU
#define CPLD_DHRAINT_CAUSES (BIT(0) | GENMASK(5, 2))
#define CPLD_DHRAINT_BIT5 BIT(5)

irqreturn_t cpld_core_rp_local_interrupt_handler(int irq, void *cookie)
{
	u32 mask, status;

	if (!cookie)
		return IRQ_NONE;
	spin_lock(&cpld_lock);
	mask = cpld_read(CPLD_REG(CPLD_RP_LOCINT_MASK));
	status = cpld_read(CPLD_REG(CPLD_RP_LOCINT_STATUS));
	if (!(status & ~mask)) {
		spin_unlock(&cpld_lock);
		return IRQ_NONE;
	}
	cpld_write(CPLD_REG(CPLD_RP_LOCINT_MASK), CPLD_LOCINT_HANDLER_MASK);
	status = cpld_read(CPLD_REG(CPLD_RP_LOCINT_STATUS));
	spin_unlock(&cpld_lock);
	cpld_core_interrupt_enqueue(CPLD_EVENT_LOCAL, status, 0);
	wake_up_interruptible(&cpld_user_sleep_q);
	return IRQ_HANDLED;
}

/*
 * The card line's register sequence: mask, read the causes, acknowledge
 * them by writing them back, restore the mask.  True when one of the causes
 * was ours (bits 0-2 with the mask bit clear), and then *dhra holds the DHRA
 * status.
 */
static bool cpld_card_interrupt_ack(u32 *card, u32 *dhra)
{
	u32 saved;
	bool ours;

	spin_lock(&cpld_lock);
	saved = cpld_read(CPLD_REG(CPLD_RP_CARDINT_MASK));
	cpld_write(CPLD_REG(CPLD_RP_CARDINT_MASK), CPLD_CARDINT_HANDLER_MASK);
	*card = cpld_read(CPLD_REG(CPLD_RP_CARDINT_STATUS));
	cpld_write(CPLD_REG(CPLD_RP_CARDINT_STATUS), *card);
	cpld_write(CPLD_REG(CPLD_RP_CARDINT_MASK), saved);
	ours = (*card & ~saved & CPLD_CARDINT_CAUSES) != 0;
	if (ours)
		*dhra = cpld_read(CPLD_REG(CPLD_RP_DHRAINT_STATUS));
	spin_unlock(&cpld_lock);
	return ours;
}

/* The pollers are woken by the fastswitch work, not here. */
irqreturn_t cpld_core_rp_card_interrupt_handler(int irq, void *cookie)
{
	u32 card, dhra;

	if (!cookie || !cpld_card_interrupt_ack(&card, &dhra))
		return IRQ_NONE;
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, card, 0);
	cpld_ha_schedule_fastswitch(card, dhra, CPLD_FASTSWITCH_FP);
	return IRQ_HANDLED;
}

/* The modular chassis form: a card word without "bit 8 set, bit 16 clear"
 * says the other RP is alive again. */
irqreturn_t cpld_core_rp_pelvo_modular_card_interrupt_handler(int irq, void *cookie)
{
	u32 card, dhra;

	if (!cookie || !cpld_card_interrupt_ack(&card, &dhra))
		return IRQ_NONE;
	if (!((card & BIT(8)) && !(card & BIT(16))))
		cpld_core_set_other_rp_state(0);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, card, 0);
	cpld_ha_schedule_fastswitch(card, dhra, CPLD_FASTSWITCH_FP);
	return IRQ_HANDLED;
}

/*
 * The DHRA line, for boards whose setup installs it.  The write-back
 * acknowledges the causes read (a masked bit 5 stays pending); the state
 * bits are written back as read.
 */
irqreturn_t cpld_core_rp_dhra_interrupt_handler(int irq, void *cookie)
{
	u32 saved, status, written;

	if (!cookie)
		return IRQ_NONE;
	spin_lock(&cpld_lock);
	saved = cpld_read(CPLD_REG(CPLD_RP_DHRAINT_MASK));
	cpld_write(CPLD_REG(CPLD_RP_DHRAINT_MASK), CPLD_DHRAINT_HANDLER_MASK);
	status = cpld_read(CPLD_REG(CPLD_RP_DHRAINT_STATUS));
	written = status;
	if (saved & CPLD_DHRAINT_BIT5)
		written &= ~CPLD_DHRAINT_BIT5;
	cpld_write(CPLD_REG(CPLD_RP_DHRAINT_STATUS), written);
	cpld_write(CPLD_REG(CPLD_RP_DHRAINT_MASK), saved);
	spin_unlock(&cpld_lock);
	if (written & CPLD_DHRAINT_CAUSES) {
		cpld_core_interrupt_enqueue(CPLD_EVENT_DHRA, status, 0);
		cpld_ha_schedule_fastswitch(status, status, CPLD_FASTSWITCH_RP);
	} else {
		pelvo_trace("Not an dhra interrupt, status 0x%x, ignoring\n", status);
	}
	return IRQ_HANDLED;
}
