// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: module load and unload, the platform device and driver, probe
 * and remove, the shared interrupt entry and the packet-ready control that
 * other board drivers call.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/io.h>
#include <linux/acpi.h>
#include <linux/miscdevice.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>
#include <linux/sysctl.h>
#include <linux/err.h>

#include "boardctl.h"
#include "cpld_irq.h"

// Brings the driver up in stages: sysctl, notifiers, two GSIs, the platform device, the ioctl
// table, then the driver, whose probe maps the register window, hooks the interrupts and publishes
// the misc device. The IRQ numbers obtained for the GSIs are stored in cpld_resource, from which
// the interrupt code reads them back. Static flags and sentinel values record what was obtained,
// so teardown can run after a partial setup. The interrupts must be freed before the GSIs are
// unregistered, and the window must be unmapped after the interrupts are gone.
PELVO_LOG_LEVEL_PARAM();

DEFINE_MUTEX(cpld_ioctl_mutex);
// Held across the whole dispatch in cpld_interrupt_handler, so the card and local handlers cannot
// run at the same time, even on different CPUs.
DEFINE_SPINLOCK(cpld_global_irq_lock);
// Has no static initialiser: it is unusable until cpld_core_probe has set it up.
wait_queue_head_t cpld_user_sleep_q;

/**
 * DOC: cpld_external_region_0
 *
 * A region pointer kept for the other board drivers; nothing in this driver
 * sets or reads it, and no lock guards it.
 */
void *cpld_external_region_0;
EXPORT_SYMBOL(cpld_external_region_0);

/**
 * cpld_pkt_rdy_ctrl() - set the packet-ready control
 * @enable: non-zero clears bit 0 of fp_stat_cntrl2, 0 sets it (the bit is inverted)
 *
 * A read-modify-write of fp_stat_cntrl2.
 *
 * Context: any context; takes cpld_lock with interrupts off.
 */
void cpld_pkt_rdy_ctrl(int enable)
{
	unsigned long flags;
	u32 v;

	// The read, the change and the write share one lock hold; otherwise an update by another
	// holder of cpld_lock could be lost between them.
	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(CPLD_FP_STAT_CNTRL2));
	pelvo_trace("pkt rdy %d  enable %d\n", v, enable);
	if (enable)
		v &= ~1U;
	else
		v |= 1U;
	cpld_write(CPLD_REG(CPLD_FP_STAT_CNTRL2), v);
	spin_unlock_irqrestore(&cpld_lock, flags);
}
EXPORT_SYMBOL(cpld_pkt_rdy_ctrl);

/* ---- /proc/sys/cpld/debug ---- */

static int cpld_debug;

// Lets proc_dointvec parse into cpld_debug, then publishes the value as the driver's log level,
// but only after a successful write. Reading the file shows cpld_debug, which starts at 0 whatever
// the log level is.
static int cpld_log_level(struct ctl_table *table, int write, void *buffer, size_t *lenp,
			  loff_t *ppos)
{
	int ret = proc_dointvec(table, write, buffer, lenp, ppos);

	if (!ret && write)
		WRITE_ONCE(pelvo_drv_log_level, cpld_debug);
	return ret;
}

// The empty last entry ends the table for register_sysctl.
static struct ctl_table cpld_sysctl_table[] = {
	{
		.procname = "debug",
		.data = &cpld_debug,
		.maxlen = sizeof(int),
		.mode = 0644,
		.proc_handler = cpld_log_level,
	},
	{ }
};

static struct ctl_table_header *cpld_sysctl_header;

/* ---- notifiers ---- */

static struct notifier_block cpld_panic_nb = {
	.notifier_call = cpld_core_panic_reboot,
	.priority = -1,
};

// Notifier chains run from the highest priority down, so -1 places the callback after those with
// the default 0.
static struct notifier_block cpld_reboot_nb = {
	.notifier_call = cpld_core_panic_reboot,
	.priority = -1,
};

// Set only when registration succeeded. A failed registration does not stop the load, so
// unregistering has to know which blocks really joined a chain.
static bool cpld_panic_registered;
static bool cpld_reboot_registered;

/* ---- the platform device ---- */

struct resource cpld_resource[CPLD_NUM_RESOURCES] = {
	[0] = { .name = CPLD_NAME, .start = CPLD_PHYS_BASE,
		.end = CPLD_PHYS_BASE + CPLD_WINDOW_SIZE - 1, .flags = IORESOURCE_MEM },
	[1] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[2] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[3] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[4] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[5] = { .name = CPLD_NAME, .start = CPLD_AUX_BASE,
		.end = CPLD_AUX_BASE + CPLD_AUX_SIZE - 1, .flags = IORESOURCE_MEM },
	[6] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[7] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
	[8] = { .name = CPLD_NAME, .flags = IORESOURCE_IRQ },
};

