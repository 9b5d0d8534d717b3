// SPDX-License-Identifier: GPL-2.0
/*
 * uksample: a small module that uses each kernel facility our drivers rely
 * on: a parameter, a sysctl, panic and reboot notifiers, an ACPI GSI, a
 * platform device and driver with an MMIO window and a shared interrupt, a
 * misc device with ioctls and poll, device attributes, a proc file, a timer
 * and a work item.  Without the win_base and gsi parameters it touches no
 * hardware.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/mutex.h>
#include <linux/wait.h>
#include <linux/poll.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>
#include <linux/platform_device.h>
#include <linux/interrupt.h>
#include <linux/acpi.h>
#include <linux/io.h>
#include <linux/timer.h>
#include <linux/jiffies.h>
#include <linux/workqueue.h>
#include <linux/delay.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/sysctl.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>

#include "kcompat.h"
#include "uksample_ioctl.h"

// Registers a platform device, with a register window and an interrupt if the parameters name
// them, and the driver that binds to it and offers the misc device. Nearly all state sits in the
// one static sample. The interrupt handler, the timer and the work item report through count(),
// which updates the statistics under the spinlock and wakes pollers; ioctls start the timer and
// the work, and the statistics leave through an ioctl and the proc file. Locks, wait queue, timer
// and work must be set up before anything that can use them is registered, and teardown stops the
// users before it frees what they use.
#define DRV_NAME "uksample"

// Writable through sysfs while the module is loaded, so an echo uses whatever value is current at
// that moment.
static int level = 1;
module_param(level, int, 0644);
MODULE_PARM_DESC(level, "added to every echo");
// This and the other two hardware parameters are read-only in sysfs because they only take effect
// while init builds the resources.
static unsigned long win_base;
module_param(win_base, ulong, 0444);
MODULE_PARM_DESC(win_base, "physical address of the register window (0: none)");
static unsigned int win_size = 0x100;
module_param(win_size, uint, 0444);
MODULE_PARM_DESC(win_size, "length of the register window");
static int gsi = -1;
module_param(gsi, int, 0444);
MODULE_PARM_DESC(gsi, "ACPI GSI of the interrupt line (-1: none)");

// The single instance behind all entry points. A NULL regs means there is no window, and irq is -1
// when no interrupt was requested. ioctl_lock is a mutex since the ioctls copy user memory and may
// sleep; counter and the store fields are outside both locks and are accessed with READ_ONCE and
// WRITE_ONCE.
struct uksample {
	void __iomem *regs;
	int irq;
	spinlock_t lock;		/* stats */
	struct mutex ioctl_lock;
	wait_queue_head_t wait;
	struct timer_list timer;
	struct work_struct work;
	struct uksample_stats stats;
	u32 counter;
	u32 store_calls;
	size_t store_len;
};

// Kept for each open file, so readers don't consume each other's events. It starts at zero, which
// makes a new file readable at once if interrupts were counted earlier.
struct uksample_file {
	u32 seen_irqs;
};

static struct uksample sample;
static int debug;
// The Linux interrupt number for the GSI, which may differ from the GSI itself. It stays negative
// until registration succeeds, and the cleanup code tests for that.
static int irq_number = -1;
static struct platform_device *pdev_registered;
static struct ctl_table_header *sysctl_header;
static struct proc_dir_entry *proc_entry;

static struct ctl_table uksample_sysctl[] = {
	{
		.procname = "debug",
		.data = &debug,
		.maxlen = sizeof(int),
		.mode = 0644,
		.proc_handler = proc_dointvec,
	},
	{ }
};

// Adds one to the total, and to the second field only if the caller ran in the context it
// expected, so equal fields mean that every run did.
static void count(u32 *field, u32 *context_field, bool in_context)
{
	unsigned long flags;

	// Callers come from hard interrupt, softirq and process context. With interrupts left on, a
	// handler could hit this lock on the CPU that already holds it and spin forever.
	spin_lock_irqsave(&sample.lock, flags);
	(*field)++;
	if (in_context)
		(*context_field)++;
	spin_unlock_irqrestore(&sample.lock, flags);
	// Timers and work wake the queue too, but poll compares only the interrupt count, so such a
	// wakeup leaves a poller waiting.
	wake_up_interruptible(&sample.wait);
}

