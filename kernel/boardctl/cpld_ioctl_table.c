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

cpld_ioctl_handler cpld_core_get_ioctl(unsigned int slot, unsigned int *cmd)
{
	const struct cpld_ioctl_slot *s = &ioctl_hash[slot & 0xFF];

	if (cmd)
		*cmd = s->cmd;
	return s->handler;
}

/*
 * Fills the table at load, before the driver is registered, so the table
 * is complete before /dev/cpld exists: the six lists, the legacy removals,
 * the platform's replacements, the platform's removals.
 */
void cpld_core_fill_ioctl_table(void)
{
	cpld_core_subscribe_ioctls();
	cpld_core_subscribe_non_rp_ioctls();
	cpld_ioctl_rp_subscribe_ioctls();
	cpld_core_usb_subscribe_ioctls();
	cpld_virtual_fp_subscribe_ioctls();
	cpld_virtual_cc_subscribe_ioctls();
	cpld_core_remove_legacy_ioctls();
	cpld_platform_subscribe_ioctl();
	cpld_core_remove_platform_ioctls();
	pelvo_trace("ioctl table filled\n");
}
