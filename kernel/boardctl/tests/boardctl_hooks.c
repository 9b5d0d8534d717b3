// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of boardctl (boardctl_hooked), for
 * the paths user space cannot reach through the misc core: registering a
 * handler in the ioctl table (a test handler, or any CP core or RP handler
 * by name, also those no list installs), opening with another minor, an
 * ioctl on a file without a context, the RP form of the panic action, the
 * bypass word, and the RP functions that nothing in the driver calls.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>
#include <linux/string.h>
#include <linux/irqflags.h>
#include <linux/preempt.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>

#include "boardctl.h"
#include "cpld_handlers.h"

int boardctl_test_add_ioctl(unsigned int cmd);
int boardctl_test_handler_calls(void);
int boardctl_test_open_minor(unsigned int minor);
long boardctl_test_ioctl_without_context(unsigned int cmd, unsigned long arg, int with_context);
int boardctl_test_install(const char *name, unsigned int cmd);
int boardctl_test_rp_panic(void);
int boardctl_test_panic_unmapped(void);
void boardctl_test_set_bypass(u32 value);
void boardctl_test_usb_led_onoff(int on, int prev_state, int new_state);
void boardctl_test_set_other_rp_state(int state);
int boardctl_test_get_other_rp_state(void);
int boardctl_test_is_xchas(void);
int boardctl_test_rp_unit_hooks(void);
void boardctl_test_observe_notifiers(int on);
long boardctl_test_ioctl_list(char *page);
int boardctl_test_observed_ready(void);

static int handler_calls;

/* A handler with an 8-byte output record. */
static int record8_handler(unsigned long arg)
{
	static const u8 record[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };

	handler_calls++;
	return copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

int boardctl_test_add_ioctl(unsigned int cmd)
{
	mutex_lock(&cpld_ioctl_mutex);
	cpld_core_add_ioctl(cmd, record8_handler);
	mutex_unlock(&cpld_ioctl_mutex);
	return 0;
}
EXPORT_SYMBOL(boardctl_test_add_ioctl);

int boardctl_test_handler_calls(void)
{
	return handler_calls;
}
EXPORT_SYMBOL(boardctl_test_handler_calls);

int boardctl_test_open_minor(unsigned int minor)
{
	struct inode inode;
	struct file file;
	int err;

	memset(&inode, 0, sizeof(inode));
	memset(&file, 0, sizeof(file));
	inode.i_rdev = MKDEV(MISC_MAJOR, minor);
	err = cpld_miscdev.fops->open(&inode, &file);
	if (!err)
		cpld_miscdev.fops->release(&inode, &file);
	return err;
}
EXPORT_SYMBOL(boardctl_test_open_minor);

long boardctl_test_ioctl_without_context(unsigned int cmd, unsigned long arg, int with_context)
{
	struct { struct device *dev; } ctx = { NULL };
	struct file file;

	memset(&file, 0, sizeof(file));
	file.private_data = with_context ? &ctx : NULL;
	return cpld_miscdev.fops->unlocked_ioctl(&file, cmd, arg);
}
EXPORT_SYMBOL(boardctl_test_ioctl_without_context);

#define NAMED(fn) { #fn, fn }

static const struct {
	const char *name;
	cpld_ioctl_handler handler;
} named_handlers[] = {
	NAMED(cpld_core_ioctl_get_reset_reason),
	NAMED(cpld_core_ioctl_get_magic_cookie),
	NAMED(cpld_core_ioctl_set_magic_cookie),
	NAMED(cpld_core_ioctl_get_status),
	NAMED(cpld_core_ioctl_control_status),
	NAMED(cpld_core_ioctl_control_enable),
	NAMED(cpld_core_ioctl_control_disable),
	NAMED(cpld_core_ioctl_led_status),
	NAMED(cpld_core_ioctl_front_led_set),
	NAMED(cpld_core_ioctl_debug_led_set),
	NAMED(cpld_core_ioctl_power_led_set),
	NAMED(cpld_core_ioctl_debug_status),
	NAMED(cpld_core_ioctl_debug_out_set),
	NAMED(cpld_ioctl_rp_get_control_status),
	NAMED(cpld_ioctl_rp_reset_status),
	NAMED(cpld_ioctl_rp_reset_enable),
	NAMED(cpld_ioctl_rp_reset_disable),
	NAMED(cpld_ioctl_rp_led_status),
	NAMED(cpld_ioctl_rp_led_on),
	NAMED(cpld_ioctl_rp_led_on_yellow),
	NAMED(cpld_ioctl_rp_led_off),
	NAMED(cpld_ioctl_rp_dhra_link_state_set),
	NAMED(cpld_ioctl_rp_dhra_state),
	NAMED(cpld_ioctl_rp_dhra_backplane_lock_state),
	NAMED(cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state),
	NAMED(cpld_ioctl_rp_chassis_control_status),
	NAMED(cpld_ioctl_rp_chassis_control_enable),
	NAMED(cpld_ioctl_rp_chassis_control_disable),
	NAMED(cpld_ioctl_rp_alarm_control_status),
	NAMED(cpld_ioctl_rp_alarm_control_enable),
	NAMED(cpld_ioctl_rp_alarm_control_disable),
	NAMED(cpld_ioctl_rp_brindle_evfc_status),
	NAMED(cpld_ioctl_rp_reset_status_ds3100),
	NAMED(cpld_ioctl_rp_reset_enable_ds3100),
	NAMED(cpld_ioctl_rp_reset_disable_ds3100),
	NAMED(cpld_ioctl_reg_usb_control),
	NAMED(cpld_ioctl_rp_ha_switchover),
};

/* Puts the handler called name in the slot of cmd, as a handler list would. */
int boardctl_test_install(const char *name, unsigned int cmd)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(named_handlers); i++) {
		if (strcmp(named_handlers[i].name, name))
			continue;
		mutex_lock(&cpld_ioctl_mutex);
		cpld_core_add_ioctl(cmd, named_handlers[i].handler);
		mutex_unlock(&cpld_ioctl_mutex);
		return 0;
	}
	return -ENOENT;
}
EXPORT_SYMBOL(boardctl_test_install);