static struct platform_device *cpld_platform_dev;
// -1 means the GSI is not registered, and cpld_unregister_gsis tests for it.
static int cpld_card_gsi_irq = -1;
static int cpld_local_gsi_irq = -1;

/* What probe obtained, for remove and for the load's check of probe. */
static int cpld_probe_result = -ENODEV;
static bool cpld_irq_local_ok;
static bool cpld_irq_card_ok;
static bool cpld_interrupt_init_ok;

// The number is valid only between cpld_register_gsi, which stores it, and cpld_unregister_gsis,
// which zeroes it. request_irq and free_irq must see the same value, so the driver has to be gone
// before the GSIs are.
static unsigned int cpld_irq_of(int index)
{
	return (unsigned int)cpld_resource[index].start;
}

static irqreturn_t cpld_interrupt_handler(int irq, void *cookie)
{
	// The lines are requested as shared, so IRQ_NONE tells the kernel that this device did not
	// raise the interrupt.
	irqreturn_t ret = IRQ_NONE;
	unsigned long flags;

	if (!cookie)
		return IRQ_NONE;
	spin_lock_irqsave(&cpld_global_irq_lock, flags);
	if (irq == cpld_irq_of(CPLD_RES_IRQ_CARD))
		ret = cpld_core_rp_card_interrupt_handler(irq, cookie);
	if (irq == cpld_irq_of(CPLD_RES_IRQ_LOCAL))
		ret = cpld_core_rp_local_interrupt_handler(irq, cookie);
	spin_unlock_irqrestore(&cpld_global_irq_lock, flags);
	return ret;
}

static void cpld_free_interrupts(struct platform_device *pdev)
{
	// free_irq waits for running handlers to finish. Both lines therefore go before the event
	// queue: otherwise a handler could allocate from a pool already destroyed. Clearing the flags
	// makes a second call do nothing.
	if (cpld_irq_card_ok)
		free_irq(cpld_irq_of(CPLD_RES_IRQ_CARD), pdev);
	if (cpld_irq_local_ok)
		free_irq(cpld_irq_of(CPLD_RES_IRQ_LOCAL), pdev);
	cpld_irq_card_ok = false;
	cpld_irq_local_ok = false;
	if (cpld_interrupt_init_ok)
		cpld_core_interrupt_cleanup();
	cpld_interrupt_init_ok = false;
}

// Returns nothing: a failure is logged and probe carries on without interrupts.
static void cpld_setup_interrupts(struct platform_device *pdev)
{
	if (cpld_core_interrupt_init(CPLD_EVENT_POOL_SIZE)) {
		pelvo_err_as("cpld_probe", "Failed to initialize interrupt caching\n");
		goto fail;
	}
	// Stays true if a request below fails, so the pool lives on until cpld_free_interrupts
	// releases it.
	cpld_interrupt_init_ok = true;
	if (request_irq(cpld_irq_of(CPLD_RES_IRQ_LOCAL), cpld_interrupt_handler, IRQF_SHARED,
			CPLD_NAME, pdev)) {
		pelvo_err_as("cpld_probe", "IRQ_LOCAL request failed\n");
		goto fail;
	}
	cpld_irq_local_ok = true;
	if (request_irq(cpld_irq_of(CPLD_RES_IRQ_CARD), cpld_interrupt_handler, IRQF_SHARED,
			CPLD_NAME, pdev)) {
		pelvo_err_as("cpld_probe", "IRQ_CARD request failed\n");
		// Gives the local line back, so the driver ends up with both interrupts or neither.
		free_irq(cpld_irq_of(CPLD_RES_IRQ_LOCAL), pdev);
		cpld_irq_local_ok = false;
		goto fail;
	}
	cpld_irq_card_ok = true;
	return;
fail:
	pelvo_err_as("cpld_probe", "irq initialization failure\n");
}

static int cpld_core_probe(void)
{
	// Runs before the interrupts are requested and the device node appears, so neither can meet an
	// uninitialised wait queue or an unmapped window.
	init_waitqueue_head(&cpld_user_sleep_q);
	cpld_iomem = ioremap(CPLD_PHYS_BASE, CPLD_WINDOW_SIZE);
	pelvo_trace("\t\t****\nCPLD_CORE_PROBE: ADDR OF CPLD_IOMEM IS [%p]\n\t*****\n",
		    cpld_iomem);
	if (!cpld_iomem) {
		pelvo_err("cpld ioremap failed: addr=%d size=%d\n", (int)CPLD_PHYS_BASE,
			  CPLD_WINDOW_SIZE);
		return -ENOMEM;
	}
	return 0;
}

