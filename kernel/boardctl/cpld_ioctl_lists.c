// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the handler lists that fill the ioctl table at load, in the
 * order the table fill runs them, and the removals between them.  Each list
 * names full command words: a slot answers only the word its handler was
 * registered with, and a later add to the same slot replaces the earlier
 * handler.
 */
#include <linux/kernel.h>

#include "boardctl.h"
#include "cpld_handlers.h"

// Static arrays pair command words with handlers, and small subscribe and remove functions walk
// them in array order into the shared slot table. cpld_core_fill_ioctl_table calls these functions
// in a fixed sequence, and the final table depends on it, because adding and removing both pick a
// slot by the low byte of the word alone. The table takes no lock, so the functions belong to load
// time, before any ioctl can arrive.
static void cpld_add_list(const struct cpld_ioctl_entry *list, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		cpld_core_add_ioctl(list[i].cmd, list[i].handler);
}

// Only the low byte of each word counts here: 0x40087ABD empties slot 0xBD even when 0x800C7ABD
// filled it. The return value is dropped because the removal has no failure case and returns 0.
static void cpld_remove_list(const unsigned int *cmds, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		cpld_core_remove_ioctl(cmds[i]);
}

// The argument must be the array itself, not a pointer to it, since ARRAY_SIZE needs the array
// type to work out the count.
#define CPLD_ADD_LIST(list) cpld_add_list(list, ARRAY_SIZE(list))
#define CPLD_REMOVE_LIST(list) cpld_remove_list(list, ARRAY_SIZE(list))

// In the generic ioctl encoding, 0x80047A82 reads 4 bytes, with type 0x7A and number 0x82, and so
// lands in slot 0x82. A word such as 0x7A8C has no direction or size.
static const struct cpld_ioctl_entry cpld_core_ioctls[] = {
	{ 0x80047A82, cpld_core_ioctl_get_reset_reason },
	{ 0x40087A84, cpld_core_ioctl_set_magic_cookie },
	{ 0x80087A83, cpld_core_ioctl_get_magic_cookie },
	{ 0x80057A85, cpld_core_ioctl_get_status },
	{ 0x7A8C, cpld_core_ioctl_control_enable },
	{ 0x7A8D, cpld_core_ioctl_control_disable },
	{ 0x80037A8E, cpld_core_ioctl_led_status },
	{ 0x7A8F, cpld_core_ioctl_front_led_set },
	{ 0x7A90, cpld_core_ioctl_debug_led_set },
	{ 0x80027A95, cpld_core_ioctl_debug_status },
	{ 0x7A96, cpld_core_ioctl_debug_out_set },
};

void cpld_core_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_core_ioctls);
}

// The table fill runs this list as well as the RP one. The six lists it adds first share no slot,
// so their order among themselves does not affect the result.
static const struct cpld_ioctl_entry cpld_core_non_rp_ioctls[] = {
	{ 0x80087A8B, cpld_core_ioctl_control_status },
	{ 0x7A91, cpld_core_ioctl_power_led_set },
};

void cpld_core_subscribe_non_rp_ioctls(void)
{
	CPLD_ADD_LIST(cpld_core_non_rp_ioctls);
}