/* The RP form of the panic action, as a panic would run it. */
int boardctl_test_rp_panic(void)
{
	unsigned long flags;
	int ret;

	local_irq_save(flags);
	preempt_disable();
	ret = cpld_core_rp_panic_reboot(NULL, 0, NULL);
	preempt_enable();
	local_irq_restore(flags);
	return ret;
}
EXPORT_SYMBOL(boardctl_test_rp_panic);

/* Both forms of the action while the window is not mapped (a notification
 * between the notifiers' registration and probe). */
int boardctl_test_panic_unmapped(void)
{
	void __iomem *saved = cpld_iomem;
	int ret;

	cpld_iomem = NULL;
	ret = cpld_core_rp_panic_reboot(NULL, 0, NULL);
	ret |= cpld_core_panic_reboot(NULL, 0, NULL);
	cpld_iomem = saved;
	return ret;
}
EXPORT_SYMBOL(boardctl_test_panic_unmapped);

void boardctl_test_set_bypass(u32 value)
{
	bypass_reboot_notification = value;
}
EXPORT_SYMBOL(boardctl_test_set_bypass);

void boardctl_test_usb_led_onoff(int on, int prev_state, int new_state)
{
	cpld_core_rp_usb_led_onoff(on, 0x5A5A, prev_state, new_state);
}
EXPORT_SYMBOL(boardctl_test_usb_led_onoff);

void boardctl_test_set_other_rp_state(int state)
{
	cpld_core_set_other_rp_state(state);
}
EXPORT_SYMBOL(boardctl_test_set_other_rp_state);

int boardctl_test_get_other_rp_state(void)
{
	return cpld_core_get_other_rp_state();
}
EXPORT_SYMBOL(boardctl_test_get_other_rp_state);

int boardctl_test_is_xchas(void)
{
	return cpld_core_rp_is_xchas();
}
EXPORT_SYMBOL(boardctl_test_is_xchas);

/* The RP unit's empty hooks: 0 when each did nothing and returned 0. */
int boardctl_test_rp_unit_hooks(void)
{
	int ret = cpld_core_rp_init_module() | cpld_core_rp_remove();

	cpld_core_rp_cleanup_module();
	return ret;
}
EXPORT_SYMBOL(boardctl_test_rp_unit_hooks);

