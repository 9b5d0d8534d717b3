// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the CP core block (0x04-0x18) of the CPLD: reset reason, magic
 * cookie, status and slot, the control flags with CP_READY, the front, debug
 * and power LEDs and the debug outputs; and the panic and reboot action,
 * which deasserts CP_READY.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/notifier.h>

#include "boardctl.h"
#include "cpld_bitmap.h"
#include "cpld_constants.h"
#include "cpld_handlers.h"

#define CPLD_CP_READY BIT(0)
#define CPLD_COOKIE_VALID BIT(31)
#define CPLD_COOKIE_TYPE_SHIFT 28
#define CPLD_COOKIE_SIGNATURE_SHIFT 8
#define CPLD_COOKIE_SIGNATURE_MASK GENMASK(27, 8)
/* A cookie of type 4, 5 or 6 may be set on an FP only. */
#define CPLD_COOKIE_FP_TYPES (BIT(4) | BIT(5) | BIT(6))
#define CPLD_COOKIE_TYPE_REFUSED 8

/* Cookie record, read and written: the raw word in the machine's order. */
struct cpld_cookie_record {
	u8 valid;
	u8 type;
	u8 value;
	u8 zero;
	u32 raw;
};

/* Nothing in the driver writes it; a platform may, to keep CP_READY up
 * across a panic or reboot. */
u32 bypass_reboot_notification;

/* ---- reset reason ---- */

static const struct cpld_reason_code cpld_cp_reason_codes[] = {
	{ 0, 10 }, { 1, 9 }, { 2, 8 }, { 3, 7 }, { 4, 6 }, { 5, 5 },
	{ 6, 4 }, { 7, 3 }, { 8, 2 }, { 9, 1 }, { 10, 11 }, { 11, 12 },
};

int cpld_core_ioctl_get_reset_reason(unsigned long arg)
{
	return cpld_copy_reason_code(arg, cpld_cp_reason_codes, ARRAY_SIZE(cpld_cp_reason_codes));
}

/* ---- magic cookie ---- */

int cpld_core_ioctl_get_magic_cookie(unsigned long arg)
{
	struct cpld_cookie_record rec;
	u32 v = cpld_read_locked(CPLD_CP_MAGIC_COOKIE);

	rec.valid = !!(v & CPLD_COOKIE_VALID);
	rec.type = (v >> CPLD_COOKIE_TYPE_SHIFT) & 7;
	rec.value = v & 0xFF;
	rec.zero = 0;
	rec.raw = v & ~CPLD_COOKIE_VALID;
	return cpld_copy_record(arg, &rec, sizeof(rec));
}

static u32 cpld_cookie_word(const struct cpld_cookie_record *rec)
{
	if (!rec->valid)
		return rec->raw & ~CPLD_COOKIE_VALID;
	return ((u32)(rec->valid & 1) << 31) | ((u32)(rec->type & 7) << CPLD_COOKIE_TYPE_SHIFT) |
	       ((CPLD_COOKIE_SIGNATURE << CPLD_COOKIE_SIGNATURE_SHIFT) & CPLD_COOKIE_SIGNATURE_MASK) |
	       rec->value;
}

/*
 * The type is checked by the three bits the register keeps, so a type
 * such as 12 cannot slip past the FP-only rule and land as 4.
 */
static bool cpld_cookie_type_allowed(u8 type)
{
	if (type == CPLD_COOKIE_TYPE_REFUSED)
		return false;
	return !(CPLD_COOKIE_FP_TYPES & BIT(type & 7)) || brxp_gbdtype == CPLD_CLASS_FP;
}

