// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel: the control device /dev/ferrel, through which the redundancy
 * software installs keys, announces the chassis numbers, hands over
 * entropy, switches sealing and asks for the tunnel MTU; the directory
 * /proc/ferrel; and the order of load and unload.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/capability.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/uaccess.h>

#include "kcompat.h"
#include "ferrel.h"

// Dispatches each ioctl by its whole command word: a table lookup finds a thin adapter, the record
// is copied once into a stack union, and the adapter passes it to the session or tunnel code. One
// mutex covers that whole path. On load, a failure up to the creation of the node undoes the
// earlier steps and fails the load, whereas a failure in the proc setup is only logged and the
// module stays loaded.
#define FERREL_CLASS_NAME "ferrel_cl"
#define FERREL_MINORS 256

// Key installation picks and fills its spare set before taking the key locks, and the entropy
// buffer has no lock of its own, so both depend on this mutex admitting one command at a time.
static DEFINE_MUTEX(ferrel_ioctl_mutex);
static int ferrel_major;
static struct class *ferrel_class;
static struct proc_dir_entry *ferrel_proc_dir;

// Bounds the copy in ferrel_dev_do_ioctl: a new command's record must be a member here, or its
// size could exceed the buffer.
union ferrel_ioctl_rec {
	struct ferrel_kova_mode mode;
	struct ferrel_kova_keys keys;
	struct ferrel_system_info_rec system;
	struct ferrel_kova_entropy entropy;
};

static long ferrel_ioctl_mode(const union ferrel_ioctl_rec *rec)
{
	return ferrel_kova_mode_update(rec->mode.mode, rec->mode.ready);
}

static long ferrel_ioctl_keys(const union ferrel_ioctl_rec *rec)
{
	return ferrel_kova_key_info(&rec->keys);
}

static long ferrel_ioctl_system(const union ferrel_ioctl_rec *rec)
{
	return ferrel_system_info(&rec->system);
}

static long ferrel_ioctl_entropy(const union ferrel_ioctl_rec *rec)
{
	return ferrel_kova_entropy_info(&rec->entropy);
}

// The command carries no record, so rec is uninitialised here and must not be read.
static long ferrel_ioctl_mtu(const union ferrel_ioctl_rec *rec)
{
	return ferrel_ioctl_ifdrv_mtu_info();
}

/* The commands.  Those with a record change the tunnel's security and
 * need CAP_NET_ADMIN; the MTU query needs nothing. */
static const struct ferrel_ioctl_cmd {
	unsigned int cmd;
	long (*handler)(const union ferrel_ioctl_rec *rec);
} ferrel_ioctl_cmds[] = {
	{ FERREL_IOCTL_KOVA_MODE, ferrel_ioctl_mode },
	{ FERREL_IOCTL_KOVA_KEYS, ferrel_ioctl_keys },
	{ FERREL_IOCTL_SYSTEM_INFO, ferrel_ioctl_system },
	{ FERREL_IOCTL_KOVA_ENTROPY, ferrel_ioctl_entropy },
	{ FERREL_IOCTL_MTU_INFO, ferrel_ioctl_mtu },
};

static long ferrel_dev_do_ioctl(unsigned int cmd, unsigned long arg)
{
	const struct ferrel_ioctl_cmd *c = NULL;
	union ferrel_ioctl_rec rec;
	unsigned int size;
	int i;

	if (_IOC_TYPE(cmd) != FERREL_IOC_MAGIC) {
		pr_alert("FERREL: Error: Invalid IOCTL MAGIC, type: type=%d number=%d\n",
			 _IOC_TYPE(cmd), _IOC_NR(cmd));
		return -ENOTTY;
	}
	// The word includes direction and record size, so number 0x66 with a size other than the 32
	// bytes of ferrel_kova_keys matches nothing and takes the return of 0 below.
	for (i = 0; i < ARRAY_SIZE(ferrel_ioctl_cmds); i++)
		if (ferrel_ioctl_cmds[i].cmd == cmd)
			c = &ferrel_ioctl_cmds[i];
	/* Other 'H' commands do nothing; the redundancy software expects 0. */
	if (!c)
		return 0;
	size = _IOC_SIZE(cmd);
	if (size) {
		if (!capable(CAP_NET_ADMIN)) {
			pr_info("FERREL: ioctl invalid permission\n");
			return -EPERM;
		}
		// Only the record is copied here. Keys and entropy are still user addresses inside it, so
		// the handler must run in the calling process to fetch them.
		if (copy_from_user(&rec, (const void __user *)arg, size)) {
			pr_alert("FERREL KOVA IOCTL MODE: copy from user failed\n");
			return -EFAULT;
		}
	}
	return c->handler(&rec);
}