/* Observers of default priority on the panic and reboot chains: each call
 * notes CP_READY as the observer found it. */
static int observed_ready = -1;

static int observe_ready(struct notifier_block *nb, unsigned long action, void *data)
{
	observed_ready = cpld_read(CPLD_REG(CPLD_CP_RESET_CONTROL)) & 1;
	return NOTIFY_DONE;
}

static struct notifier_block panic_observer = { .notifier_call = observe_ready };
static struct notifier_block reboot_observer = { .notifier_call = observe_ready };

void boardctl_test_observe_notifiers(int on)
{
	if (on) {
		atomic_notifier_chain_register(&panic_notifier_list, &panic_observer);
		register_reboot_notifier(&reboot_observer);
	} else {
		atomic_notifier_chain_unregister(&panic_notifier_list, &panic_observer);
		unregister_reboot_notifier(&reboot_observer);
	}
	observed_ready = -1;
}
EXPORT_SYMBOL(boardctl_test_observe_notifiers);

int boardctl_test_observed_ready(void)
{
	return observed_ready;
}
EXPORT_SYMBOL(boardctl_test_observed_ready);

/* The table as cpld_show_ioctl_list shows it, into a 4096-byte page. */
long boardctl_test_ioctl_list(char *page)
{
	long len;

	mutex_lock(&cpld_ioctl_mutex);
	len = cpld_show_ioctl_list(NULL, NULL, page);
	mutex_unlock(&cpld_ioctl_mutex);
	return len;
}
EXPORT_SYMBOL(boardctl_test_ioctl_list);

/* ---- the SPI PROM's MTD operations, called directly ---- */
/*
 * The MTD core checks bounds and skips empty requests before a driver sees
 * them; these reach the driver's own checks.  A wrapper turns
 * the driver's -EIO on a write into "0 with the length done", to show what
 * the character device's write loop does with such an answer.
 */
#include <linux/mtd/mtd.h>

int boardctl_test_mtd_read(loff_t from, size_t len, size_t *retlen, u_char *buf);
int boardctl_test_mtd_write(loff_t to, size_t len, size_t *retlen, const u_char *buf);
int boardctl_test_mtd_erase(u64 addr, u64 len, u64 *fail_addr);
int boardctl_test_mtd_idle_ops(void);
int boardctl_test_mtd_write_failures_as_zero(void);

int boardctl_test_mtd_read(loff_t from, size_t len, size_t *retlen, u_char *buf)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();

	return mtd ? mtd->_read(mtd, from, len, retlen, buf) : -ENODEV;
}
EXPORT_SYMBOL(boardctl_test_mtd_read);

int boardctl_test_mtd_write(loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();

	return mtd ? mtd->_write(mtd, to, len, retlen, buf) : -ENODEV;
}
EXPORT_SYMBOL(boardctl_test_mtd_write);

int boardctl_test_mtd_erase(u64 addr, u64 len, u64 *fail_addr)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();
	struct erase_info ei = { .addr = addr, .len = len, .fail_addr = 0 };
	int ret;

	if (!mtd)
		return -ENODEV;
	ret = mtd->_erase(mtd, &ei);
	*fail_addr = ei.fail_addr;
	return ret;
}
EXPORT_SYMBOL(boardctl_test_mtd_erase);

/* Sync, suspend and resume in turn; gives what suspend returned. */
int boardctl_test_mtd_idle_ops(void)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();
	int ret;

	if (!mtd)
		return -ENODEV;
	mtd->_sync(mtd);
	ret = mtd->_suspend(mtd);
	mtd->_resume(mtd);
	return ret;
}
EXPORT_SYMBOL(boardctl_test_mtd_idle_ops);

static int (*driver_write)(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
			   const u_char *buf);

static int write_failure_as_zero(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
				 const u_char *buf)
{
	int ret = driver_write(mtd, to, len, retlen, buf);

	return ret == -EIO ? 0 : ret;
}

int boardctl_test_mtd_write_failures_as_zero(void)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();

	if (!mtd)
		return -ENODEV;
	driver_write = mtd->_write;
	mtd->_write = write_failure_as_zero;
	return 0;
}
EXPORT_SYMBOL(boardctl_test_mtd_write_failures_as_zero);