static irqreturn_t uksample_irq(int irq, void *dev_id)
{
	u32 causes;

	// A set mask bit hides its cause: status 0x3 with mask 0x1 leaves 0x2.
	causes = readl(sample.regs + UKSAMPLE_REG_STATUS) &
		 ~readl(sample.regs + UKSAMPLE_REG_MASK);
	// The line is shared, so the interrupt may belong to another device; IRQ_NONE tells the kernel
	// that this one did not raise it.
	if (!causes)
		return IRQ_NONE;
	// Writing ones clears just the causes found above, and masked ones stay pending. The line is
	// level sensitive, so an uncleared cause would raise the interrupt again as soon as the
	// handler returns.
	writel(causes, sample.regs + UKSAMPLE_REG_STATUS);
	count(&sample.stats.irqs, &sample.stats.irqs_in_hardirq, in_hardirq());
	return IRQ_HANDLED;
}

static void uksample_timer_fn(struct timer_list *t)
{
	struct uksample *s = from_timer(s, t, timer);

	count(&s->stats.timers, &s->stats.timers_in_softirq, in_serving_softirq());
}

static void uksample_work_fn(struct work_struct *work)
{
	struct uksample *s = container_of(work, struct uksample, work);

	msleep(5);	/* work runs in process context and may sleep */
	count(&s->stats.works, &s->stats.works_in_task, in_task());
}

static int uksample_open(struct inode *inode, struct file *file)
{
	struct uksample_file *f = kzalloc(sizeof(*f), GFP_KERNEL);

	if (!f)
		return -ENOMEM;
	file->private_data = f;
	return 0;
}

static int uksample_release(struct inode *inode, struct file *file)
{
	kfree(file->private_data);
	return 0;
}

static u32 sample_irqs(void)
{
	unsigned long flags;
	u32 n;

	spin_lock_irqsave(&sample.lock, flags);
	n = sample.stats.irqs;
	spin_unlock_irqrestore(&sample.lock, flags);
	return n;
}

static __poll_t uksample_poll(struct file *file, poll_table *wait)
{
	struct uksample_file *f = file->private_data;

	// The wait queue is joined before the count is read, so an interrupt that arrives between the
	// two still wakes the caller.
	poll_wait(file, &sample.wait, wait);
	return sample_irqs() != f->seen_irqs ? EPOLLIN | EPOLLRDNORM : 0;
}

static ssize_t uksample_read(struct file *file, char __user *buf, size_t len, loff_t *ppos)
{
	struct uksample_file *f = file->private_data;
	char text[32];
	int n;

	// Marks the present count as seen, which makes poll quiet until the next interrupt.
	f->seen_irqs = sample_irqs();
	n = scnprintf(text, sizeof(text), "irqs %u\n", f->seen_irqs);
	return simple_read_from_buffer(buf, len, ppos, text, n);
}

static long uksample_copy(struct uksample_copy __user *arg)
{
	struct uksample_copy c;

	if (copy_from_user(&c, arg, sizeof(c)))
		return -EFAULT;
	// This must come before the second copy, as the length is the caller's and data holds 64
	// bytes.
	if (c.len > sizeof(c.data))
		return -EINVAL;
	// The pattern shows how far the copy reached: with len 16, bytes 16 to 63 still read 0xee.
	memset(c.data, 0xee, sizeof(c.data));
	// A faulting source is a result here and not an error: the count of missing bytes goes back in
	// missed and the ioctl still returns 0.
	c.missed = copy_from_user(c.data, u64_to_user_ptr(c.src), c.len);
	return copy_to_user(arg, &c, sizeof(c)) ? -EFAULT : 0;
}

