// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of boardctl (boardctl_hooked), for
 * the paths user space cannot reach through the misc core: registering a
 * handler in the ioctl table (a test handler, or any CP core or RP handler
 * by name, also those no list installs), opening with another minor, an
 * ioctl on a file without a context, the RP form of the panic action, the
 * bypass word, the RP functions and the packet-processor address check
 * that nothing in the driver calls; the table's slots by handler name, the
 * lists nothing runs, the handlers of lines no board setup here installs,
 * the n-status event forms and the chassis throttle.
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

#include <linux/interrupt.h>
#include <linux/acpi.h>

#include "boardctl.h"
#include "cpld_handlers.h"
#include "cpld_irq.h"

int boardctl_test_add_ioctl(unsigned int cmd);
int boardctl_test_handler_calls(void);
int boardctl_test_open_minor(unsigned int minor);
long boardctl_test_ioctl_without_context(unsigned int cmd, unsigned long arg, int with_context);
int boardctl_test_install(const char *name, unsigned int cmd);
int boardctl_test_remove(unsigned int cmd);
const char *boardctl_test_slot(unsigned int slot, unsigned int *cmd);
int boardctl_test_run_list(const char *name);
void boardctl_test_platform_formatter(int on);
void boardctl_test_vantr_reset_control_set(int flag);
const char *boardctl_test_ecsr_name(unsigned int code);
int boardctl_test_irq_attach(const char *name, int gsi);
void boardctl_test_irq_detach(void);
void boardctl_test_schedule_words(u32 status, u32 dhra, int kind);
void boardctl_test_line(unsigned int irq, int enable);
int boardctl_test_enqueue_n(int type, int count, const u32 *words);
int boardctl_test_dequeue_n(int *type, u32 *out);
int boardctl_test_throttle(int op);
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
int boardctl_test_validate_qpe(u32 qpe_id, u32 subdev);

static int handler_calls;

