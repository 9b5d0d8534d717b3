// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the RP block of the CPLD: reset enables of the board's devices,
 * the RP LEDs, chassis management and alarm controls, the test status, the
 * DS3100 resets, the USB controls and the switchover request.  Handlers act
 * on an RP only (-EINVAL elsewhere, before touching anything) unless they
 * say otherwise.
 */
#include <linux/kernel.h>

#include "boardctl.h"
#include "cpld_bitmap.h"
#include "cpld_constants.h"
#include "cpld_handlers.h"
#include "cpld_redundancy.h"

/* ---- reset enables (rp_reset_control) ---- */

static const struct cpld_ctl_bit cpld_rp_reset_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 4), CPLD_CTL_FLAG(3, 5),
	CPLD_CTL_FLAG(4, 8), CPLD_CTL_FLAG(5, 9), CPLD_CTL_FLAG(6, 10), CPLD_CTL_FLAG(7, 11),
	CPLD_CTL_FLAG(8, 12), CPLD_CTL_FLAG(9, 13), CPLD_CTL_FLAG(10, 14), CPLD_CTL_FLAG(11, 15),
	CPLD_CTL_FLAG(12, 16), CPLD_CTL_FLAG(13, 17), CPLD_CTL_FLAG(14, 20), CPLD_CTL_FLAG(15, 21),
	CPLD_CTL_FLAG(16, 22), CPLD_CTL_FLAG(17, 23), CPLD_CTL_FLAG(18, 25),
};

// The argument numbers the controls without gaps while the register has holes, so the two
// positions drift apart: argument bit 2 is register bit 4, and argument bit 18 is register bit 25.
// A caller must not pass a register mask as the argument.
static const struct cpld_ctl_map cpld_rp_reset_ctl = {
	.reg = CPLD_RP_RESET_CONTROL,
	.bits = cpld_rp_reset_bits,
	.n = ARRAY_SIZE(cpld_rp_reset_bits),
};

// Register bits 18 and 19 are reported here but have no argument bit in the control map. From
// there on the entry number no longer matches the argument bit: register bit 20 is entry 16 here
// and argument bit 14 there.
static const struct cpld_rec_field cpld_rp_reset_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(4), CPLD_REC_FLAG(5),
	CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(10), CPLD_REC_FLAG(11),
	CPLD_REC_FLAG(12), CPLD_REC_FLAG(13), CPLD_REC_FLAG(14), CPLD_REC_FLAG(15),
	CPLD_REC_FLAG(16), CPLD_REC_FLAG(17), CPLD_REC_FLAG(18), CPLD_REC_FLAG(19),
	CPLD_REC_FLAG(20), CPLD_REC_FLAG(21), CPLD_REC_FLAG(22), CPLD_REC_FLAG(23),
	CPLD_REC_FLAG(25),
};

static const struct cpld_rec_map cpld_rp_reset_rec = {
	.reg = CPLD_RP_RESET_CONTROL,
	.fields = cpld_rp_reset_fields,
	.n = ARRAY_SIZE(cpld_rp_reset_fields),
};

/* RP-only control and status commands. */
static int cpld_rp_ctl(const char *fn, const char *trace, const struct cpld_ctl_map *map,
		       unsigned long arg, bool enable)
{
	// The trailing true asks for the RP check, so the handlers need none of their own. The name is
	// passed in because __func__ used here would log this helper instead of the handler.
	return cpld_ctl_command(fn, trace, map, arg, enable, true);
}

static int cpld_rp_rec(const char *fn, const char *trace, const struct cpld_rec_map *map,
		       unsigned long arg)
{
	return cpld_rec_command(fn, trace, map, arg, true);
}

int cpld_ioctl_rp_reset_status(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPRESETSTATUS", &cpld_rp_reset_rec, arg);
}

int cpld_ioctl_rp_reset_enable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPRESETENABLE", &cpld_rp_reset_ctl, arg, true);
}

// Shares its map with the enable command, so one argument value selects the same register bits in
// both directions; argument 0x4 means register bit 4 either way.
int cpld_ioctl_rp_reset_disable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPRESETDISABLE", &cpld_rp_reset_ctl, arg, false);
}

/* ---- RP LEDs (rp_led_control): bits 2-3 are a colour, 1 yellow, 2 green ---- */