static long uksample_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct uksample_echo echo;
	struct uksample_stats stats;
	unsigned long flags;
	u32 ms;
	long ret = 0;

	// One ioctl runs at a time. The cases leave by break and not by return, so that the unlock at
	// the end is reached.
	mutex_lock(&sample.ioctl_lock);
	switch (cmd) {
	case UKSAMPLE_IOC_ECHO:
		if (copy_from_user(&echo, uarg, sizeof(echo))) {
			ret = -EFAULT;
			break;
		}
		// The sum is unsigned 32-bit and wraps: 0xffffffff with level 1 gives 0.
		echo.out = echo.in + level;
		if (copy_to_user(uarg, &echo, sizeof(echo)))
			ret = -EFAULT;
		break;
	case UKSAMPLE_IOC_ARM_TIMER:
		if (get_user(ms, (u32 __user *)uarg)) {
			ret = -EFAULT;
			break;
		}
		// Arming a pending timer moves its expiry and does not add a second one, so two quick
		// calls may count only one timer run.
		mod_timer(&sample.timer, jiffies + msecs_to_jiffies(ms));
		break;
	case UKSAMPLE_IOC_QUEUE_WORK:
		// Work that is already pending is not queued twice, so the works count can be lower than
		// the number of calls.
		schedule_work(&sample.work);
		break;
	case UKSAMPLE_IOC_STATS:
		// The snapshot is taken under the lock and copied out after it, because copy_to_user may
		// sleep on a page fault.
		spin_lock_irqsave(&sample.lock, flags);
		stats = sample.stats;
		spin_unlock_irqrestore(&sample.lock, flags);
		if (copy_to_user(uarg, &stats, sizeof(stats)))
			ret = -EFAULT;
		break;
	case UKSAMPLE_IOC_COPY:
		ret = uksample_copy(uarg);
		break;
	default:
		ret = -ENOTTY;
		break;
	}
	mutex_unlock(&sample.ioctl_lock);
	return ret;
}

// The owner field keeps the module loaded while a file is open. compat_ptr_ioctl suffices for
// 32-bit callers because the ioctl structures use fixed-width fields with the same layout for
// both.
static const struct file_operations uksample_fops = {
	.owner = THIS_MODULE,
	.open = uksample_open,
	.release = uksample_release,
	.read = uksample_read,
	.poll = uksample_poll,
	.unlocked_ioctl = uksample_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

static struct miscdevice uksample_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = DRV_NAME,
	.fops = &uksample_fops,
};

static ssize_t version_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "1.0\n");
}
static DEVICE_ATTR_RO(version);

static ssize_t counter_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%u\n", READ_ONCE(sample.counter));
}

static ssize_t counter_store(struct device *dev, struct device_attribute *attr,
			     const char *buf, size_t len)
{
	u32 v;
	// Base 0 accepts decimal, octal and 0x input, and the newline that echo adds is allowed. On an
	// error the counter keeps its old value.
	int err = kstrtou32(buf, 0, &v);

	if (err)
		return err;
	WRITE_ONCE(sample.counter, v);
	return len;
}
static DEVICE_ATTR_RW(counter);

/* Records the calls sysfs makes to store and the length of the last one. */
static ssize_t store_log_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "calls %u len %zu\n", READ_ONCE(sample.store_calls),
			  READ_ONCE(sample.store_len));
}

static ssize_t store_log_store(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t len)
{
	WRITE_ONCE(sample.store_calls, sample.store_calls + 1);
	WRITE_ONCE(sample.store_len, len);
	// Taking the whole length leaves the writer no remainder to send in a second call, which would
	// be counted as well.
	return len;
}
static DEVICE_ATTR_RW(store_log);

static ssize_t hwid_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	if (!sample.regs)
		return -ENODEV;
	return sysfs_emit(buf, "0x%08x\n", readl(sample.regs + UKSAMPLE_REG_ID));
}
static DEVICE_ATTR_RO(hwid);

// hwid is left out because it makes sense only with a window; probe adds it by hand in that case.
static struct attribute *uksample_attrs[] = {
	&dev_attr_version.attr,
	&dev_attr_counter.attr,
	&dev_attr_store_log.attr,
	NULL
};
ATTRIBUTE_GROUPS(uksample);