/* A handler with an 8-byte output record. */
static int record8_handler(unsigned long arg)
{
	static const u8 record[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };

	handler_calls++;
	return copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

/**
 * boardctl_test_add_ioctl() - put a test handler in the ioctl table
 * @cmd: the command whose slot takes the handler
 *
 * The handler copies an 8-byte output record to the ioctl's argument.
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: 0.
 */
int boardctl_test_add_ioctl(unsigned int cmd)
{
	mutex_lock(&cpld_ioctl_mutex);
	cpld_core_add_ioctl(cmd, record8_handler);
	mutex_unlock(&cpld_ioctl_mutex);
	return 0;
}
EXPORT_SYMBOL(boardctl_test_add_ioctl);

/**
 * boardctl_test_handler_calls() - count the test handler's runs
 *
 * Context: takes no lock.
 * Return: how many times the test handler has run.
 */
int boardctl_test_handler_calls(void)
{
	return handler_calls;
}
EXPORT_SYMBOL(boardctl_test_handler_calls);

/**
 * boardctl_test_open_minor() - open and close /dev/cpld as if its minor were another
 * @minor: the minor the open sees
 *
 * Reaches the driver's own check of the minor, past the misc core.
 *
 * Context: process context; takes no lock.
 * Return: what the driver's open returned.
 */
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

/**
 * boardctl_test_ioctl_without_context() - an ioctl on a file without a device context
 * @cmd: the command
 * @arg: its argument
 * @with_context: 0 for a file without a context, else a context that names no device
 *
 * Context: process context; the ioctl entry takes cpld_ioctl_mutex.
 * Return: what the driver's ioctl entry returned.
 */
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
	NAMED(cpld_ioctl_rp_irq_status),
	NAMED(cpld_core_ioctl_irq_consume),
	NAMED(cpld_ioctl_rp_local_interrupt_status),
	NAMED(cpld_ioctl_rp_local_interrupt_mask_status),
	NAMED(cpld_ioctl_rp_local_interrupt_enable),
	NAMED(cpld_ioctl_rp_local_interrupt_disable),
	NAMED(cpld_ioctl_rp_local_interrupt_clear),
	NAMED(cpld_ioctl_rp_chassis_interrupt_status),
	NAMED(cpld_ioctl_rp_chassis_interrupt_mask_status),
	NAMED(cpld_ioctl_rp_chassis_interrupt_clear),
	NAMED(cpld_ioctl_rp_chassis_interrupt_enable),
	NAMED(cpld_ioctl_rp_chassis_interrupt_disable),
	NAMED(cpld_ioctl_rp_card_interrupt_status),
	NAMED(cpld_ioctl_rp_card_interrupt_mask_status),
	NAMED(cpld_ioctl_rp_card_interrupt_clear),
	NAMED(cpld_ioctl_rp_card_interrupt_enable),
	NAMED(cpld_ioctl_rp_card_interrupt_disable),
	NAMED(cpld_ioctl_rp_dhra_interrupt_status),
	NAMED(cpld_ioctl_rp_dhra_interrupt_mask_status),
	NAMED(cpld_ioctl_rp_dhra_interrupt_clear),
	NAMED(cpld_ioctl_rp_dhra_interrupt_enable),
	NAMED(cpld_ioctl_rp_dhra_interrupt_disable),
	NAMED(cpld_ioctl_rp_pelvo_modular_card_interrupt_status),
	NAMED(cpld_virtual_cc_int_status),
	NAMED(cpld_virtual_cc_int_clear),
	NAMED(cpld_virtual_cc_int_enable),
	NAMED(cpld_virtual_fp_int_status),
	NAMED(cpld_virtual_fp_int_clear),
	NAMED(cpld_virtual_fp_int_enable),
	NAMED(cpld_ioctl_fp_reset_status),
	NAMED(cpld_ioctl_fp_reset_enable),
	NAMED(cpld_ioctl_fp_reset_disable),
	NAMED(cpld_ioctl_fp_led_status),
	NAMED(cpld_ioctl_fp_led_on),
	NAMED(cpld_ioctl_fp_led_off),
	NAMED(cpld_ioctl_fp_ecsr_status),
	NAMED(cpld_ioctl_fp_control_status),
	NAMED(cpld_ioctl_fp_control_enable),
	NAMED(cpld_ioctl_fp_control_disable),
	NAMED(cpld_ioctl_fp_get_trigger_map),
	NAMED(cpld_ioctl_fp_set_trigger_map),
	NAMED(cpld_ioctl_fp_get_qpe_base),
	NAMED(cpld_ioctl_fp_set_qpe_base),
	NAMED(cpld_ioctl_rp_led_status_vantr),
	NAMED(cpld_core_ioctl_led_status_vantr),
	NAMED(cpld_core_ioctl_front_led_set_vantr),
	NAMED(cpld_core_ioctl_ha_led_get),
	NAMED(cpld_core_ioctl_ha_led_set),
	NAMED(cpld_ioctl_rp_alarm_control_status_vantr),
	NAMED(cpld_ioctl_rp_alarm_control_enable_vantr),
	NAMED(cpld_ioctl_rp_alarm_control_disable_vantr),
	NAMED(cpld_ioctl_rp_preset_enable),
	NAMED(cpld_ioctl_rp_preset_disable),
};

/**
 * boardctl_test_install() - put a handler named by its function in the ioctl table
 * @name: the handler's function name (a CP core, RP or FP handler)
 * @cmd: the command whose slot takes it
 *
 * Installs the handler as a handler list would, also one that no list installs.
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: 0, or -ENOENT for a name not known here.
 */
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

/**
 * boardctl_test_remove() - empty a slot of the ioctl table, as a removal list would
 * @cmd: the command whose slot is emptied
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: 0.
 */
int boardctl_test_remove(unsigned int cmd)
{
	mutex_lock(&cpld_ioctl_mutex);
	cpld_core_remove_ioctl(cmd);
	mutex_unlock(&cpld_ioctl_mutex);
	return 0;
}
EXPORT_SYMBOL(boardctl_test_remove);

/**
 * boardctl_test_slot() - name the handler in a slot of the ioctl table
 * @slot: the slot
 * @cmd: set to the command the slot's handler was registered with
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: the handler's name, "" when the slot is empty, "?" for a handler without
 * a name here.
 */
