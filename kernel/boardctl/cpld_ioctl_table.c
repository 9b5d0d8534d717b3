// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the 256-slot ioctl handler table.  A slot is indexed by the low
 * byte of the command word and remembers the whole word its handler was
 * registered with: only that word reaches the handler, so a caller can never
 * hand a handler a buffer sized for another record.
 */
#include <linux/kernel.h>
#include <linux/ioctl.h>

#include "boardctl.h"
#include "cpld_handlers.h"

#define CPLD_IOCTL_SLOTS 256

struct cpld_ioctl_slot {
	unsigned int cmd;
	cpld_ioctl_handler handler;
};

static struct cpld_ioctl_slot ioctl_hash[CPLD_IOCTL_SLOTS];

void cpld_core_add_ioctl(unsigned int cmd, cpld_ioctl_handler handler)
{
	struct cpld_ioctl_slot *slot = &ioctl_hash[cmd & 0xFF];

	if (slot->handler)
		pelvo_trace("cpld_core_add_ioctl: func %p overwrited cmd %d\n", handler, (int)cmd);
	slot->cmd = cmd;
	slot->handler = handler;
}

int cpld_core_remove_ioctl(unsigned int cmd)
{
	struct cpld_ioctl_slot *slot = &ioctl_hash[cmd & 0xFF];

	slot->handler = NULL;
	slot->cmd = 0;
	return 0;
}

int cpld_core_process_ioctl(unsigned int cmd, unsigned long arg, int *found)
{
	const struct cpld_ioctl_slot *slot = &ioctl_hash[cmd & 0xFF];

	if (!slot->handler)
		return 0;
	*found = 1;
	if (slot->cmd != cmd) {
		pelvo_trace("ioctl %08x does not match slot %d (%08x)\n", cmd, cmd & 0xFF,
			    slot->cmd);
		return -ENOTTY;
	}
	return slot->handler(arg);
}

ssize_t cpld_show_ioctl_list(struct device *dev, struct device_attribute *attr, char *buf)
{
	ssize_t len = 0;
	int i;

	for (i = 0; i < CPLD_IOCTL_SLOTS; i++)
		if (ioctl_hash[i].handler)
			len += scnprintf(buf + len, PAGE_SIZE - len, "%d %p\n", i,
					 ioctl_hash[i].handler);
	return len;
}

int cpld_core_init_ioctl_hash(void)
{
	memset(ioctl_hash, 0, sizeof(ioctl_hash));
	return 0;
}

/*
 * Words answered by the legacy switch: their slots are emptied after the
 * handler lists, whoever filled them.
 */
static const unsigned int cpld_legacy_removals[] = {
	0x80147A81, 0x80087A80, 0x40087A7F, 0x40017AFE, 0x80047A82, 0x7AB5, 0x7AB6,
	0x7AA7, 0x7AA8, 0x800F7AA6, 0x80027AA9, 0x80117ACA, 0x7ACB, 0x7ACD, 0x7AD0,
	0x40017A97, 0x80057ACC, 0x7ACE, 0x80117ABB, 0x800C7ABD, 0x7ABE, 0x7ABF, 0x7ABC,
};

static const unsigned int cpld_platform_removals[] = { 0x40017AF1, 0x40017A6F };

static void cpld_remove_list(const unsigned int *cmds, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		cpld_core_remove_ioctl(cmds[i]);
}

/* The CP core and RP handlers, each at its registered word. */
static const struct cpld_ioctl_slot cpld_core_rp_slots[] = {
	{ 0x80087A83, cpld_core_ioctl_get_magic_cookie },
	{ 0x40087A84, cpld_core_ioctl_set_magic_cookie },
	{ 0x80057A85, cpld_core_ioctl_get_status },
	{ 0x80087A8B, cpld_core_ioctl_control_status },
	{ 0x7A8C, cpld_core_ioctl_control_enable },
	{ 0x7A8D, cpld_core_ioctl_control_disable },
	{ 0x7A90, cpld_core_ioctl_debug_led_set },
	{ 0x7A91, cpld_core_ioctl_power_led_set },
	{ 0x80027A95, cpld_core_ioctl_debug_status },
	{ 0x7A96, cpld_core_ioctl_debug_out_set },
	{ 0x80157AB4, cpld_ioctl_rp_reset_status },
	{ 0x7AB8, cpld_ioctl_rp_led_on },
	{ 0x7AB9, cpld_ioctl_rp_led_on_yellow },
	{ 0x7ABA, cpld_ioctl_rp_led_off },
	{ 0x7ACF, cpld_ioctl_rp_dhra_state },
	{ 0x800B7AD1, cpld_ioctl_rp_chassis_control_status },
	{ 0x7AD2, cpld_ioctl_rp_chassis_control_enable },
	{ 0x7AD3, cpld_ioctl_rp_chassis_control_disable },
	{ 0x80027AD7, cpld_ioctl_rp_brindle_evfc_status },
	{ 0x7AD9, cpld_ioctl_rp_ha_switchover },
	{ 0x80027ADA, cpld_ioctl_rp_reset_status_ds3100 },
	{ 0x7ADB, cpld_ioctl_rp_reset_enable_ds3100 },
	{ 0x7ADC, cpld_ioctl_rp_reset_disable_ds3100 },
	{ 0x7AE3, cpld_ioctl_reg_usb_control },
};

/*
 * Fills the table at load, before the driver is registered: the handlers,
 * then the removals.  The interrupt, FP/CC and platform handlers join the
 * handlers here.
 */
void cpld_core_fill_ioctl_table(void)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(cpld_core_rp_slots); i++)
		cpld_core_add_ioctl(cpld_core_rp_slots[i].cmd, cpld_core_rp_slots[i].handler);
	cpld_remove_list(cpld_legacy_removals, ARRAY_SIZE(cpld_legacy_removals));
	cpld_remove_list(cpld_platform_removals, ARRAY_SIZE(cpld_platform_removals));
	pelvo_trace("ioctl table filled\n");
}