// Both resources are optional. Each step makes something reachable, so the window is mapped before
// the interrupt can fire, and the interrupt is set up before user space can open the device.
static int uksample_probe(struct platform_device *pdev)
{
	struct resource *mem = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	int irq = platform_get_irq_optional(pdev, 0);
	int err;

	if (mem) {
		sample.regs = ioremap(mem->start, resource_size(mem));
		if (!sample.regs)
			return -ENOMEM;
	}
	sample.irq = -1;
	// The handler reads the registers, so an interrupt without a window is not requested.
	if (irq > 0 && sample.regs) {
		// A shared interrupt needs a cookie that is not NULL, and free_irq must be given the same
		// one to find this handler.
		err = request_irq(irq, uksample_irq, IRQF_SHARED, DRV_NAME, &sample);
		if (err) {
			dev_err(&pdev->dev, "irq %d request failed: %d\n", irq, err);
			goto unmap;
		}
		sample.irq = irq;
	}
	err = misc_register(&uksample_misc);
	if (err)
		goto free_irq;
	if (sample.regs) {
		err = device_create_file(&pdev->dev, &dev_attr_hwid);
		if (err)
			goto deregister;
	}
	dev_info(&pdev->dev, "probed, window %s, irq %d\n", sample.regs ? "mapped" : "none",
		 sample.irq);
	return 0;

// The labels undo the steps in reverse and fall through, so a jump enters at the last step that
// succeeded.
deregister:
	misc_deregister(&uksample_misc);
free_irq:
	if (sample.irq > 0)
		free_irq(sample.irq, &sample);
unmap:
	if (sample.regs)
		iounmap(sample.regs);
	sample.regs = NULL;
	return err;
}

// The misc device goes first so that no new file can start the timer or the work. free_irq waits
// for a running handler, which is why the window is unmapped only after it.
static int uksample_remove(struct platform_device *pdev)
{
	if (sample.regs)
		device_remove_file(&pdev->dev, &dev_attr_hwid);
	misc_deregister(&uksample_misc);
	if (sample.irq > 0)
		free_irq(sample.irq, &sample);
	// Both calls wait for a callback that is already running, so neither touches sample
	// afterwards.
	del_timer_sync(&sample.timer);
	cancel_work_sync(&sample.work);
	if (sample.regs)
		iounmap(sample.regs);
	sample.regs = NULL;
	return 0;
}

// Binds to the device by the shared name. suppress_bind_attrs removes the sysfs bind and unbind
// files; with them, remove could run while a file is still open, and that file could arm the timer
// again.
static struct platform_driver uksample_driver = {
	.probe = uksample_probe,
	.remove = uksample_remove,
	.driver = {
		.name = DRV_NAME,
		.dev_groups = uksample_groups,
		.suppress_bind_attrs = true,
	},
};

static int uksample_proc_show(struct seq_file *m, void *v)
{
	struct uksample_stats s;
	unsigned long flags;

	spin_lock_irqsave(&sample.lock, flags);
	s = sample.stats;
	spin_unlock_irqrestore(&sample.lock, flags);
	seq_printf(m, "level %d\ndebug %d\n", level, debug);
	seq_printf(m, "irqs %u\ntimers %u\nworks %u\n", s.irqs, s.timers, s.works);
	seq_printf(m, "panics %u\nreboots %u\n", s.panics, s.reboots);
	return 0;
}

static int uksample_panic(struct notifier_block *nb, unsigned long action, void *data)
{
	sample.stats.panics++;	/* other CPUs are stopped: no lock */
	pr_emerg(DRV_NAME ": panic notifier ran\n");
	return NOTIFY_DONE;
}

static int uksample_reboot(struct notifier_block *nb, unsigned long action, void *data)
{
	unsigned long flags;

	spin_lock_irqsave(&sample.lock, flags);
	sample.stats.reboots++;
	spin_unlock_irqrestore(&sample.lock, flags);
	return NOTIFY_DONE;
}

// Chains run from high to low priority, so -1 places this after callbacks with the default of 0.
static struct notifier_block uksample_panic_nb = {
	.notifier_call = uksample_panic,
	.priority = -1,
};