const char *boardctl_test_slot(unsigned int slot, unsigned int *cmd)
{
	cpld_ioctl_handler h;
	size_t i;

	mutex_lock(&cpld_ioctl_mutex);
	h = cpld_core_get_ioctl(slot, cmd);
	mutex_unlock(&cpld_ioctl_mutex);
	if (!h)
		return "";
	for (i = 0; i < ARRAY_SIZE(named_handlers); i++)
		if (named_handlers[i].handler == h)
			return named_handlers[i].name;
	return "?";
}
EXPORT_SYMBOL(boardctl_test_slot);

/**
 * boardctl_test_run_list() - run a list or platform entry point nothing in the driver runs
 * @name: "fp" (the FP handler list) or "init_platform"
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: 0 or what cpld_init_platform() returned; -ENOENT for another name.
 */
int boardctl_test_run_list(const char *name)
{
	int ret = 0;

	mutex_lock(&cpld_ioctl_mutex);
	if (!strcmp(name, "fp"))
		cpld_ioctl_fp_subscribe_ioctls();
	else if (!strcmp(name, "init_platform"))
		ret = cpld_init_platform();
	else
		ret = -ENOENT;
	mutex_unlock(&cpld_ioctl_mutex);
	return ret;
}
EXPORT_SYMBOL(boardctl_test_run_list);

/**
 * boardctl_test_platform_formatter() - take away or put back the reset-reason formatter
 * @on: 0 takes the platform's formatter away, non-zero puts it back
 *
 * Context: takes no lock.
 */
void boardctl_test_platform_formatter(int on)
{
	cpld_core_cp_set_show_reset_reason_str_func(on ? cpld_vantr_show_reset_reason_str : NULL);
}
EXPORT_SYMBOL(boardctl_test_platform_formatter);

/**
 * boardctl_test_vantr_reset_control_set() - set or clear the vantr reset push bit
 * @flag: bit 0 set sets the reset push bit of the reset control register (0x208),
 *	bit 0 clear clears it
 *
 * Context: process context; takes cpld_ioctl_mutex, then cpld_lock.
 */
void boardctl_test_vantr_reset_control_set(int flag)
{
	mutex_lock(&cpld_ioctl_mutex);
	cpld_ioctl_vantr_rp_reset_control_set(flag);
	mutex_unlock(&cpld_ioctl_mutex);
}
EXPORT_SYMBOL(boardctl_test_vantr_reset_control_set);

/**
 * boardctl_test_ecsr_name() - the ECSR command name of a code
 * @code: the ECSR command code
 *
 * Context: takes no lock.
 * Return: the name, or NULL past the table.
 */
const char *boardctl_test_ecsr_name(unsigned int code)
{
	return code < ARRAY_SIZE(cpld_qpe_ecsr_cmd_strs) ? cpld_qpe_ecsr_cmd_strs[code] : NULL;
}
EXPORT_SYMBOL(boardctl_test_ecsr_name);

/*
 * A line of the handlers no board setup here installs (the DHRA line, the
 * modular chassis's card line), requested on a GSI of the test's choosing
 * and entered as the shared entry enters the others.
 */
static irq_handler_t extra_handler;
static int extra_gsi = -1, extra_irq = -1;
static int extra_cookie;

static irqreturn_t extra_entry(int irq, void *cookie)
{
	unsigned long flags;
	irqreturn_t ret;

	spin_lock_irqsave(&cpld_global_irq_lock, flags);
	ret = extra_handler(irq, cookie);
	spin_unlock_irqrestore(&cpld_global_irq_lock, flags);
	return ret;
}

/* "schedule": an interrupt that hands these words to the fastswitch unit. */
static u32 sched_status, sched_dhra;
static int sched_kind;

/**
 * boardctl_test_schedule_words() - what the "schedule" line hands to the fastswitch work
 * @status: the status word
 * @dhra: the DHRA word
 * @kind: the work kind, 0 RP, 1 FP
 *
 * Context: takes no lock.
 */