/* A valid cookie in the register is never overwritten: -EBUSY. */
int cpld_core_ioctl_set_magic_cookie(unsigned long arg)
{
	struct cpld_cookie_record rec;
	unsigned long flags;
	int ret = 0;
	u32 v;

	if (copy_from_user(&rec, (const void __user *)arg, sizeof(rec)))
		return -EFAULT;
	if (!cpld_cookie_type_allowed(rec.type))
		return -EINVAL;
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(CPLD_CP_MAGIC_COOKIE));
	if (v & CPLD_COOKIE_VALID)
		ret = -EBUSY;
	else
		cpld_write(CPLD_REG(CPLD_CP_MAGIC_COOKIE), cpld_cookie_word(&rec));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return ret;
}

/* ---- status ---- */

static const struct cpld_rec_field cpld_cp_status_fields[] = {
	CPLD_REC_FLAG(6), CPLD_REC_FLAG(5), CPLD_REC_FLAG(4), CPLD_REC_FLAG(3), { 0, 3 },
};

static const struct cpld_rec_map cpld_cp_status_rec = {
	.reg = CPLD_CP_STATUS,
	.fields = cpld_cp_status_fields,
	.n = ARRAY_SIZE(cpld_cp_status_fields),
};

int cpld_core_ioctl_get_status(unsigned long arg)
{
	return cpld_rec_copy(&cpld_cp_status_rec, arg);
}

/* ---- control flags ---- */

/* Flags 3 and 4 belong to the CP of an FP or CC: an RP neither sets them
 * nor reports them (0xFF in their record bytes). */
#define CPLD_CP_CONTROL_NOT_RP (BIT(3) | BIT(4))

static const struct cpld_ctl_bit cpld_cp_control_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 2), CPLD_CTL_FLAG(3, 3),
	CPLD_CTL_FLAG(4, 4), CPLD_CTL_FLAG(5, 5), CPLD_CTL_FLAG(6, 6), CPLD_CTL_FLAG(7, 7),
};

static const struct cpld_ctl_map cpld_cp_control_ctl = {
	.reg = CPLD_CP_RESET_CONTROL,
	.bits = cpld_cp_control_bits,
	.n = ARRAY_SIZE(cpld_cp_control_bits),
};

static const struct cpld_rec_field cpld_cp_control_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(2), CPLD_REC_FLAG(3),
	CPLD_REC_FLAG(4), CPLD_REC_FLAG(5), CPLD_REC_FLAG(6), CPLD_REC_FLAG(7),
};

static void cpld_cp_control_rec_finish(u8 *rec)
{
	if (cpld_is_rp()) {
		rec[3] = 0xFF;
		rec[4] = 0xFF;
	}
}

static const struct cpld_rec_map cpld_cp_control_rec = {
	.reg = CPLD_CP_RESET_CONTROL,
	.fields = cpld_cp_control_fields,
	.n = ARRAY_SIZE(cpld_cp_control_fields),
	.finish = cpld_cp_control_rec_finish,
};

static unsigned long cpld_cp_control_args(unsigned long arg)
{
	return cpld_is_rp() ? arg & ~CPLD_CP_CONTROL_NOT_RP : arg;
}

int cpld_core_ioctl_control_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPCONTROL\n");
	return cpld_rec_copy(&cpld_cp_control_rec, arg);
}

int cpld_ioctl_rp_get_control_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPCONTROL\n");
	return cpld_rec_copy(&cpld_cp_control_rec, arg);
}

int cpld_core_ioctl_control_enable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPCONTROLENABLE\n");
	cpld_ctl_update(&cpld_cp_control_ctl, cpld_cp_control_args(arg), true);
	return 0;
}

int cpld_core_ioctl_control_disable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPCONTROLDISABLE\n");
	cpld_ctl_update(&cpld_cp_control_ctl, cpld_cp_control_args(arg), false);
	return 0;
}

/* ---- LEDs ---- */

#define CPLD_CP_FRONT_LED GENMASK(1, 0)
#define CPLD_CP_DEBUG_LED_SHIFT 2
#define CPLD_CP_DEBUG_LED GENMASK(5, 2)
#define CPLD_CP_POWER_LED BIT(6)

