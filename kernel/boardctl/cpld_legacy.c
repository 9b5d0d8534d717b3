// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the legacy command switch, which answers the command words
 * whose table slot is empty.
 */
#include <linux/kernel.h>
#include <linux/ioctl.h>
#include <linux/uaccess.h>

#include "boardctl.h"
#include "cpld_irq.h"

// Looks a command word up in a table and runs the matching action on the raw ioctl argument.
// Depending on the command, that argument is a user pointer, through which a fixed-size record is
// copied, or a bit mask that selects what to change. Register access goes mainly through the
// helpers that hold cpld_lock, so the actions need no lock of their own except where a read and a
// write must stay together. The action's return value becomes the result of the ioctl.
static int set_fan_speed(unsigned long arg)
{
	u8 speed;

	if (copy_from_user(&speed, (const void __user *)arg, 1))
		return -EFAULT;
	// Clearing 0xFF and setting speed replaces the low byte alone: 0x1234 with speed 0x56 becomes
	// 0x1256.
	cpld_modify_locked(CPLD_FAN_CTRL, 0xFF, speed);
	return 0;
}

static int get_fan_speed(unsigned long arg)
{
	u8 out[8] = { 0 };

	// The reading comes from bits 8-15, not from the low byte that set_fan_speed writes: 0x1256
	// gives 0x12.
	out[0] = (cpld_read_locked(CPLD_FAN_CTRL) >> 8) & 0xFF;
	return cpld_copy_record(arg, out, sizeof(out));
}

static int fan_status(unsigned long arg)
{
	unsigned long flags;
	u8 out[8] = { 0 };
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(CPLD_FAN_INT_STATUS));
	// Writes back exactly the value just read, under the same lock hold, so the record describes
	// the bits that were written. With v = 2, out[1] is 0 and out[2] is 1.
	cpld_write(CPLD_REG(CPLD_FAN_INT_STATUS), v);
	spin_unlock_irqrestore(&cpld_lock, flags);
	out[1] = v & 1;
	out[2] = (v >> 1) & 1;
	return cpld_copy_record(arg, out, sizeof(out));
}

static int get_version(unsigned long arg)
{
	return cpld_core_ioctl_get_version(1, (void __user *)arg);
}

/* Reset-reason bits in the order they are tested, with their codes. */
static const struct cpld_reason_code cpld_reason_codes[] = {
	{ 0, 10 }, { 1, 9 }, { 2, 8 }, { 3, 7 }, { 4, 6 }, { 5, 5 }, { 6, 4 },
	{ 7, 3 }, { 9, 1 }, { 10, 11 }, { 11, 12 }, { 12, 13 }, { 13, 14 },
	{ 14, 15 }, { 15, 16 }, { 16, 17 }, { 17, 18 }, { 18, 19 },
};

static int get_reset_reason(unsigned long arg)
{
	// The first set bit in table order wins: bits 0 and 3 together give code 10. Bit 8 has no row,
	// so on its own it yields 0.
	return cpld_copy_reason_code(arg, cpld_reason_codes, ARRAY_SIZE(cpld_reason_codes));
}

static int fp_reset_status(unsigned long arg)
{
	u8 out[15] = { 0 };

	out[0] = cpld_read_locked(CPLD_FP_STAT_CNTRL2) & 1;
	pelvo_trace_as("cpld_fp_reset_status", "CPLD_IOCGFPRESETSTATUS fp_stat_cntrl2 0x%x\n",
		       cpld_read(CPLD_REG(CPLD_FP_STAT_CNTRL2)));
	return cpld_copy_record(arg, out, sizeof(out));
}

static int pkt_reset_enable(unsigned long arg)
{
	// Enabling the reset means turning packet-ready off, hence the 0 passed below. An argument
	// with bit 0 clear changes nothing and still succeeds.
	if (arg & 1)
		cpld_pkt_rdy_ctrl(0);
	return 0;
}

static int pkt_reset_disable(unsigned long arg)
{
	if (arg & 1)
		cpld_pkt_rdy_ctrl(1);
	return 0;
}

static int fp_led_status(unsigned long arg)
{
	u8 out[2] = { 0 };

	// No register is read: the caller receives two zero bytes.
	return cpld_copy_record(arg, out, sizeof(out));
}

static int local_interrupt_status(unsigned long arg)
{
	u8 out[4] = { 0 };
	u32 v = cpld_read_locked(CPLD_RP_LOCINT_STATUS);
	int ret;

	out[0] = (v >> 2) & 1;
	out[3] = (v >> 13) & 1;
	ret = cpld_copy_record(arg, out, sizeof(out));
	if (ret)
		return ret;
	// The record has already been copied here, so a board that is not an RP gets both the data and
	// -EINVAL.
	return cpld_is_rp() ? 0 : -EINVAL;
}