static void cpld_unmap(void)
{
	if (cpld_iomem)
		iounmap(cpld_iomem);
	cpld_iomem = NULL;
}

static int cpld_probe(struct platform_device *pdev)
{
	int err;

	err = cpld_core_probe();
	if (err)
		goto out;
	cpld_fastswitch_init();
	cpld_core_read_board_identity();
	cpld_setup_interrupts(pdev);

	cpld_miscdev.parent = &pdev->dev;
	// User space can open the node from here on, hence the mapping and the interrupt setup come
	// first.
	err = misc_register(&cpld_miscdev);
	if (err) {
		pelvo_err("misc device register failed\n");
		goto release;
	}
	pelvo_trace("/dev/%s registered\n", CPLD_NAME);

	cpld_core_create_attributes(&pdev->dev);

	err = init_morla_spi_prom_module(&pdev->dev);
	if (err) {
		pelvo_err("Morla SPI mtd init failed\n");
		cpld_core_remove_attributes(&pdev->dev);
		misc_deregister(&cpld_miscdev);
		goto release;
	}
	// cpld_init reads this once driver registration returns; it is how the outcome of probe
	// reaches the load.
	cpld_probe_result = 0;
	return 0;

release:
	// Works from the flags, so it is correct whether or not cpld_setup_interrupts succeeded.
	cpld_free_interrupts(pdev);
	cpld_fastswitch_cleanup();
	cpld_unmap();
out:
	cpld_probe_result = err;
	return err;
}

static int cpld_remove(struct platform_device *pdev)
{
	// The entry points for user space go first, then the interrupts, and the mapping last, so that
	// nothing still running finds the window gone.
	cpld_core_remove_attributes(&pdev->dev);
	misc_deregister(&cpld_miscdev);
	cpld_free_interrupts(pdev);
	cpld_fastswitch_cleanup();
	cleanup_morla_spi_prom_module();
	cpld_unmap();
	cpld_probe_result = -ENODEV;
	return 0;
}

static struct platform_driver cpld_drv = {
	.probe = cpld_probe,
	.remove = cpld_remove,
	.driver = {
		.name = CPLD_NAME,
		/* No sysfs unbind while /dev/cpld may be open. */
		.suppress_bind_attrs = true,
	},
};

/* ---- load and unload ---- */

static int cpld_register_gsi(u32 gsi, int res_index, const char *fail_text, const char *name,
			     int *irq_out)
{
	// Returns the Linux IRQ number, which need not equal the GSI, or a negative errno.
	int irq = acpi_register_gsi(NULL, gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW);

	if (irq < 0) {
		pelvo_err_as("cpld_init", "%s\n", fail_text);
		return irq;
	}
	*irq_out = irq;
	// Start and end are equal because the range holds one IRQ. This must happen before the
	// platform device is registered, since registration copies the resource array.
	cpld_resource[res_index].start = irq;
	cpld_resource[res_index].end = irq;
	pelvo_trace_as("cpld_init", "IRQ%d -> %s\n", irq, name);
	return 0;
}

static void cpld_unregister_gsis(void)
{
	// The irq variable only shows that registration succeeded; the call itself takes the GSI
	// number.
	if (cpld_local_gsi_irq >= 0)
		acpi_unregister_gsi(CPLD_GSI_MORLA_LOCAL);
	if (cpld_card_gsi_irq >= 0)
		acpi_unregister_gsi(CPLD_GSI_MORLA_CARD);
	cpld_local_gsi_irq = -1;
	cpld_card_gsi_irq = -1;
	cpld_resource[CPLD_RES_IRQ_LOCAL].start = 0;
	cpld_resource[CPLD_RES_IRQ_LOCAL].end = 0;
	cpld_resource[CPLD_RES_IRQ_CARD].start = 0;
	cpld_resource[CPLD_RES_IRQ_CARD].end = 0;
}

static void cpld_unregister_notifiers(void)
{
	// The panic list is an atomic chain, with its own unregister call. The flag is cleared even if
	// unregistering fails, so it is not tried again.
	if (cpld_panic_registered &&
	    atomic_notifier_chain_unregister(&panic_notifier_list, &cpld_panic_nb))
		pelvo_err_as("cpld_exit", "Failed to unregister panic callback\n");
	cpld_panic_registered = false;
	if (cpld_reboot_registered && unregister_reboot_notifier(&cpld_reboot_nb))
		pelvo_err_as("cpld_exit", "Failed to unregister reboot callback\n");
	cpld_reboot_registered = false;
}