static struct notifier_block uksample_reboot_nb = {
	.notifier_call = uksample_reboot,
	.priority = -1,
};

static int __init uksample_init(void)
{
	struct resource res[2];
	int nres = 0;
	int err;

	// The reboot notifier takes this lock and may be called as soon as it is registered, so the
	// setup comes first.
	spin_lock_init(&sample.lock);
	mutex_init(&sample.ioctl_lock);
	init_waitqueue_head(&sample.wait);
	timer_setup(&sample.timer, uksample_timer_fn, 0);
	INIT_WORK(&sample.work, uksample_work_fn);

	sysctl_header = register_sysctl(DRV_NAME, uksample_sysctl);
	if (!sysctl_header)
		return -ENOMEM;
	atomic_notifier_chain_register(&panic_notifier_list, &uksample_panic_nb);
	register_reboot_notifier(&uksample_reboot_nb);

	memset(res, 0, sizeof(res));
	if (win_base) {
		res[nres].start = win_base;
		// The end of a resource is inclusive: base 0xfed10000 with size 0x100 ends at 0xfed100ff,
		// and resource_size gives 0x100 again.
		res[nres].end = win_base + win_size - 1;
		res[nres].flags = IORESOURCE_MEM;
		res[nres].name = DRV_NAME;
		nres++;
	}
	if (gsi >= 0) {
		irq_number = acpi_register_gsi(NULL, gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW);
		if (irq_number < 0) {
			err = irq_number;
			pr_err(DRV_NAME ": GSI %d registration failed: %d\n", gsi, err);
			goto notifiers;
		}
		res[nres].start = irq_number;
		res[nres].end = irq_number;
		res[nres].flags = IORESOURCE_IRQ;
		res[nres].name = DRV_NAME;
		nres++;
	}
	// The resources are copied, so the array may live on the stack. Without an id the device is
	// named plainly uksample, which the driver matches.
	pdev_registered = platform_device_register_simple(DRV_NAME, PLATFORM_DEVID_NONE, res, nres);
	if (IS_ERR(pdev_registered)) {
		err = PTR_ERR(pdev_registered);
		goto gsi;
	}
	// The device already exists, so this call runs probe. A failing probe does not make the
	// registration fail, and the module can then load without its misc device.
	err = platform_driver_register(&uksample_driver);
	if (err)
		goto device;
	proc_entry = proc_create_single_data(DRV_NAME, 0444, NULL, uksample_proc_show, NULL);
	if (!proc_entry) {
		err = -ENOMEM;
		goto driver;
	}
	pr_info(DRV_NAME ": loaded, level %d\n", level);
	return 0;

// Unwinds from the step that failed. The gsi label and the gsi parameter can share a name because
// C keeps labels in a namespace of their own.
driver:
	platform_driver_unregister(&uksample_driver);
device:
	platform_device_unregister(pdev_registered);
gsi:
	if (gsi >= 0 && irq_number >= 0)
		acpi_unregister_gsi(gsi);
notifiers:
	unregister_reboot_notifier(&uksample_reboot_nb);
	atomic_notifier_chain_unregister(&panic_notifier_list, &uksample_panic_nb);
	unregister_sysctl_table(sysctl_header);
	return err;
}

static void __exit uksample_exit(void)
{
	proc_remove(proc_entry);
	// Runs remove, which frees the interrupt; this has to happen before the GSI behind it is
	// unregistered below.
	platform_driver_unregister(&uksample_driver);
	platform_device_unregister(pdev_registered);
	if (gsi >= 0 && irq_number >= 0)
		acpi_unregister_gsi(gsi);
	unregister_reboot_notifier(&uksample_reboot_nb);
	atomic_notifier_chain_unregister(&panic_notifier_list, &uksample_panic_nb);
	unregister_sysctl_table(sysctl_header);
	pr_info(DRV_NAME ": unloaded\n");
}

module_init(uksample_init);
module_exit(uksample_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Sample of the kernel facilities the board drivers use");
MODULE_VERSION("1.0");