#define CPLD_RP_LED_COLOUR_SHIFT 2
// Colours are field values before the shift, not masks: green is 2 << 2 = 0x8 in the register,
// yellow 1 << 2 = 0x4.
#define CPLD_RP_LED_GREEN 2
#define CPLD_RP_LED_YELLOW 1

// Argument bit 2 stands for the whole two-bit colour field and carries green. The USB LED bits 4-5
// are left out because cpld_core_rp_usb_led_onoff() drives them.
static const struct cpld_ctl_bit cpld_rp_led_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1),
	{ 2, CPLD_RP_LED_COLOUR_SHIFT, 2, CPLD_RP_LED_GREEN },
	CPLD_CTL_FLAG(3, 8), CPLD_CTL_FLAG(4, 31),
};

static const struct cpld_ctl_map cpld_rp_led_ctl = {
	.reg = CPLD_RP_LED_CONTROL,
	.bits = cpld_rp_led_bits,
	.n = ARRAY_SIZE(cpld_rp_led_bits),
};

// A control entry holds a single value, so yellow needs a table of its own for the same argument
// bit and register field. The other LEDs have no entry here.
static const struct cpld_ctl_bit cpld_rp_led_yellow_bits[] = {
	{ 2, CPLD_RP_LED_COLOUR_SHIFT, 2, CPLD_RP_LED_YELLOW },
};

static const struct cpld_ctl_map cpld_rp_led_yellow_ctl = {
	.reg = CPLD_RP_LED_CONTROL,
	.bits = cpld_rp_led_yellow_bits,
	.n = ARRAY_SIZE(cpld_rp_led_yellow_bits),
};

// The colour is reported as one number, 1 for yellow or 2 for green, not as two flags. Bit 9 can
// be read here but has no entry in the control maps.
static const struct cpld_rec_field cpld_rp_led_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), { CPLD_RP_LED_COLOUR_SHIFT, 2 },
	CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(31),
};

static const struct cpld_rec_map cpld_rp_led_rec = {
	.reg = CPLD_RP_LED_CONTROL,
	.fields = cpld_rp_led_fields,
	.n = ARRAY_SIZE(cpld_rp_led_fields),
};

int cpld_ioctl_rp_led_status(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPLEDSTATUS", &cpld_rp_led_rec, arg);
}

int cpld_ioctl_rp_led_on(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPLEDON", &cpld_rp_led_ctl, arg, true);
}

int cpld_ioctl_rp_led_on_yellow(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPLEDONY", &cpld_rp_led_yellow_ctl, arg, true);
}

int cpld_ioctl_rp_led_off(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPLEDOFF", &cpld_rp_led_ctl, arg, false);
}

/* The USB LED, bits 4-5: bit 5 lights it. */
#define CPLD_RP_USB_LED GENMASK(5, 4)
// Bit 4 belongs to the mask but to neither value, so it is cleared whether the LED goes on (field
// 0x20) or off (field 0).
#define CPLD_RP_USB_LED_ON BIT(5)

// Writes only on a change of state, and the change merely gates the write: the LED value comes
// from the low byte of on, so 0x100 counts as off. There is no RP check here.
void cpld_core_rp_usb_led_onoff(int on, int unused, int prev_state, int new_state)
{
	if (prev_state == new_state)
		return;
	cpld_modify_locked(CPLD_RP_LED_CONTROL, CPLD_RP_USB_LED,
			   (on & 0xFF) ? CPLD_RP_USB_LED_ON : 0);
}

/* ---- chassis management control (rp_chasmgmt_control) ---- */

/* Argument bit 10 asks for a guarded write: the low half of the word as
 * computed, the guard in the high half. */
#define CPLD_CHASSIS_GUARDED_ARG BIT(10)

// With argument 0x401 and a computed word of 0x00120005, the result keeps 0x0005 and replaces
// 0x0012 by the guard. Without bit 10 the word passes through unchanged, high half included.
static u32 cpld_chassis_guard(u32 word, unsigned long arg)
{
	if (arg & CPLD_CHASSIS_GUARDED_ARG)
		word = (word & 0xFFFF) | ((u32)CPLD_CHASSIS_CONTROL_GUARD << 16);
	return word;
}

