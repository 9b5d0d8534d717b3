// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the register attributes of the platform device, the derived
 * attributes slot_number, reset_reason_str and dhra_negotiation, and their
 * creation at probe.
 */
#include <linux/kernel.h>
#include <linux/device.h>

#include "boardctl.h"

/* Show: "label: %08X\n", label length + 11 bytes. */
static ssize_t cpld_reg_show(char *buf, const char *label, unsigned int off)
{
	// The read takes no lock: it is one 32-bit access and nothing is written back from it.
	return scnprintf(buf, PAGE_SIZE, "%s: %08X\n", label, cpld_read(CPLD_REG(off)));
}

/* Store: hexadecimal, "0x" allowed, stops at the first non-digit. */
static ssize_t cpld_reg_store(const char *buf, size_t count, unsigned int off)
{
	// The parsed value replaces the whole register; it is not merged with the old contents, so a
	// writer who wants to change one bit has to supply all the others too. Text with no leading
	// hex digit parses as 0, and 0 is then written. The full count is returned, so trailing text
	// such as a newline counts as consumed.
	cpld_write(CPLD_REG(off), (u32)simple_strtoul(buf, NULL, 16));
	return count;
}

// The label does double duty: it names the generated function and, stringized, is the text printed
// before the value. Each label can therefore be used only once in this file.
#define CPLD_REG_SHOW(label, off)						\
static ssize_t show_##label(struct device *dev, struct device_attribute *attr,	\
			    char *buf)						\
{										\
	return cpld_reg_show(buf, #label, off);					\
}

#define CPLD_REG_SET(label, off)						\
static ssize_t set_##label(struct device *dev, struct device_attribute *attr,	\
			   const char *buf, size_t count)			\
{										\
	return cpld_reg_store(buf, count, off);					\
}

