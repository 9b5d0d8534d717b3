// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: this RP's redundancy (DHRA) state and link state in
 * rp_dhraint_status, and the backplane lock through which the two RPs agree
 * on who is active: bit 28 is this RP's lock request, bit 20 the other RP's,
 * and whoever sees both set backs off.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/delay.h>
#include <linux/random.h>
#include <linux/notifier.h>

#include "boardctl.h"
#include "cpld_handlers.h"

#define CPLD_BPLOCK_CONFLICT "CPLD_IOCTRPDHRABPLOCKSTATE conflict, unlock and retry\n"
/* The forced lock waits up to about 5 s for the other RP to let go. */
#define CPLD_FORCED_LOCK_READS 500000
#define CPLD_FORCED_LOCK_POLL_US 10

/* 1 once this RP has taken the lock by force, the other RP deemed dead. */
static int other_rp_state;

void cpld_core_set_other_rp_state(int state)
{
	other_rp_state = state;
}

int cpld_core_get_other_rp_state(void)
{
	return other_rp_state;
}

static u32 cpld_dhra_read(void)
{
	return cpld_read(CPLD_REG(CPLD_RP_DHRAINT_STATUS));
}

/* Writes the state bits of word; the cause bits are written as zeros. */
static void cpld_dhra_write(u32 word)
{
	cpld_write(CPLD_REG(CPLD_RP_DHRAINT_STATUS), word & ~CPLD_DHRA_CAUSES);
}

/* ---- state and link state ---- */