// The size in a status word has to agree with the record its handler copies: 0x80137AC5 carries
// 0x13, or 19, matching the 19 fields of the card status record, and 0x80057AD8 carries the 5
// bytes of the event report.
static const struct cpld_ioctl_entry cpld_rp_ioctls[] = {
	{ 0x80157AB4, cpld_ioctl_rp_reset_status },
	{ 0x7AB5, cpld_ioctl_rp_reset_enable },
	{ 0x7AB6, cpld_ioctl_rp_reset_disable },
	{ 0x80067AB7, cpld_ioctl_rp_led_status },
	{ 0x7AB8, cpld_ioctl_rp_led_on },
	{ 0x7AB9, cpld_ioctl_rp_led_on_yellow },
	{ 0x7ABA, cpld_ioctl_rp_led_off },
	{ 0x80117ABB, cpld_ioctl_rp_local_interrupt_status },
	{ 0x7ABC, cpld_ioctl_rp_local_interrupt_clear },
	{ 0x800C7ABD, cpld_ioctl_rp_local_interrupt_mask_status },
	{ 0x7ABE, cpld_ioctl_rp_local_interrupt_enable },
	{ 0x7ABF, cpld_ioctl_rp_local_interrupt_disable },
	{ 0x80117AC0, cpld_ioctl_rp_chassis_interrupt_status },
	{ 0x800F7AC2, cpld_ioctl_rp_chassis_interrupt_mask_status },
	{ 0x7AC1, cpld_ioctl_rp_chassis_interrupt_clear },
	{ 0x7AC3, cpld_ioctl_rp_chassis_interrupt_enable },
	{ 0x7AC4, cpld_ioctl_rp_chassis_interrupt_disable },
	{ 0x80137AC5, cpld_ioctl_rp_card_interrupt_status },
	{ 0x7AC6, cpld_ioctl_rp_card_interrupt_clear },
	{ 0x80037AC7, cpld_ioctl_rp_card_interrupt_mask_status },
	{ 0x7AC8, cpld_ioctl_rp_card_interrupt_enable },
	{ 0x7AC9, cpld_ioctl_rp_card_interrupt_disable },
	{ 0x80117ACA, cpld_ioctl_rp_dhra_interrupt_status },
	{ 0x7ACB, cpld_ioctl_rp_dhra_interrupt_clear },
	{ 0x80057ACC, cpld_ioctl_rp_dhra_interrupt_mask_status },
	{ 0x7ACD, cpld_ioctl_rp_dhra_interrupt_enable },
	{ 0x7ACE, cpld_ioctl_rp_dhra_interrupt_disable },
	{ 0x40017A97, cpld_ioctl_rp_dhra_link_state_set },
	{ 0x7ACF, cpld_ioctl_rp_dhra_state },
	{ 0x7AD0, cpld_ioctl_rp_dhra_backplane_lock_state },
	{ 0x800B7AD1, cpld_ioctl_rp_chassis_control_status },
	{ 0x7AD2, cpld_ioctl_rp_chassis_control_enable },
	{ 0x7AD3, cpld_ioctl_rp_chassis_control_disable },
	{ 0x80067AD4, cpld_ioctl_rp_alarm_control_status },
	{ 0x7AD5, cpld_ioctl_rp_alarm_control_enable },
	{ 0x7AD6, cpld_ioctl_rp_alarm_control_disable },
	{ 0x80027AD7, cpld_ioctl_rp_brindle_evfc_status },
	{ 0x80057AD8, cpld_ioctl_rp_irq_status },
	{ 0x7AD9, cpld_ioctl_rp_ha_switchover },
	{ 0x7ADC, cpld_ioctl_rp_reset_disable_ds3100 },
	{ 0x7ADB, cpld_ioctl_rp_reset_enable_ds3100 },
	{ 0x80027ADA, cpld_ioctl_rp_reset_status_ds3100 },
};

// Of these 42 entries, the legacy removals empty 14 and the platform list replaces another 4
// (slots 0xB7 and 0xD4 to 0xD6), so 24 are still in place when the fill ends.
void cpld_ioctl_rp_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_rp_ioctls);
}

static const struct cpld_ioctl_entry cpld_usb_ioctls[] = {
	{ 0x7AE3, cpld_ioctl_reg_usb_control },
};

void cpld_core_usb_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_usb_ioctls);
}

// Even the status word here encodes no direction or size, unlike the RP status words.
static const struct cpld_ioctl_entry cpld_virtual_fp_ioctls[] = {
	{ 0x7AEB, cpld_virtual_fp_int_status },
	{ 0x7AEC, cpld_virtual_fp_int_clear },
	{ 0x7AED, cpld_virtual_fp_int_enable },
};

void cpld_virtual_fp_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_virtual_fp_ioctls);
}

static const struct cpld_ioctl_entry cpld_virtual_cc_ioctls[] = {
	{ 0x7AE8, cpld_virtual_cc_int_status },
	{ 0x7AE9, cpld_virtual_cc_int_clear },
	{ 0x7AEA, cpld_virtual_cc_int_enable },
};

void cpld_virtual_cc_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_virtual_cc_ioctls);
}

/*
 * Words the legacy switch answers instead: their slots are emptied after
 * the lists, whoever filled them (removing an empty slot does nothing).
 */
