// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: HA fastswitch work.  The interrupt handlers hand over status
 * words; two work items on the system work queue act on the newest words
 * in process context:
 *  - the RP work asks the redundancy module to switch over when this RP is
 *    standby and the other is not active;
 *  - the FP work runs the redundancy module's fast-switch callbacks when a
 *    card status changes on the active RP, holding a shared flock on the
 *    file through which the platform's programs serialise their use of the
 *    board's I2C buses.
 * Both wake the pollers of /dev/cpld when done.
 */
#include <linux/kernel.h>
#include <linux/workqueue.h>
#include <linux/fs.h>
#include <linux/fcntl.h>
#include <linux/err.h>
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/sched.h>
#include <linux/wait.h>

#include "boardctl.h"
#include "cpld_irq.h"
#include "cpld_redundancy.h"

#define CPLD_I2C_LOCK_FILE "/tmp/sysctrl_i2c.lck"
/* Created for root alone: whoever may lock it can hold the callbacks back. */
#define CPLD_I2C_LOCK_MODE 0600
/* How often an FP work kept from the lock tries it again, in ms; the
 * clean-up ends the wait at once. */
#define CPLD_I2C_LOCK_RETRY_MS 10

/* The card bits the FP work reads. */
#define CPLD_CARD_CAUSES GENMASK(2, 0)
#define CPLD_CARD_LINK_A (BIT(10) | BIT(18) | BIT(26))
#define CPLD_CARD_LINK_B (BIT(11) | BIT(19) | BIT(27))
#define CPLD_CARD_BIT26 BIT(26)
#define CPLD_CARD_BIT27 BIT(27)
/* The DHRA bits the work reads: the switchover request (bit 3) and the
 * states of this RP and of the other. */
#define CPLD_DHRA_SWITCHOVER BIT(3)
#define CPLD_DHRA_ACTIVE 1
#define CPLD_DHRA_STANDBY 2
/* The board whose FP work waits 5 ms before it takes the lock. */
#define CPLD_FASTSWITCH_DELAY_SUBTYPE 33
#define CPLD_FASTSWITCH_DELAY_MS 5

/* The words of the last scheduling; plain words, read by the work items
 * without a lock. */
static u32 cpld_fastswitch_dhra_status;
static u32 cpld_rp_fastswitch_status;
static u32 cpld_fp_fastswitch_status;
static struct work_struct cpld_rp_fastswitch_wq;
static struct work_struct cpld_fp_fastswitch_wq;
/* Set by the clean-up, which wakes the queue: an FP work waiting for the
 * lock gives up. */
static int cpld_fastswitch_stopping;
static DECLARE_WAIT_QUEUE_HEAD(cpld_fastswitch_stop_wq);

static unsigned int cpld_dhra_state(u32 dhra, unsigned int shift)
{
	return (dhra >> shift) & 3;
}

static void cpld_ha_rp_fastswitch_tasklet_handler(struct work_struct *work)
{
	u32 s = READ_ONCE(cpld_rp_fastswitch_status);

	if ((s & CPLD_DHRA_SWITCHOVER) &&
	    cpld_dhra_state(s, CPLD_DHRA_STATE_SHIFT) == CPLD_DHRA_STANDBY &&
	    cpld_dhra_state(s, CPLD_DHRA_OTHER_STATE_SHIFT) != CPLD_DHRA_ACTIVE)
		cpld_ha_switchover_event();
	wake_up_interruptible(&cpld_user_sleep_q);
}

/*
 * The link argument of the callbacks for card word c and link state link,
 * or false when this card word calls none.
 */
static bool cpld_fastswitch_link(u32 c, u32 link, u32 *arg)
{
	if ((c & CPLD_CARD_LINK_A) == CPLD_CARD_LINK_A) {
		if ((c & CPLD_CARD_LINK_B) == CPLD_CARD_LINK_B)
			return false;
		*arg = link & ~1U;
	} else if (c & CPLD_CARD_BIT27) {
		*arg = link | 1U;
	} else if (c & CPLD_CARD_BIT26) {
		*arg = link & ~1U;
	} else {
		return false;
	}
	return true;
}

/* A whole-file flock of type on filp, without waiting. */
static int cpld_i2c_flock(struct file *filp, unsigned char type)
{
	struct file_lock fl;

	locks_init_lock(&fl);
	fl.fl_flags = FL_FLOCK;
	fl.fl_type = type;
	fl.fl_file = filp;
	fl.fl_owner = filp;
	fl.fl_pid = current->tgid;
	fl.fl_start = 0;
	fl.fl_end = OFFSET_MAX;
	return locks_lock_file_wait(filp, &fl);
}