static const struct cpld_rec_field cpld_cp_led_fields[] = {
	{ 0, 2 }, { 2, 4 }, CPLD_REC_FLAG(6),
};

/* An RP has no power LED of its own. */
static void cpld_cp_led_rec_finish(u8 *rec)
{
	if (cpld_is_rp())
		rec[2] = 0xFF;
}

static const struct cpld_rec_map cpld_cp_led_rec = {
	.reg = CPLD_CP_LED_CONTROL,
	.fields = cpld_cp_led_fields,
	.n = ARRAY_SIZE(cpld_cp_led_fields),
	.finish = cpld_cp_led_rec_finish,
};

int cpld_core_ioctl_led_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPLESTATUS\n");
	return cpld_rec_copy(&cpld_cp_led_rec, arg);
}

int cpld_core_ioctl_front_led_set(unsigned long arg)
{
	u32 code = (arg >= 1 && arg <= 3) ? (u32)arg : 0;

	pelvo_trace("CPLD_IOCTCPFRONTLEDSET\n");
	cpld_modify_locked(CPLD_CP_LED_CONTROL, CPLD_CP_FRONT_LED, code);
	return 0;
}

int cpld_core_ioctl_debug_led_set(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPDEBUGLEDSET\n");
	cpld_modify_locked(CPLD_CP_LED_CONTROL, CPLD_CP_DEBUG_LED,
			   ((u32)arg & 0xF) << CPLD_CP_DEBUG_LED_SHIFT);
	return 0;
}

/* The power LED bit is active low: a non-zero argument lights it. */
int cpld_core_ioctl_power_led_set(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPPOWERLEDSET\n");
	if (cpld_is_rp())
		return -EINVAL;
	cpld_modify_locked(CPLD_CP_LED_CONTROL, CPLD_CP_POWER_LED, arg ? 0 : CPLD_CP_POWER_LED);
	return 0;
}

/* ---- debug status and outputs ---- */

#define CPLD_CP_DEBUG_OUT_SHIFT 8
#define CPLD_CP_DEBUG_OUT GENMASK(10, 8)

static const struct cpld_rec_field cpld_cp_debug_fields[] = { { 0, 3 }, { 8, 3 } };

static const struct cpld_rec_map cpld_cp_debug_rec = {
	.reg = CPLD_CP_DEBUG_CONTROL,
	.fields = cpld_cp_debug_fields,
	.n = ARRAY_SIZE(cpld_cp_debug_fields),
};

int cpld_core_ioctl_debug_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPDEBUGSTATUS\n");
	return cpld_rec_copy(&cpld_cp_debug_rec, arg);
}

int cpld_core_ioctl_debug_out_set(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPDEBUGOUTSET\n");
	cpld_modify_locked(CPLD_CP_DEBUG_CONTROL, CPLD_CP_DEBUG_OUT,
			   ((u32)arg & 7) << CPLD_CP_DEBUG_OUT_SHIFT);
	return 0;
}

/* ---- panic and reboot ---- */

/*
 * Runs on the panic path (interrupts off, another CPU may hold any lock),
 * so it takes no lock.  The window is mapped from probe on; a notification
 * before that finds nothing to deassert.
 */
int cpld_core_panic_reboot(struct notifier_block *nb, unsigned long action, void *data)
{
	void __iomem *base = READ_ONCE(cpld_iomem);
	u32 v;

	pelvo_trace("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	if (READ_ONCE(bypass_reboot_notification) == CPLD_BYPASS_REBOOT_VALUE) {
		printk(KERN_ALERT "==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST==\n");
		return NOTIFY_DONE;
	}
	if (!base)
		return NOTIFY_DONE;
	pelvo_trace("Deasserting CP_READY bit\n");
	v = cpld_read(base + CPLD_CP_RESET_CONTROL);
	cpld_write(base + CPLD_CP_RESET_CONTROL, v & ~CPLD_CP_READY);
	return NOTIFY_DONE;
}