static const unsigned int cpld_legacy_removals[] = {
	0x80147A81, 0x80087A80, 0x40087A7F, 0x40017AFE, 0x80047A82, 0x7AB5, 0x7AB6,
	0x7AA7, 0x7AA8, 0x800F7AA6, 0x80027AA9, 0x80117ACA, 0x7ACB, 0x7ACD, 0x7AD0,
	0x40017A97, 0x80057ACC, 0x7ACE, 0x80117ABB, 0x800C7ABD, 0x7ABE, 0x7ABF, 0x7ABC,
};

// Must run before cpld_platform_subscribe_ioctl: 0x80117ABB and 0x800C7ABD share slots 0xBB and
// 0xBD with the HA LED words, so a later run would remove those handlers. For an emptied slot
// cpld_core_process_ioctl returns 0 and leaves *found untouched, which tells its caller that the
// table had no answer.
void cpld_core_remove_legacy_ioctls(void)
{
	CPLD_REMOVE_LIST(cpld_legacy_removals);
}

/* The vantr platform: its LED, alarm and reset-push handlers in place of
 * the generic ones. */
static const unsigned int cpld_platform_replaced[] = {
	0x7A8F, 0x7AD5, 0x7AD6, 0x80037A8E, 0x80067AD4, 0x80067AB7, 0x40087ABD, 0x80087ABB,
	0x40017AF1, 0x40017A6F,
};

static const struct cpld_ioctl_entry cpld_platform_ioctls[] = {
	{ 0x40017AF1, cpld_ioctl_rp_preset_enable },
	{ 0x40017A6F, cpld_ioctl_rp_preset_disable },
	{ 0x80067AB7, cpld_ioctl_rp_led_status_vantr },
	{ 0x7A8F, cpld_core_ioctl_front_led_set_vantr },
	{ 0x80037A8E, cpld_core_ioctl_led_status_vantr },
	{ 0x7AD5, cpld_ioctl_rp_alarm_control_enable_vantr },
	{ 0x7AD6, cpld_ioctl_rp_alarm_control_disable_vantr },
	{ 0x80067AD4, cpld_ioctl_rp_alarm_control_status_vantr },
	{ 0x40087ABD, cpld_core_ioctl_ha_led_set },
	{ 0x80087ABB, cpld_core_ioctl_ha_led_get },
};

void cpld_platform_subscribe_ioctl(void)
{
	// Emptying the slots first keeps cpld_core_add_ioctl from tracing an overwrite for each
	// generic handler still present, such as the one in slot 0x8F.
	CPLD_REMOVE_LIST(cpld_platform_replaced);
	CPLD_ADD_LIST(cpld_platform_ioctls);
}

/* The reset push stays with the legacy switch, which accepts its words. */
static const unsigned int cpld_platform_removals[] = { 0x40017AF1, 0x40017A6F };

// Has to follow cpld_platform_subscribe_ioctl, which has just filled slots 0xF1 and 0x6F; run
// earlier, it would leave both handlers in the table.
void cpld_core_remove_platform_ioctls(void)
{
	CPLD_REMOVE_LIST(cpld_platform_removals);
}

/* The FP family; no board this driver serves runs this list. */
static const struct cpld_ioctl_entry cpld_fp_ioctls[] = {
	{ 0x800F7AA6, cpld_ioctl_fp_reset_status },
	{ 0x7AA7, cpld_ioctl_fp_reset_enable },
	{ 0x7AA8, cpld_ioctl_fp_reset_disable },
	{ 0x80027AA9, cpld_ioctl_fp_led_status },
	{ 0x7AAA, cpld_ioctl_fp_led_on },
	{ 0x7AAB, cpld_ioctl_fp_led_off },
	{ 0x80067AAC, cpld_ioctl_fp_ecsr_status },
	{ 0x800F7AAD, cpld_ioctl_fp_control_status },
	{ 0x7AAE, cpld_ioctl_fp_control_enable },
	{ 0x7AAF, cpld_ioctl_fp_control_disable },
	{ 0x80047AB0, cpld_ioctl_fp_get_trigger_map },
	{ 0x7AB1, cpld_ioctl_fp_set_trigger_map },
	{ 0x80047AB2, cpld_ioctl_fp_get_qpe_base },
	{ 0x7AB3, cpld_ioctl_fp_set_qpe_base },
};

// If this list were added ahead of the legacy removals, they would empty slots 0xA6 to 0xA9,
// leaving 10 of its 14 handlers.
void cpld_ioctl_fp_subscribe_ioctls(void)
{
	CPLD_ADD_LIST(cpld_fp_ioctls);
}