/*
 * Opens the lock file and takes the shared lock, waiting while a program
 * holds it exclusively.  Gives the file holding the lock; NULL when the
 * file cannot be opened or locked (a symlink, or anything that is not a
 * regular file, counts as that): the callbacks then run without it.
 * Sets *stopped, and gives NULL, when the clean-up stops the wait.
 */
static struct file *cpld_ha_i2c_flock(bool *stopped)
{
	struct file *filp;
	int err;

	*stopped = false;
	filp = filp_open(CPLD_I2C_LOCK_FILE, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK,
			 CPLD_I2C_LOCK_MODE);
	if (IS_ERR(filp))
		return NULL;
	if (!S_ISREG(file_inode(filp)->i_mode))
		goto no_lock;
	for (;;) {
		err = cpld_i2c_flock(filp, F_RDLCK);
		if (!err)
			return filp;
		if (err != -EAGAIN)
			goto no_lock;
		if (wait_event_timeout(cpld_fastswitch_stop_wq, READ_ONCE(cpld_fastswitch_stopping),
				       msecs_to_jiffies(CPLD_I2C_LOCK_RETRY_MS))) {
			*stopped = true;
			goto no_lock;
		}
	}
no_lock:
	filp_close(filp, NULL);
	return NULL;
}

static void cpld_ha_i2c_funlock(struct file *filp)
{
	if (!filp)
		return;
	cpld_i2c_flock(filp, F_UNLCK);
	filp_close(filp, NULL);
}

static void cpld_ha_fp_fastswitch_tasklet_handler(struct work_struct *work)
{
	u32 c = READ_ONCE(cpld_fp_fastswitch_status);
	u32 d = READ_ONCE(cpld_fastswitch_dhra_status);
	struct file *lock;
	bool stopped;
	u32 link;

	if (!(c & CPLD_CARD_CAUSES) ||
	    cpld_dhra_state(d, CPLD_DHRA_STATE_SHIFT) != CPLD_DHRA_ACTIVE)
		goto wake;
	if (!cpld_fastswitch_link(c, (d & CPLD_DHRA_LINK_MASK) >> CPLD_DHRA_LINK_SHIFT, &link))
		goto wake;
	if (brxp_gbdtype == CPLD_CLASS_RP && brxp_subtype == CPLD_FASTSWITCH_DELAY_SUBTYPE)
		mdelay(CPLD_FASTSWITCH_DELAY_MS);
	lock = cpld_ha_i2c_flock(&stopped);
	if (!stopped)
		cpld_ha_call_all_fastswitch_callbacks(link, c);
	cpld_ha_i2c_funlock(lock);
wake:
	wake_up_interruptible(&cpld_user_sleep_q);
}

void cpld_fastswitch_init(void)
{
	WRITE_ONCE(cpld_fastswitch_stopping, 0);
	INIT_WORK(&cpld_rp_fastswitch_wq, cpld_ha_rp_fastswitch_tasklet_handler);
	INIT_WORK(&cpld_fp_fastswitch_wq, cpld_ha_fp_fastswitch_tasklet_handler);
}

/* The interrupts are gone by now; waits until neither item is queued or
 * running.  An FP work waiting for the lock file gives up. */
void cpld_fastswitch_cleanup(void)
{
	WRITE_ONCE(cpld_fastswitch_stopping, 1);
	wake_up(&cpld_fastswitch_stop_wq);
	cancel_work_sync(&cpld_rp_fastswitch_wq);
	cancel_work_sync(&cpld_fp_fastswitch_wq);
}

/* Hard-irq context: stores the words, queues the work (an item already
 * queued runs once, with the newest words). */
void cpld_ha_schedule_fastswitch(u32 status, u32 dhra_status, int kind)
{
	WRITE_ONCE(cpld_fastswitch_dhra_status, dhra_status);
	switch (kind) {
	case CPLD_FASTSWITCH_RP:
		WRITE_ONCE(cpld_rp_fastswitch_status, status);
		schedule_work(&cpld_rp_fastswitch_wq);
		break;
	case CPLD_FASTSWITCH_FP:
		WRITE_ONCE(cpld_fp_fastswitch_status, status);
		schedule_work(&cpld_fp_fastswitch_wq);
		cpld_softirq_fastswitch(status, dhra_status);
		break;
	default:
		break;
	}
}