void boardctl_test_schedule_words(u32 status, u32 dhra, int kind)
{
	sched_status = status;
	sched_dhra = dhra;
	sched_kind = kind;
}
EXPORT_SYMBOL(boardctl_test_schedule_words);

static irqreturn_t schedule_handler(int irq, void *cookie)
{
	cpld_ha_schedule_fastswitch(sched_status, sched_dhra, sched_kind);
	return IRQ_HANDLED;
}

/**
 * boardctl_test_irq_attach() - request a handler no board setup here installs
 * @name: "schedule", "cpld_core_rp_dhra_interrupt_handler" or
 *	"cpld_core_rp_pelvo_modular_card_interrupt_handler"
 * @gsi: the GSI of the shared line
 *
 * The handler runs under cpld_global_irq_lock, as the driver's entry runs its own.
 *
 * Context: process context.
 * Return: the line's irq, -ENOENT for another name, or the error of registering
 * the GSI or of requesting the line.
 */
int boardctl_test_irq_attach(const char *name, int gsi)
{
	int irq, err;

	if (!strcmp(name, "schedule"))
		extra_handler = schedule_handler;
	else if (!strcmp(name, "cpld_core_rp_dhra_interrupt_handler"))
		extra_handler = cpld_core_rp_dhra_interrupt_handler;
	else if (!strcmp(name, "cpld_core_rp_pelvo_modular_card_interrupt_handler"))
		extra_handler = cpld_core_rp_pelvo_modular_card_interrupt_handler;
	else
		return -ENOENT;
	irq = acpi_register_gsi(NULL, gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW);
	if (irq < 0)
		return irq;
	err = request_irq(irq, extra_entry, IRQF_SHARED, "cpld-test", &extra_cookie);
	if (err) {
		acpi_unregister_gsi(gsi);
		return err;
	}
	extra_gsi = gsi;
	extra_irq = irq;
	return irq;
}
EXPORT_SYMBOL(boardctl_test_irq_attach);

/**
 * boardctl_test_irq_detach() - free the line boardctl_test_irq_attach() requested
 *
 * Description: also unregisters its GSI; does nothing when no line is attached.
 *
 * Context: process context; takes no lock of its own.
 */
void boardctl_test_irq_detach(void)
{
	if (extra_irq < 0)
		return;
	free_irq(extra_irq, &extra_cookie);
	acpi_unregister_gsi(extra_gsi);
	extra_irq = -1;
	extra_gsi = -1;
}
EXPORT_SYMBOL(boardctl_test_irq_detach);

/**
 * boardctl_test_line() - hold an interrupt line off or let it through again
 * @irq: the line
 * @enable: 0 holds it off, non-zero lets it through
 *
 * Context: process context; takes no lock of its own.
 */
void boardctl_test_line(unsigned int irq, int enable)
{
	if (enable)
		enable_irq(irq);
	else
		disable_irq(irq);
}
EXPORT_SYMBOL(boardctl_test_line);

/**
 * boardctl_test_enqueue_n() - queue an n-status event
 * @type: the event's type
 * @count: the number of words, at most three
 * @words: the words
 *
 * Context: takes cpld_interrupt_status_lock.
 * Return: 0 (also when the queue is full and the event is dropped), -EINVAL for
 * a count out of range, -ENOMEM.
 */
int boardctl_test_enqueue_n(int type, int count, const u32 *words)
{
	return cpld_core_interrupt_enqueue_n_stat_regs(type, count, words);
}
EXPORT_SYMBOL(boardctl_test_enqueue_n);

/**
 * boardctl_test_dequeue_n() - take the head n-status event off the queue
 * @type: set to the event's type
 * @out: receives the event's words (at most three)
 *
 * Context: process context; takes cpld_ioctl_mutex, and the queue its own lock.
 * Return: the event's word count, or -ENOENT with none queued.
 */