static int local_interrupt_clear(unsigned long arg)
{
	if (!cpld_is_rp())
		return -EINVAL;
	// Removes the queue head only if it is a local event already marked consumed; an unconsumed
	// one stays for its reader.
	cpld_core_interrupt_drop_local();
	cpld_write_locked(CPLD_RP_LOCINT_STATUS, arg & 4);
	return 0;
}

static u32 local_mask_bits(unsigned long arg)
{
	// Keeps the two bits that local_interrupt_status reports: 0xFFFF becomes 0x2004.
	return (u32)arg & (BIT(2) | BIT(13));
}

static int local_interrupt_enable(unsigned long arg)
{
	// A set bit in this register masks its interrupt, so enabling clears bits and disabling sets
	// them.
	cpld_modify_locked(CPLD_RP_LOCINT_MASK, local_mask_bits(arg), 0);
	return cpld_is_rp() ? 0 : -EINVAL;
}

static int local_interrupt_disable(unsigned long arg)
{
	cpld_modify_locked(CPLD_RP_LOCINT_MASK, 0, local_mask_bits(arg));
	return cpld_is_rp() ? 0 : -EINVAL;
}

static int dhra_interrupt_status(unsigned long arg)
{
	u8 out[17] = { 0 };

	out[12] = (cpld_read_locked(CPLD_RP_DHRAINT_STATUS) >> 24) & 3;
	return cpld_copy_record(arg, out, sizeof(out));
}

static int cc_control_enable(unsigned long arg)
{
	if (arg & 1)
		cpld_modify_locked(CPLD_CC_CP_RESET_CONTROL, 0, 1);
	return 0;
}

static int cc_control_disable(unsigned long arg)
{
	if (arg & 1)
		cpld_modify_locked(CPLD_CC_CP_RESET_CONTROL, 1, 0);
	return 0;
}

/* A NULL action accepts the word and does nothing. */
static const struct cpld_legacy_cmd {
	// The whole word is compared, including the size in bits 16-29: 0x800F7AA6 carries 15, the
	// length fp_reset_status copies.
	unsigned int cmd;
	const char *trace;
	int (*action)(unsigned long arg);
} cpld_legacy_cmds[] = {
	{ 0x40017AFE, "CPLD_IOCTSETFANSPEED", set_fan_speed },
	{ 0x40087A7F, "CPLD_IOCTGETFANSPEED", get_fan_speed },
	{ 0x80087A80, "CPLD_IOCG1RUCHASSISFANSTATUS", fan_status },
	{ 0x80147A81, NULL, get_version },
	{ 0x80047A82, "CPLD_IOCGCPRESETREASON:", get_reset_reason },
	{ 0x800F7AA6, NULL, fp_reset_status },
	{ 0x7AA7, "pkt rst enable", pkt_reset_enable },
	{ 0x7AA8, "pkt rst disable", pkt_reset_disable },
	{ 0x80027AA9, "CPLD_IOCGFPLEDSTATUS", fp_led_status },
	{ 0x80047ABB, "CPLD_IOCG5WTLOCALINTERRUPTSTATUS", local_interrupt_status },
	{ 0x7ABC, "CPLD_IOCTRSPLOCALINTERRUPTCLEAR", local_interrupt_clear },
	{ 0x7ABE, "CPLD_IOCTRPLOCALINTERRUPTENABLE ", local_interrupt_enable },
	{ 0x7ABF, "CPLD_IOCTRPLOCALINTERRUPTDISABLE", local_interrupt_disable },
	{ 0x80117ACA, "CPLD_IOCGRPDHRAINTERRUPTSTATUS", dhra_interrupt_status },
	{ 0x7AFC, "CPLD_IOCTCCCPCONTROLENABLE", cc_control_enable },
	{ 0x7AFD, "CPLD_IOCTCCCPCONTROLDISABLE", cc_control_disable },
	{ 0x7AB5 }, { 0x7AB6 }, { 0x7ACB }, { 0x7ACD }, { 0x7ACE }, { 0x7AD0 },
	{ 0x40017A97 }, { 0x40017AF1 }, { 0x40017A6F }, { 0x80057ACC },
};

int cpld_core_legacy_ioctl(unsigned int cmd, unsigned long arg)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(cpld_legacy_cmds); i++) {
		const struct cpld_legacy_cmd *c = &cpld_legacy_cmds[i];

		if (c->cmd != cmd)
			continue;
		if (c->trace)
			pelvo_trace_as("cpld_ioctl", "%s\n", c->trace);
		return c->action ? c->action(arg) : 0;
	}
	pelvo_trace_as("cpld_ioctl", "ioctl not implemented: type=%d number=%d\n",
		       _IOC_TYPE(cmd), _IOC_NR(cmd));
	// -ENOTTY is the conventional answer to an unknown ioctl, unlike the 0 returned for a listed
	// word without an action.
	return -ENOTTY;
}