// Generates no store function, and the NULL store goes with mode 0444. DEVICE_ATTR names the
// variable dev_attr_ plus attr_name, which is what the creation lists below refer to.
#define CPLD_REG_RO(attr_name, label, off)					\
	CPLD_REG_SHOW(label, off)						\
	static DEVICE_ATTR(attr_name, 0444, show_##label, NULL)

#define CPLD_REG_RW(attr_name, label, off)					\
	CPLD_REG_SHOW(label, off)						\
	CPLD_REG_SET(label, off)						\
	static DEVICE_ATTR(attr_name, 0644, show_##label, set_##label)

CPLD_REG_RO(reg_cp_status, cp_status, CPLD_CP_STATUS);
CPLD_REG_RO(reg_cp_reset_reason, cp_reset_reason, CPLD_CP_RESET_REASON);
CPLD_REG_RW(reg_cp_reset_control, cp_reset_control, CPLD_CP_RESET_CONTROL);
CPLD_REG_RW(reg_cp_led_control, cp_led_control, CPLD_CP_LED_CONTROL);
CPLD_REG_RW(reg_cp_magic_cookie, cp_magic_cookie, CPLD_CP_MAGIC_COOKIE);
CPLD_REG_RW(reg_cp_debug_control, cp_debug_control, CPLD_CP_DEBUG_CONTROL);
CPLD_REG_RO(reg_cp_version, cp_version, CPLD_CP_VERSION);
CPLD_REG_RW(reg_rp_reset_control, rp_reset_control, CPLD_RP_RESET_CONTROL);
CPLD_REG_RW(reg_rp_led_control, rp_led_control, CPLD_RP_LED_CONTROL);
CPLD_REG_RW(reg_rp_locint_status, rp_locint_status, CPLD_RP_LOCINT_STATUS);
CPLD_REG_RW(reg_rp_locint_mask, rp_locint_mask, CPLD_RP_LOCINT_MASK);
CPLD_REG_RW(reg_rp_chasint_status, rp_chasint_status, CPLD_RP_CHASINT_STATUS);
CPLD_REG_RW(reg_rp_chasint_mask, rp_chasint_mask, CPLD_RP_CHASINT_MASK);
CPLD_REG_RW(reg_rp_cardint_status, rp_cardint_status, CPLD_RP_CARDINT_STATUS);
CPLD_REG_RW(reg_rp_cardint_mask, rp_cardint_mask, CPLD_RP_CARDINT_MASK);
// The store passes the written word through unmasked. A one in any CPLD_DHRA_CAUSES position
// acknowledges that cause, so writing back a value just read acknowledges whatever was pending in
// it.
CPLD_REG_RW(reg_rp_dhraint_status, rp_dhraint_status, CPLD_RP_DHRAINT_STATUS);
CPLD_REG_RW(reg_rp_dhraint_mask, rp_dhraint_mask, CPLD_RP_DHRAINT_MASK);
CPLD_REG_RW(reg_rp_chasmgmt_control, rp_chasmgmt_control, CPLD_RP_CHASMGMT_CONTROL);
CPLD_REG_RW(reg_rp_alarm_control, rp_alarm_control, CPLD_RP_ALARM_CONTROL);
CPLD_REG_RO(reg_rp_brindle_evfc_test, rp_brindle_evfc_test, CPLD_RP_BRINDLE_EVFC_TEST);
CPLD_REG_RW(reg_rp_control_0, rp_control_0, CPLD_RP_CONTROL_0);
CPLD_REG_RW(reg_rp_control_1, rp_control_1, CPLD_RP_CONTROL_1);
CPLD_REG_RW(reg_fp_stat_cntrl2, fp_stat_cntrl2, CPLD_FP_STAT_CNTRL2);
CPLD_REG_RW(reg_lpc_cfg_stat_cntrl, lpc_cfg_stat_cntrl, CPLD_LPC_CFG_STAT_CNTRL);
CPLD_REG_RW(reg_fan_int_status, fan_int_status, CPLD_FAN_INT_STATUS);
CPLD_REG_RW(reg_fan_int_mask, fan_int_mask, CPLD_FAN_INT_MASK);
CPLD_REG_RO(reg_fan01_rpm_stat, fan01_rpm_stat, CPLD_FAN01_RPM_STAT);
CPLD_REG_RW(reg_fan_ctrl, fan_ctrl, CPLD_FAN_CTRL);
CPLD_REG_RW(reg_misc_func, misc_func, CPLD_MISC_FUNC);
CPLD_REG_RW(reg_misc_int_status, misc_int_status, CPLD_MISC_INT_STATUS);
CPLD_REG_RW(reg_misc_int_mask, misc_int_mask, CPLD_MISC_INT_MASK);
CPLD_REG_RW(reset_push_btn_stat, reset_push_btn_stat, CPLD_RESET_PUSH_BTN_STAT);
CPLD_REG_RO(reg_cc_cp_status, cc_cp_status, CPLD_CC_CP_STATUS);
CPLD_REG_RW(reg_cc_cp_reset_control, cc_cp_reset_control, CPLD_CC_CP_RESET_CONTROL);
// Attribute name and label differ here and in the other three interrupt attributes of this pair of
// blocks: reg_cc_cp_int_status prints "cc_cp_interrupt_status: ...". Anything parsing the output
// has to match the label.
CPLD_REG_RW(reg_cc_cp_int_status, cc_cp_interrupt_status, CPLD_CC_CP_INT_STATUS);
CPLD_REG_RW(reg_cc_cp_int_mask, cc_cp_interrupt_mask, CPLD_CC_CP_INT_MASK);
CPLD_REG_RO(reg_fp_cp_status, fp_cp_status, CPLD_FP_CP_STATUS);
CPLD_REG_RW(reg_fp_cp_reset_control, fp_cp_reset_control, CPLD_FP_CP_RESET_CONTROL);
CPLD_REG_RW(reg_fp_cp_int_status, fp_cp_interrupt_status, CPLD_FP_CP_INT_STATUS);
CPLD_REG_RW(reg_fp_cp_int_mask, fp_cp_interrupt_mask, CPLD_FP_CP_INT_MASK);

/* ---- derived attributes ---- */

cpld_reset_reason_fmt show_platform_reset_reason_str_func;

// A non-NULL fmt takes over reset_reason_str completely; passing NULL brings back the generic
// decoding of cp_reset_reason.
void cpld_core_cp_set_show_reset_reason_str_func(cpld_reset_reason_fmt fmt)
{
	show_platform_reset_reason_str_func = fmt;
}

static ssize_t show_slot_number(struct device *dev, struct device_attribute *attr, char *buf)
{
	u32 v = cpld_read(CPLD_REG(CPLD_CP_STATUS));
	// Subtypes 257 and 258 keep the slot in bits 8-9, other boards in bits 0-2. With cp_status
	// 0x206, the first kind gives slot 2 and the rest slot 6.
	u32 slot = (brxp_subtype == 257 || brxp_subtype == 258) ? (v >> 8) & 3 : v & 7;

	scnprintf(buf, PAGE_SIZE, "%d", slot);
	// Both masks keep the slot at 7 or below, so the text is exactly one digit and the length is
	// 1. A wider slot field would need the length from scnprintf instead. No newline is printed.
	return 1;
}

// Indexed by bit number in cp_reset_reason. Bit 9 has no name, and its NULL entry keeps the later
// names on their own bits.
static const char *const cpld_reset_reason_names[15] = {
	"PowerOn", "LocalSoft", "RP-CPU", "RP-Reset", "BootRomUpgrade", "BootRomUpgradeFail",
	"Watchdog", "Manual", "COP", NULL, "ThermalTripReset", "CpuCatastrophicError",
	"LocalSoftADR", "ColdBootTimeOut", "WarmBootTimeOut",
};

static ssize_t show_reset_reason_str(struct device *dev, struct device_attribute *attr,
				     char *buf)
{
	u32 v;
	int i;

	if (show_platform_reset_reason_str_func)
		return show_platform_reset_reason_str_func(dev, attr, buf);
	v = cpld_read(CPLD_REG(CPLD_CP_RESET_REASON));
	// The lowest named bit wins when several are set: 0x42 has bits 1 and 6 and prints
	// "LocalSoft", not "Watchdog". A value of 0x200 sets only the unnamed bit 9 and falls through
	// to the last return.
	for (i = 0; i < ARRAY_SIZE(cpld_reset_reason_names); i++)
		if (cpld_reset_reason_names[i] && (v & BIT(i)))
			return scnprintf(buf, PAGE_SIZE, "%s\n", cpld_reset_reason_names[i]);
	/* No named cause: the text the kernel prints for a null string. */
	return scnprintf(buf, PAGE_SIZE, "%s\n", "(null)");
}

// Indexed by the two-bit state; entry 3 matches CPLD_DHRA_NONPARTICIPATE.
static const char *const cpld_dhra_state_names[4] = {
	"Negotiate", "Active", "Standby", "Nonparticipate",
};

static ssize_t show_dhra_negotiation(struct device *dev, struct device_attribute *attr,
				     char *buf)
{
	// Both states come from one read, so the two lines describe the same moment. For 0x01020000,
	// bits 24-25 give 1 (this RP Active) and bits 16-17 give 2 (other RP Standby).
	u32 v = cpld_read(CPLD_REG(CPLD_RP_DHRAINT_STATUS));

	return scnprintf(buf, PAGE_SIZE, "This RP: %s\nOther RP: %s\n",
			 cpld_dhra_state_names[(v >> 24) & 3],
			 cpld_dhra_state_names[(v >> 16) & 3]);
}

static DEVICE_ATTR(slot_number, 0444, show_slot_number, NULL);
static DEVICE_ATTR(reset_reason_str, 0444, show_reset_reason_str, NULL);
static DEVICE_ATTR(dhra_negotiation, 0444, show_dhra_negotiation, NULL);

/* ---- creation at probe, in order ---- */

static struct device_attribute *const cpld_cp_attrs[] = {
	&dev_attr_platform_type, &dev_attr_board_type, &dev_attr_board_subtype,
	&dev_attr_board_vtype, &dev_attr_board_fp_subtype, &dev_attr_reset_reason_str,
	&dev_attr_slot_number, &dev_attr_reg_cp_version, &dev_attr_reg_cp_magic_cookie,
	&dev_attr_reg_cp_status, &dev_attr_reg_cp_led_control, &dev_attr_reg_cp_reset_reason,
	&dev_attr_reg_cp_reset_control, &dev_attr_reg_cp_debug_control,
};

// Created whatever the board class: nothing in the creation path checks brxp_gbdtype, and the same
// holds for the FP and CC lists.
static struct device_attribute *const cpld_rp_attrs[] = {
	&dev_attr_dhra_negotiation, &dev_attr_reg_rp_reset_control,
	&dev_attr_reg_rp_led_control, &dev_attr_reg_rp_locint_status,
	&dev_attr_reg_rp_locint_mask, &dev_attr_reg_rp_chasint_status,
	&dev_attr_reg_rp_chasint_mask, &dev_attr_reg_rp_cardint_status,
	&dev_attr_reg_rp_cardint_mask, &dev_attr_reg_rp_dhraint_status,
	&dev_attr_reg_rp_dhraint_mask, &dev_attr_reg_rp_chasmgmt_control,
	&dev_attr_reg_rp_alarm_control, &dev_attr_reg_rp_brindle_evfc_test,
	&dev_attr_reg_rp_control_0, &dev_attr_reg_rp_control_1,
};

static struct device_attribute *const cpld_fp_attrs[] = {
	&dev_attr_reg_fp_cp_status, &dev_attr_reg_fp_cp_reset_control,
	&dev_attr_reg_fp_cp_int_status, &dev_attr_reg_fp_cp_int_mask,
};

static struct device_attribute *const cpld_cc_attrs[] = {
	&dev_attr_reg_cc_cp_status, &dev_attr_reg_cc_cp_reset_control,
	&dev_attr_reg_cc_cp_int_status, &dev_attr_reg_cc_cp_int_mask,
};

static struct device_attribute *const cpld_platform_attrs[] = {
	&dev_attr_reg_fp_stat_cntrl2, &dev_attr_reg_fan_int_status, &dev_attr_reg_fan_int_mask,
	&dev_attr_reg_fan01_rpm_stat, &dev_attr_reg_fan_ctrl, &dev_attr_reg_misc_func,
	&dev_attr_reg_misc_int_status, &dev_attr_reg_misc_int_mask,
};

static struct device_attribute *const cpld_probe_attrs[] = {
	&dev_attr_reset_push_btn_stat, &dev_attr_reg_lpc_cfg_stat_cntrl,
};

// The order of this table fixes both the creation order and each attribute's bit in
// cpld_attrs_created: the CP set takes bits 0-13, the RP set 14-29, and so on up to 47. Create and
// remove both walk it, so they agree on the numbering.
static const struct cpld_attr_set {
	struct device_attribute *const *attrs;
	size_t count;
	bool report;		/* each failure gets its own message */
	bool platform_probe;	/* the platform layer's probe follows this set */
} cpld_attr_sets[] = {
	{ cpld_cp_attrs, ARRAY_SIZE(cpld_cp_attrs), false, false },
	{ cpld_rp_attrs, ARRAY_SIZE(cpld_rp_attrs), false, false },
	{ cpld_fp_attrs, ARRAY_SIZE(cpld_fp_attrs), false, false },
	{ cpld_cc_attrs, ARRAY_SIZE(cpld_cc_attrs), false, false },
	{ cpld_platform_attrs, ARRAY_SIZE(cpld_platform_attrs), true, true },
	{ cpld_probe_attrs, ARRAY_SIZE(cpld_probe_attrs), false, false },
};

/* Which attributes exist, so remove takes away exactly those. */
static unsigned long cpld_attrs_created[2];

// Creates one set, continuing the running index across sets through the pointer. A failed
// attribute is skipped and the rest are still tried.
static void create_set(struct device *dev, const struct cpld_attr_set *set, int *index)
{
	size_t i;

	for (i = 0; i < set->count; i++, (*index)++) {
		if (device_create_file(dev, set->attrs[i])) {
			if (set->report)
				pelvo_err_as("cpld_platform_create_files", "Failed to create '%s'\n",
					     set->attrs[i]->attr.name);
			// The index still advances in the loop step, leaving this attribute's bit clear so
			// that remove passes over it.
			continue;
		}
		// This form is not atomic, so nothing else may change the bitmap while attributes are
		// being created.
		__set_bit(*index, cpld_attrs_created);
	}
}

void cpld_core_create_attributes(struct device *dev)
{
	int index = 0;
	size_t s;

	// The six lists hold 48 attributes, one bit each. A new list has to be added to this sum as
	// well as to cpld_attr_sets, or the check no longer covers it.
	BUILD_BUG_ON(ARRAY_SIZE(cpld_cp_attrs) + ARRAY_SIZE(cpld_rp_attrs) +
		     ARRAY_SIZE(cpld_fp_attrs) + ARRAY_SIZE(cpld_cc_attrs) +
		     ARRAY_SIZE(cpld_platform_attrs) + ARRAY_SIZE(cpld_probe_attrs) >
		     sizeof(cpld_attrs_created) * 8);
	for (s = 0; s < ARRAY_SIZE(cpld_attr_sets); s++) {
		create_set(dev, &cpld_attr_sets[s], &index);
		// The platform probe runs after its own attributes exist and before the last set is
		// created. Its failure is only logged: the last set still follows, and the caller gets no
		// result.
		if (cpld_attr_sets[s].platform_probe && cpld_platform_probe(dev))
			pelvo_err_as("cpld_probe", "platform probe failed\n");
	}
}

void cpld_core_remove_attributes(struct device *dev)
{
	int index = 0;
	size_t s, i;

	// The index has to advance for every entry, created or not, to stay in step with create_set.
	// Clearing each bit as it is tested makes a second call remove nothing.
	for (s = 0; s < ARRAY_SIZE(cpld_attr_sets); s++)
		for (i = 0; i < cpld_attr_sets[s].count; i++, index++)
			if (test_and_clear_bit(index, cpld_attrs_created))
				device_remove_file(dev, cpld_attr_sets[s].attrs[i]);
}