int cpld_ioctl_rp_dhra_state(unsigned long arg)
{
	unsigned long flags;
	u32 v;

	pelvo_trace("CPLD_IOCTRPDHRASTATE\n");
	if (!cpld_is_rp())
		return -EINVAL;
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_dhra_read() & ~CPLD_DHRA_STATE_MASK;
	cpld_dhra_write(v | (((u32)arg & 3) << CPLD_DHRA_STATE_SHIFT));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* The read and the write are one lock section, so no change of the other
 * bits in between is lost. */
int cpld_ioctl_rp_dhra_link_state_set(unsigned long arg)
{
	unsigned long flags;
	u8 link;
	u32 v;

	pelvo_trace("CPLD_IOCTRPDHRALNKSTSET\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (copy_from_user(&link, (const void __user *)arg, 1))
		return -EFAULT;
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_dhra_read();
	if (link <= 15)
		cpld_dhra_write((v & ~CPLD_DHRA_LINK_MASK) | ((u32)link << CPLD_DHRA_LINK_SHIFT));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* ---- the backplane lock ---- */

/* 0 unlocks, 1 locks; -EAGAIN tells the caller to retry. */
int cpld_ioctl_rp_dhra_backplane_lock_state(unsigned long arg)
{
	unsigned long flags;
	u32 v;

	pelvo_trace("CPLD_IOCTRPDHRABPLOCKSTATE\n");
	if (!cpld_is_rp() || arg > 1)
		return -EINVAL;
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_dhra_read();
	if (arg && (v & (CPLD_DHRA_OUR_LOCK | CPLD_DHRA_PEER_LOCK))) {
		spin_unlock_irqrestore(&cpld_lock, flags);
		return -EAGAIN;
	}
	cpld_dhra_write(arg ? v | CPLD_DHRA_OUR_LOCK : v & ~CPLD_DHRA_OUR_LOCK);
	v = cpld_dhra_read();
	if ((v & CPLD_DHRA_PEER_LOCK) && (v & CPLD_DHRA_OUR_LOCK)) {
		/* Both RPs asked at once. */
		cpld_dhra_write(v & ~CPLD_DHRA_OUR_LOCK);
		spin_unlock_irqrestore(&cpld_lock, flags);
		pelvo_trace(CPLD_BPLOCK_CONFLICT);
		return -EAGAIN;
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/*
 * The modular chassis form.  Its pauses are busy waits of 5 to 9 us, one
 * random length per call, so that two RPs asking at once drift apart.
 */

/* With cpld_lock held and our request set: two rounds of pause and check;
 * the other RP's request seen in either withdraws ours. */
static int cpld_bplock_confirm(unsigned int pause_us)
{
	int round;
	u32 v;

	for (round = 0; round < 2; round++) {
		udelay(pause_us);
		v = cpld_dhra_read();
		if (v & CPLD_DHRA_PEER_LOCK) {
			cpld_dhra_write(v & ~CPLD_DHRA_OUR_LOCK);
			pelvo_trace_as("cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state",
				       CPLD_BPLOCK_CONFLICT);
			return -EAGAIN;
		}
	}
	return 0;
}

static int cpld_bplock_modular_unlock(void)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_dhra_read();
	if (!(v & CPLD_DHRA_PEER_LOCK))
		other_rp_state = 0;
	cpld_dhra_write(v & ~CPLD_DHRA_OUR_LOCK);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

static int cpld_bplock_modular_lock(unsigned int pause_us)
{
	unsigned long flags;
	int ret;
	u32 v;

	udelay(pause_us);
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_dhra_read();
	if (!(v & CPLD_DHRA_PEER_LOCK))
		other_rp_state = 0;
	if (v & CPLD_DHRA_OUR_LOCK) {
		ret = -EBUSY;
	} else if (v & CPLD_DHRA_PEER_LOCK) {
		/* A dead RP's request no longer counts. */
		ret = -EAGAIN;
		if (other_rp_state == 1) {
			cpld_dhra_write(v | CPLD_DHRA_OUR_LOCK);
			ret = 0;
		}
	} else {
		cpld_dhra_write(v | CPLD_DHRA_OUR_LOCK);
		ret = cpld_bplock_confirm(pause_us);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return ret;
}

/* Waits for the other RP to let go, reading under cpld_lock each time; an
 * RP that never does is taken for dead and the lock taken anyway. */
static int cpld_bplock_modular_force(unsigned int pause_us)
{
	unsigned long flags;
	bool released = false;
	int reads, ret = 0;
	u32 v;

	for (reads = 0; reads < CPLD_FORCED_LOCK_READS; reads++) {
		if (reads)
			udelay(CPLD_FORCED_LOCK_POLL_US);
		spin_lock_irqsave(&cpld_lock, flags);
		v = cpld_dhra_read();
		spin_unlock_irqrestore(&cpld_lock, flags);
		if (!(v & CPLD_DHRA_PEER_LOCK)) {
			released = true;
			break;
		}
	}
	spin_lock_irqsave(&cpld_lock, flags);
	cpld_dhra_write(cpld_dhra_read() | CPLD_DHRA_OUR_LOCK);
	if (released) {
		other_rp_state = 0;
		ret = cpld_bplock_confirm(pause_us);
	} else {
		other_rp_state = 1;
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (!released)
		printk(KERN_WARNING "CPLD: Other RP is dead taking force lock\n");
	return ret;
}

/* 0 unlocks, 1 locks, 2 locks by force. */
int cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state(unsigned long arg)
{
	u8 r;

	if (!cpld_is_rp() || arg > 2)
		return -EINVAL;
	get_random_bytes(&r, sizeof(r));
	switch (arg) {
	case 0:
		return cpld_bplock_modular_unlock();
	case 1:
		return cpld_bplock_modular_lock(r % 5 + 5);
	default:
		return cpld_bplock_modular_force(r % 5 + 5);
	}
}

/* ---- the RP form of the panic and reboot action ---- */

/* Leaves the redundancy negotiation first (no lock: the panic path). */
int cpld_core_rp_panic_reboot(struct notifier_block *nb, unsigned long action, void *data)
{
	u32 v;

	pelvo_trace("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	pelvo_trace("Setting DHRA state bits to non-participate\n");
	if (READ_ONCE(cpld_iomem)) {
		v = cpld_dhra_read() & ~CPLD_DHRA_STATE_MASK;
		cpld_dhra_write(v | ((u32)CPLD_DHRA_NONPARTICIPATE << CPLD_DHRA_STATE_SHIFT));
	}
	return cpld_core_panic_reboot(nb, action, data);
}
