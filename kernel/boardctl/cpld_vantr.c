// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the vantr platform layer.  On vantr the front-panel LEDs, the
 * HA LED and the alarm LEDs sit in rp_alarm_control (0x48): front LED code
 * in bits 0-3, HA LED in bits 4-7, alarm state in bits 8-11.  Its handlers
 * replace the generic LED and alarm handlers, and its reset-reason
 * formatter replaces the generic one.
 */
#include <linux/kernel.h>
#include <linux/device.h>
#include <linux/uaccess.h>

#include "boardctl.h"
#include "cpld_handlers.h"

#define CPLD_VANTR_FRONT_LED GENMASK(3, 0)
#define CPLD_VANTR_HA_LED_SHIFT 4
#define CPLD_VANTR_HA_LED GENMASK(7, 4)
#define CPLD_VANTR_HA_LED_BIT4 BIT(4)
#define CPLD_VANTR_HA_LED_BIT5 BIT(5)
#define CPLD_VANTR_ALARM_STATE_SHIFT 8
#define CPLD_VANTR_ALARM GENMASK(11, 8)
/* Bit 9 of the vantr reset control register: the reset push. */
#define CPLD_VANTR_RESET_PUSH BIT(9)
/* An RP LED vantr does not have. */
#define CPLD_VANTR_NO_LED 7

/* The HA LED record, read and written. */
struct cpld_ha_led_record {
	u32 mode;
	u32 colour;
};

#define CPLD_HA_LED_MODE_1 1
#define CPLD_HA_LED_MODE_2 2

int cpld_ioctl_rp_led_status_vantr(unsigned long arg)
{
	u8 rec[6] = { CPLD_VANTR_NO_LED, CPLD_VANTR_NO_LED, CPLD_VANTR_NO_LED,
		      CPLD_VANTR_NO_LED, CPLD_VANTR_NO_LED, 0 };

	CPLD_RP_ONLY("CPLD_IOCGRPLEDSTATUS");
	rec[5] = cpld_read_locked(CPLD_RP_LED_CONTROL) >> 31;
	return cpld_copy_record(arg, rec, sizeof(rec));
}

/* The front LED's colour code in bits 0-1 as the CP LED record gives it. */
static const u8 cpld_vantr_front_led_status[4] = { 0, 3, 1, 2 };

int cpld_core_ioctl_led_status_vantr(unsigned long arg)
{
	u8 rec[3] = { 0 };
	u32 v;

	pelvo_trace("CPLD_IOCGCPLESTATUS\n");
	v = cpld_read_locked(CPLD_RP_ALARM_CONTROL);
	rec[0] = cpld_vantr_front_led_status[v & 3];
	rec[2] = cpld_is_rp() ? 0xFF : (v >> 6) & 1;
	return cpld_copy_record(arg, rec, sizeof(rec));
}

/* The code a front LED set writes for its argument (index), 0 otherwise. */
static const u8 cpld_vantr_front_led_code[4] = { 0, 2, 3, 1 };

int cpld_core_ioctl_front_led_set_vantr(unsigned long arg)
{
	u32 code = arg < ARRAY_SIZE(cpld_vantr_front_led_code) ? cpld_vantr_front_led_code[arg] : 0;

	pelvo_trace("CPLD_IOCTCPFRONTLEDSET\n");
	cpld_modify_locked(CPLD_RP_ALARM_CONTROL, CPLD_VANTR_FRONT_LED, code);
	return 0;
}

int cpld_core_ioctl_ha_led_get(unsigned long arg)
{
	struct cpld_ha_led_record rec;
	u32 v;

	pelvo_trace("CPLD_IOCTCPHALEDGET\n");
	v = cpld_read_locked(CPLD_RP_ALARM_CONTROL);
	if (v & CPLD_VANTR_HA_LED_BIT4) {
		rec.colour = 3;
		rec.mode = 0;
	} else if (v & CPLD_VANTR_HA_LED_BIT5) {
		rec.colour = 1;
		rec.mode = 0;
	} else {
		rec.colour = 0;
		rec.mode = CPLD_HA_LED_MODE_2;
	}
	return cpld_copy_record(arg, &rec, sizeof(rec));
}

/* The HA LED code of a colour (index), 0 for any other colour. */
static const u8 cpld_vantr_ha_colour_code[4] = { 0, 2, 3, 1 };

int cpld_core_ioctl_ha_led_set(unsigned long arg)
{
	struct cpld_ha_led_record rec;
	u32 value;

	pelvo_trace("CPLD_IOCTCPHALEDSET\n");
	if (copy_from_user(&rec, (const void __user *)arg, sizeof(rec)))
		return -EFAULT;
	value = rec.colour < ARRAY_SIZE(cpld_vantr_ha_colour_code) ?
		cpld_vantr_ha_colour_code[rec.colour] : 0;
	if (rec.mode == CPLD_HA_LED_MODE_1)
		value += 8;
	else if (rec.mode == CPLD_HA_LED_MODE_2)
		value += 4;
	pelvo_trace("VANTR LED value is 0x%08x\n", value);
	cpld_modify_locked(CPLD_RP_ALARM_CONTROL, CPLD_VANTR_HA_LED,
			   (value << CPLD_VANTR_HA_LED_SHIFT) & CPLD_VANTR_HA_LED);
	return 0;
}