// Argument bits stop at 9, which leaves bit 10 free for the guard request. Do not confuse it with
// register bit 10, which is argument bit 8.
static const struct cpld_ctl_bit cpld_rp_chassis_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 2), CPLD_CTL_FLAG(2, 3), CPLD_CTL_FLAG(3, 4),
	CPLD_CTL_FLAG(4, 5), CPLD_CTL_FLAG(5, 6), CPLD_CTL_FLAG(6, 7), CPLD_CTL_FLAG(7, 8),
	CPLD_CTL_FLAG(8, 10), CPLD_CTL_FLAG(9, 11),
};

// Enable and disable share this map, so the finish step, and with it the guard request, applies to
// both.
static const struct cpld_ctl_map cpld_rp_chassis_ctl = {
	.reg = CPLD_RP_CHASMGMT_CONTROL,
	.bits = cpld_rp_chassis_bits,
	.n = ARRAY_SIZE(cpld_rp_chassis_bits),
	.finish = cpld_chassis_guard,
};

// The last entry is an eight-bit number from bits 16-23, the lower byte of the half that a guarded
// write fills. The chassis kind in bits 14-15 is not part of the record.
static const struct cpld_rec_field cpld_rp_chassis_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(2), CPLD_REC_FLAG(3), CPLD_REC_FLAG(4),
	CPLD_REC_FLAG(5), CPLD_REC_FLAG(6), CPLD_REC_FLAG(7), CPLD_REC_FLAG(8),
	CPLD_REC_FLAG(10), CPLD_REC_FLAG(11), { 16, 8 },
};

static const struct cpld_rec_map cpld_rp_chassis_rec = {
	.reg = CPLD_RP_CHASMGMT_CONTROL,
	.fields = cpld_rp_chassis_fields,
	.n = ARRAY_SIZE(cpld_rp_chassis_fields),
};

int cpld_ioctl_rp_chassis_control_status(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPCHASSISCONTROLSTATUS", &cpld_rp_chassis_rec, arg);
}

int cpld_ioctl_rp_chassis_control_enable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPCHASSISCONTROLENABLE", &cpld_rp_chassis_ctl, arg,
			   true);
}

int cpld_ioctl_rp_chassis_control_disable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPCHASSISCONTROLDISABLE", &cpld_rp_chassis_ctl, arg,
			   false);
}

/* Bits 14-15 of rp_chasmgmt_control name the chassis kind; 2 is the
 * extended chassis. */
#define CPLD_CHASSIS_KIND_SHIFT 14
#define CPLD_CHASSIS_KIND_XCHAS 2

// Gives 1 for the extended chassis, else 0. A register value of 0x8000 yields kind 2 and so 1;
// 0xC000 yields kind 3 and so 0. Both bits must be compared, as bit 15 alone does not tell the two
// apart.
int cpld_core_rp_is_xchas(void)
{
	u32 v = cpld_read(CPLD_REG(CPLD_RP_CHASMGMT_CONTROL));

	return ((v >> CPLD_CHASSIS_KIND_SHIFT) & 3) == CPLD_CHASSIS_KIND_XCHAS;
}

/* ---- alarm controls and the test status (rp_alarm_control) ---- */

static const struct cpld_ctl_bit cpld_rp_alarm_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 2),
	CPLD_CTL_FLAG(3, 8), CPLD_CTL_FLAG(4, 9), CPLD_CTL_FLAG(5, 10),
};

static const struct cpld_ctl_map cpld_rp_alarm_ctl = {
	.reg = CPLD_RP_ALARM_CONTROL,
	.bits = cpld_rp_alarm_bits,
	.n = ARRAY_SIZE(cpld_rp_alarm_bits),
};

// Same bits in the same order as the control map, so entry n reports what argument bit n controls;
// entry 3 is register bit 8 in both.
static const struct cpld_rec_field cpld_rp_alarm_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(2),
	CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(10),
};

static const struct cpld_rec_map cpld_rp_alarm_rec = {
	.reg = CPLD_RP_ALARM_CONTROL,
	.fields = cpld_rp_alarm_fields,
	.n = ARRAY_SIZE(cpld_rp_alarm_fields),
};

// The eight-bit number overlaps alarm bits 0-2 of the same register, so a change of those controls
// shows up in it too. A register value of 0x80005 gives 5 and a flag of 1.
static const struct cpld_rec_field cpld_rp_test_fields[] = { { 0, 8 }, CPLD_REC_FLAG(19) };