int boardctl_test_dequeue_n(int *type, u32 *out)
{
	struct cpld_interrupt_event_n *e;
	int count, i;

	mutex_lock(&cpld_ioctl_mutex);
	e = cpld_core_interrupt_current_n_stat_regs();
	if (!e) {
		mutex_unlock(&cpld_ioctl_mutex);
		return -ENOENT;
	}
	*type = e->type;
	count = e->count;
	for (i = 0; i < count; i++)
		out[i] = e->status[i];
	cpld_core_interrupt_dequeue_n_stat_regs(e);
	mutex_unlock(&cpld_ioctl_mutex);
	return count;
}
EXPORT_SYMBOL(boardctl_test_dequeue_n);

/**
 * boardctl_test_throttle() - one step of the chassis interrupt throttle
 * @op: 0 adds a pending event, 1 takes one away, 2 runs the throttle, 3 the
 *	unthrottle check, 4 reads the throttle state
 *
 * Context: takes no lock.
 * Return: 0 for ops 0 and 1, else what the throttle, the check or the read
 * returned.
 */
int boardctl_test_throttle(int op)
{
	switch (op) {
	case 0:
		cpld_core_rp_incr_pending_cnt();
		return 0;
	case 1:
		cpld_core_rp_decr_pending_cnt();
		return 0;
	case 2:
		return cpld_core_rp_throttle_chasint();
	case 3:
		return cpld_core_rp_unthrottle_chasint_check();
	default:
		return cpld_core_rp_is_chasint_throttled();
	}
}
EXPORT_SYMBOL(boardctl_test_throttle);

/**
 * boardctl_test_rp_panic() - run the RP form of the panic action as a panic would
 *
 * Description: runs it with interrupts and preemption off.
 *
 * Context: takes no lock.
 * Return: what the panic action returned.
 */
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

/**
 * boardctl_test_panic_unmapped() - run both forms of the panic action, window unmapped
 *
 * Description: what a notification between the notifiers' registration and probe meets.
 *
 * Context: takes no lock.
 * Return: the two actions' results, or'ed.
 */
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

/**
 * boardctl_test_set_bypass() - set bypass_reboot_notification
 * @value: the new value
 *
 * Context: takes no lock.
 */
void boardctl_test_set_bypass(u32 value)
{
	bypass_reboot_notification = value;
}
EXPORT_SYMBOL(boardctl_test_set_bypass);

/**
 * boardctl_test_usb_led_onoff() - light or put out the RP's USB LED
 * @on: lights the LED when its low byte is non-zero, else puts it out
 * @prev_state: the state before
 * @new_state: the state after; nothing changes when it equals @prev_state
 *
 * Context: takes cpld_lock.
 */
void boardctl_test_usb_led_onoff(int on, int prev_state, int new_state)
{
	cpld_core_rp_usb_led_onoff(on, 0x5A5A, prev_state, new_state);
}
EXPORT_SYMBOL(boardctl_test_usb_led_onoff);

/**
 * boardctl_test_set_other_rp_state() - set other_rp_state
 * @state: the new state (1: this RP took the backplane lock by force)
 *
 * Context: takes no lock.
 */
void boardctl_test_set_other_rp_state(int state)
{
	cpld_core_set_other_rp_state(state);
}
EXPORT_SYMBOL(boardctl_test_set_other_rp_state);

/**
 * boardctl_test_get_other_rp_state() - read other_rp_state
 *
 * Context: takes no lock.
 * Return: other_rp_state.
 */
int boardctl_test_get_other_rp_state(void)
{
	return cpld_core_get_other_rp_state();
}
EXPORT_SYMBOL(boardctl_test_get_other_rp_state);

/**
 * boardctl_test_is_xchas() - whether rp_chasmgmt_control names the extended chassis
 *
 * Context: reads the register without a lock.
 * Return: 1 when bits 14-15 of rp_chasmgmt_control equal 2, else 0.
 */
int boardctl_test_is_xchas(void)
{
	return cpld_core_rp_is_xchas();
}
EXPORT_SYMBOL(boardctl_test_is_xchas);

/**
 * boardctl_test_rp_unit_hooks() - run the RP unit's empty hooks
 *
 * Description: runs its init, remove and cleanup hooks.
 *
 * Context: takes no lock.
 * Return: 0 when each did nothing and returned 0.
 */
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