int cpld_ioctl_rp_alarm_control_status_vantr(unsigned long arg)
{
	u8 rec[6] = { 0 };
	u32 state;

	CPLD_RP_ONLY("CPLD_IOCGRPALARMCONTROLSTATUS");
	state = (cpld_read_locked(CPLD_RP_ALARM_CONTROL) >> CPLD_VANTR_ALARM_STATE_SHIFT) & 3;
	rec[3] = state == 2;
	rec[4] = state == 3;
	return cpld_copy_record(arg, rec, sizeof(rec));
}

/*
 * The alarm LEDs: argument bit 3 always acts, bit 4 unless the alarm state
 * (bits 8-9) is 2.  Enable sets bits 8-11 to 2 for bit 3, else 3; disable
 * clears them.  The register is written back in every case.
 */
#define CPLD_VANTR_ALARM_ARG3 BIT(3)
#define CPLD_VANTR_ALARM_ARG4 BIT(4)

static void cpld_vantr_alarm(unsigned long arg, bool enable)
{
	unsigned long flags;
	u32 v, state;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(CPLD_RP_ALARM_CONTROL));
	state = (v >> CPLD_VANTR_ALARM_STATE_SHIFT) & 3;
	if ((arg & CPLD_VANTR_ALARM_ARG3) || (state != 2 && (arg & CPLD_VANTR_ALARM_ARG4))) {
		v &= ~CPLD_VANTR_ALARM;
		if (enable)
			v |= (arg & CPLD_VANTR_ALARM_ARG3 ? 2U : 3U) << CPLD_VANTR_ALARM_STATE_SHIFT;
	}
	cpld_write(CPLD_REG(CPLD_RP_ALARM_CONTROL), v);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

int cpld_ioctl_rp_alarm_control_enable_vantr(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPALARMCONTROLENABLE");
	cpld_vantr_alarm(arg, true);
	return 0;
}

int cpld_ioctl_rp_alarm_control_disable_vantr(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRPALARMCONTROLDISABLE");
	cpld_vantr_alarm(arg, false);
	return 0;
}

void cpld_ioctl_vantr_rp_reset_control_set(int flag)
{
	cpld_modify_locked(CPLD_VANTR_RESET_CONTROL, CPLD_VANTR_RESET_PUSH,
			   flag & 1 ? CPLD_VANTR_RESET_PUSH : 0);
}

/* Argument bit 15 asks for the reset push. */
#define CPLD_VANTR_PRESET_ARG BIT(15)

int cpld_ioctl_rp_preset_enable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRESETENABLE");
	if (arg & CPLD_VANTR_PRESET_ARG)
		cpld_ioctl_vantr_rp_reset_control_set(1);
	return 0;
}

int cpld_ioctl_rp_preset_disable(unsigned long arg)
{
	CPLD_RP_ONLY("CPLD_IOCTRESETDISABLE");
	if (arg & CPLD_VANTR_PRESET_ARG)
		cpld_ioctl_vantr_rp_reset_control_set(0);
	return 0;
}

/* ---- the reset reason ---- */

static const struct {
	u8 bit;
	const char *name;
} cpld_vantr_reset_reasons[] = {
	{ 0, "PowerOn" }, { 1, "LocalSoft" }, { 4, "BootRomUpgrade" },
	{ 5, "BootRomUpgradeFail" }, { 7, "Manual" }, { 10, "ThermalTripReset" },
	{ 11, "CpuCatastrophicError" }, { 12, "IntelResetRequest" }, { 14, "SecureBootFail" },
	{ 16, "BootTimerTimeout" }, { 18, "SoftwareDelayedReset" },
};

/* The name of the first listed cause set in cp_reset_reason; "(null)", the
 * kernel's text for a null string, when none is. */
ssize_t cpld_vantr_show_reset_reason_str(struct device *dev, struct device_attribute *attr,
					 char *buf)
{
	u32 v = cpld_read(CPLD_REG(CPLD_CP_RESET_REASON));
	const char *name = "(null)";
	size_t i;

	for (i = 0; i < ARRAY_SIZE(cpld_vantr_reset_reasons); i++) {
		if (v & BIT(cpld_vantr_reset_reasons[i].bit)) {
			name = cpld_vantr_reset_reasons[i].name;
			break;
		}
	}
	return scnprintf(buf, PAGE_SIZE, "%s\n", name);
}

int cpld_platform_probe(struct device *dev)
{
	cpld_core_cp_set_show_reset_reason_str_func(cpld_vantr_show_reset_reason_str);
	return 0;
}

int cpld_init_platform(void)
{
	return 0;
}