static const struct cpld_rec_map cpld_rp_test_rec = {
	.reg = CPLD_RP_ALARM_CONTROL,
	.fields = cpld_rp_test_fields,
	.n = ARRAY_SIZE(cpld_rp_test_fields),
};

int cpld_ioctl_rp_alarm_control_status(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPALARMCONTROLSTATUS", &cpld_rp_alarm_rec, arg);
}

int cpld_ioctl_rp_alarm_control_enable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPALARMCONTROLENABLE", &cpld_rp_alarm_ctl, arg,
			   true);
}

int cpld_ioctl_rp_alarm_control_disable(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPALARMCONTROLDISABLE", &cpld_rp_alarm_ctl, arg,
			   false);
}

int cpld_ioctl_rp_brindle_evfc_status(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPBRINDLEEVFCSTATUS", &cpld_rp_test_rec, arg);
}

/* ---- DS3100 resets (rp_reset_control bits 26-27) ---- */

static const struct cpld_ctl_bit cpld_rp_ds3100_bits[] = {
	CPLD_CTL_FLAG(0, 26), CPLD_CTL_FLAG(1, 27),
};

// Argument bits start again from 0 for this command pair: bit 0 is register bit 26 here but
// register bit 0 in cpld_rp_reset_ctl, although both maps use the same register.
static const struct cpld_ctl_map cpld_rp_ds3100_ctl = {
	.reg = CPLD_RP_RESET_CONTROL,
	.bits = cpld_rp_ds3100_bits,
	.n = ARRAY_SIZE(cpld_rp_ds3100_bits),
};

// These two bits are absent from the general reset record, so that status command does not show
// them.
static const struct cpld_rec_field cpld_rp_ds3100_fields[] = {
	CPLD_REC_FLAG(26), CPLD_REC_FLAG(27),
};

static const struct cpld_rec_map cpld_rp_ds3100_rec = {
	.reg = CPLD_RP_RESET_CONTROL,
	.fields = cpld_rp_ds3100_fields,
	.n = ARRAY_SIZE(cpld_rp_ds3100_fields),
};

int cpld_ioctl_rp_reset_status_ds3100(unsigned long arg)
{
	return cpld_rp_rec(__func__, "CPLD_IOCGRPRESETSTATUS_DS3100", &cpld_rp_ds3100_rec, arg);
}

int cpld_ioctl_rp_reset_enable_ds3100(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPRESETENABLE_DS3100", &cpld_rp_ds3100_ctl, arg,
			   true);
}

int cpld_ioctl_rp_reset_disable_ds3100(unsigned long arg)
{
	return cpld_rp_ctl(__func__, "CPLD_IOCTRPRESETDISABLE_DS3100", &cpld_rp_ds3100_ctl, arg,
			   false);
}

/* ---- on every board class ---- */

/* The USB controls, bits 4-5 of rp_reset_control, are active low. */
#define CPLD_RP_USB_CONTROL GENMASK(5, 4)

// The argument is a plain value, not a pointer. These are also the bits behind argument bits 2 and
// 3 of the RP reset commands, so either path changes what the other set.
int cpld_ioctl_reg_usb_control(unsigned long arg)
{
	pelvo_trace("CPLD_USB_CTRL %lu\n", arg);
	// Any nonzero argument clears both bits, which turns the controls on; 0 writes 0x30 and turns
	// them off. The mask leaves the reset bits around them alone.
	cpld_modify_locked(CPLD_RP_RESET_CONTROL, CPLD_RP_USB_CONTROL,
			   arg ? 0 : CPLD_RP_USB_CONTROL);
	return 0;
}

/* The redundancy module starts the switchover; its answer is not used. */
int cpld_ioctl_rp_ha_switchover(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTRPHASWITCHOVER\n");
	// The argument is ignored, and the 0 returned afterwards says only that the request was passed
	// on, not that a switchover took place.
	cpld_ha_switchover_event();
	return 0;
}

/* ---- hooks of the RP unit for platform variants ---- */

int cpld_core_rp_init_module(void)
{
	// Nothing to set up: the maps are constant and this unit keeps no state between calls, so the
	// remove and cleanup hooks have nothing to undo.
	return 0;
}

int cpld_core_rp_remove(void)
{
	return 0;
}

void cpld_core_rp_cleanup_module(void)
{
}