static void cpld_register_notifiers(void)
{
	pelvo_trace_as("cpld_init", "Registering panic callback\n");
	if (atomic_notifier_chain_register(&panic_notifier_list, &cpld_panic_nb))
		pelvo_err_as("cpld_init", "Failed to register panic callback\n");
	else
		cpld_panic_registered = true;
	pelvo_trace_as("cpld_init", "Registering reboot callback\n");
	if (register_reboot_notifier(&cpld_reboot_nb))
		pelvo_err_as("cpld_init", "Failed to register reboot callback\n");
	else
		cpld_reboot_registered = true;
}

static int __init cpld_init(void)
{
	int err;

	pelvo_trace("module init\n");
	cpld_sysctl_header = register_sysctl(CPLD_NAME, cpld_sysctl_table);
	if (!cpld_sysctl_header)
		return -ENOMEM;
	// Checked before notifiers, GSIs or devices exist, so only the sysctl table needs undoing.
	if (brxp_gbdtype != CPLD_CLASS_RP) {
		pelvo_err("unknown board type\n");
		err = -ENODEV;
		goto sysctl;
	}
	cpld_register_notifiers();

	err = cpld_register_gsi(CPLD_GSI_MORLA_CARD, CPLD_RES_IRQ_CARD,
				"Failed to register Card GSI", "CPLD_GSI_MORLA_CARD",
				&cpld_card_gsi_irq);
	// The gsis path also serves when the first registration fails: both variables are still -1 and
	// no GSI is released.
	if (err)
		goto gsis;
	err = cpld_register_gsi(CPLD_GSI_MORLA_LOCAL, CPLD_RES_IRQ_LOCAL,
				"Failed to register Local GSI", "CPLD_GSI_MORLA_LOCAL",
				&cpld_local_gsi_irq);
	if (err)
		goto gsis;

	cpld_platform_dev = platform_device_register_simple(CPLD_NAME, PLATFORM_DEVID_NONE,
							    cpld_resource, CPLD_NUM_RESOURCES);
	if (IS_ERR(cpld_platform_dev)) {
		pelvo_err("device register failed\n");
		err = PTR_ERR(cpld_platform_dev);
		cpld_platform_dev = NULL;
		goto gsis;
	}

	/* The table is complete before /dev/cpld can exist. */
	cpld_core_fill_ioctl_table();

	// Starting from an error means that a probe which never ran counts as failed too.
	cpld_probe_result = -ENODEV;
	err = platform_driver_register(&cpld_drv);
	if (err) {
		pelvo_err("driver register failed\n");
		goto device;
	}
	/* A failed probe does not fail the registration: check it here. */
	if (cpld_probe_result) {
		err = cpld_probe_result;
		pelvo_err("probe failed: %d\n", err);
		platform_driver_unregister(&cpld_drv);
		goto device;
	}
	return 0;

// The labels fall through, each undoing an earlier stage. A failed device registration enters at
// gsis, because neither the device nor the ioctl table exists yet.
device:
	cpld_core_init_ioctl_hash();
	platform_device_unregister(cpld_platform_dev);
	cpld_platform_dev = NULL;
gsis:
	cpld_unregister_gsis();
	cpld_unregister_notifiers();
sysctl:
	unregister_sysctl_table(cpld_sysctl_header);
	cpld_sysctl_header = NULL;
	return err;
}

static void __exit cpld_exit(void)
{
	cpld_core_cleanup_module();
	// Taken off the chains before the driver goes, so the panic and reboot callback cannot run
	// after the window is unmapped.
	cpld_unregister_notifiers();
	unregister_sysctl_table(cpld_sysctl_header);
	cpld_sysctl_header = NULL;
	// Runs cpld_remove, which frees the interrupts by the numbers in cpld_resource;
	// cpld_unregister_gsis must therefore come later.
	platform_driver_unregister(&cpld_drv);
	platform_device_unregister(cpld_platform_dev);
	cpld_platform_dev = NULL;
	cpld_unregister_gsis();
	cpld_core_init_ioctl_hash();
	pelvo_trace("module cleanup\n");
}

module_init(cpld_init);
module_exit(cpld_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("PELVO Reset CPLD driver");
MODULE_VERSION("1.0");