/**
 * boardctl_test_observe_notifiers() - watch the panic and reboot chains, or stop
 * @on: non-zero registers an observer of default priority on each chain, 0
 *	unregisters them
 *
 * Each observer call notes CP_READY as the observer found it; either way what
 * they saw is forgotten.
 *
 * Context: process context; takes no lock of its own.
 */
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

/**
 * boardctl_test_observed_ready() - CP_READY as the last observer call found it
 *
 * Context: takes no lock.
 * Return: CP_READY (0 or 1), or -1 before any call.
 */
int boardctl_test_observed_ready(void)
{
	return observed_ready;
}
EXPORT_SYMBOL(boardctl_test_observed_ready);

/**
 * boardctl_test_ioctl_list() - the ioctl table as cpld_show_ioctl_list() shows it
 * @page: a 4096-byte page that receives the text
 *
 * Context: process context; takes cpld_ioctl_mutex.
 * Return: the text's length.
 */
long boardctl_test_ioctl_list(char *page)
{
	long len;

	mutex_lock(&cpld_ioctl_mutex);
	len = cpld_show_ioctl_list(NULL, NULL, page);
	mutex_unlock(&cpld_ioctl_mutex);
	return len;
}
EXPORT_SYMBOL(boardctl_test_ioctl_list);

/**
 * boardctl_test_validate_qpe() - the packet-processor address check
 * @qpe_id: the packet processor
 * @subdev: its sub-device
 *
 * Context: takes no lock.
 * Return: 0, or -EINVAL for an address this board does not have.
 */
int boardctl_test_validate_qpe(u32 qpe_id, u32 subdev)
{
	return cpld_validate_qpe_dev_subdev("qpe_test", qpe_id, subdev);
}
EXPORT_SYMBOL(boardctl_test_validate_qpe);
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

/**
 * boardctl_test_mtd_read() - the SPI PROM's MTD read, called directly
 * @from: the offset to read from
 * @len: the number of bytes
 * @retlen: set to the number of bytes read
 * @buf: receives them
 *
 * Context: process context; takes the device mutex.
 * Return: what the driver's read returned, or -ENODEV when no device is registered.
 */
int boardctl_test_mtd_read(loff_t from, size_t len, size_t *retlen, u_char *buf)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();

	return mtd ? mtd->_read(mtd, from, len, retlen, buf) : -ENODEV;
}
EXPORT_SYMBOL(boardctl_test_mtd_read);

/**
 * boardctl_test_mtd_write() - the SPI PROM's MTD write, called directly
 * @to: the offset to write at
 * @len: the number of bytes
 * @retlen: set to the number of bytes written
 * @buf: the bytes
 *
 * Context: process context; takes the device mutex.
 * Return: what the driver's write returned, or -ENODEV when no device is registered.
 */
int boardctl_test_mtd_write(loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	struct mtd_info *mtd = morla_spi_prom_mtd();

	return mtd ? mtd->_write(mtd, to, len, retlen, buf) : -ENODEV;
}
EXPORT_SYMBOL(boardctl_test_mtd_write);

/**
 * boardctl_test_mtd_erase() - the SPI PROM's MTD erase of [@addr, @addr + @len), called directly
 * @addr: the first byte to erase
 * @len: the number of bytes
 * @fail_addr: set to the failure address the erase set
 *
 * Context: process context; takes the device mutex.
 * Return: what the driver's erase returned, or -ENODEV when no device is registered.
 */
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

/**
 * boardctl_test_mtd_idle_ops() - the SPI PROM's MTD sync, suspend and resume, in turn
 *
 * Context: process context; each takes the device mutex and lets it go.
 * Return: what suspend returned, or -ENODEV when no device is registered.
 */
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

/**
 * boardctl_test_mtd_write_failures_as_zero() - make the PROM's MTD write answer 0 for -EIO
 *
 * Description: the character device's write loop may see such an answer.
 *
 * Context: takes no lock.
 * Return: 0, or -ENODEV when no device is registered.
 */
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