static long ferrel_dev_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	long ret;

	// A mode change can take the rtnl lock inside this mutex, so code holding rtnl must not take
	// the mutex.
	mutex_lock(&ferrel_ioctl_mutex);
	ret = ferrel_dev_do_ioctl(cmd, arg);
	mutex_unlock(&ferrel_ioctl_mutex);
	return ret;
}

static int ferrel_dev_open(struct inode *inode, struct file *file)
{
	return 0;
}

static int ferrel_dev_release(struct inode *inode, struct file *file)
{
	return 0;
}

static ssize_t ferrel_dev_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	pr_info("FERREL: %s READ not Supported - USE IOCTL\n", FERREL_NAME);
	// Zero reads as end of file, not as an error.
	return 0;
}

static ssize_t ferrel_dev_write(struct file *file, const char __user *buf, size_t count,
				loff_t *ppos)
{
	pr_info("FERREL: %s Write not Supported - USE IOCTL\n", FERREL_NAME);
	return 0;
}

// The owner field pins the module while a descriptor is open, so ferrel_exit never overlaps a
// running ioctl.
static const struct file_operations ferrel_fops = {
	.owner = THIS_MODULE,
	.open = ferrel_dev_open,
	.release = ferrel_dev_release,
	.read = ferrel_dev_read,
	.write = ferrel_dev_write,
	.unlocked_ioctl = ferrel_dev_ioctl,
};

/* Session takedown, the tunnel files, then the directory. */
static void ferrel_proc_fs_remove(void)
{
	// Also runs after a failed setup and again at unload. The second pass matters, because the
	// node still accepts keys in between.
	ferrel_kova_subsystem_exit(ferrel_proc_dir);
	ferrel_ifdrv_proc_fs_remove(ferrel_proc_dir);
	if (ferrel_proc_dir) {
		proc_remove(ferrel_proc_dir);
		ferrel_proc_dir = NULL;
	}
}

static void ferrel_proc_fs_create(void)
{
	ferrel_proc_dir = proc_mkdir(FERREL_NAME, NULL);
	if (!ferrel_proc_dir) {
		pr_info("FERREL PROC FS Creation Failed");
		return;
	}
	// This can fail after its proc entry exists, for instance when an algorithm is missing, hence
	// the full removal.
	if (ferrel_kova_subsystem_init(ferrel_proc_dir)) {
		pr_info("FERREL PROC FS KOVA Creation Failed");
		ferrel_proc_fs_remove();
		return;
	}
	if (ferrel_ifdrv_proc_fs_create(ferrel_proc_dir)) {
		pr_info("FERREL PROC FS KOVA Creation Failed");
		ferrel_proc_fs_remove();
	}
}

static int __init ferrel_init(void)
{
	struct device *node;
	int err;

	printk("FERREL - Module Init\n");
	/* Key commands can start the timers from the moment the node exists. */
	ferrel_kova_state_prepare();
	// Major 0 asks the kernel to pick a free number, which is returned; negative means failure.
	ferrel_major = register_chrdev(0, FERREL_NAME, &ferrel_fops);
	if (ferrel_major < 0) {
		pr_alert("FERREL %s: failed to register a device major\n", FERREL_NAME);
		return ferrel_major;
	}
	pr_info("FERREL %s: device major number registration success: %d\n", FERREL_NAME,
		ferrel_major);
	ferrel_class = kcompat_class_create(THIS_MODULE, FERREL_CLASS_NAME);
	if (IS_ERR(ferrel_class)) {
		err = PTR_ERR(ferrel_class);
		unregister_chrdev(ferrel_major, FERREL_NAME);
		pr_alert("FERREL: Failed to register device class\n");
		return err;
	}
	pr_info("FERREL: %s: device class creation success\n", FERREL_CLASS_NAME);
	node = device_create(ferrel_class, NULL, MKDEV(ferrel_major, 0), NULL, FERREL_NAME);
	if (IS_ERR(node)) {
		err = PTR_ERR(node);
		class_destroy(ferrel_class);
		unregister_chrdev(ferrel_major, FERREL_NAME);
		pr_alert("FERREL: Failed to create device: %s\n", FERREL_NAME);
		return err;
	}
	pr_info("FERREL: %s: device creation success\n", FERREL_NAME);
	ferrel_proc_fs_create();
	ferrel_ifdrv_create_iface();
	ferrel_gre_init();
	return 0;
}

static void __exit ferrel_exit(void)
{
	printk("FERREL - Module Exit\n");
	ferrel_gre_exit();
	ferrel_ifdrv_remove_iface();
	ferrel_proc_fs_remove();
	device_destroy(ferrel_class, MKDEV(ferrel_major, 0));
	unregister_chrdev(ferrel_major, FERREL_NAME);
	class_destroy(ferrel_class);
}

module_init(ferrel_init);
module_exit(ferrel_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("FERREL Module");
