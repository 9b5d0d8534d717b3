// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel: the three files in /proc/ferrel that configure the tunnel,
 * tun_local_ip, tun_remote_ip and tun_next_dev.  Each shows the last text
 * written to it (not the parsed value).  The next device is kept as an
 * interface index only: no reference to it is held, so it can go away at
 * any time, and frames then fail their route lookup.
 */
#include <linux/kernel.h>
#include <linux/fs.h>
#include <linux/netdevice.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>

#include "kcompat.h"
#include "ferrel.h"

// Turns short text writes into the addresses and interface index that the tunnel's transmit and
// receive paths read for their packets. One index per file selects its text buffer, its proc entry
// and its row of names and handlers, so the three arrays must keep the same order. A write checks
// the size and the entry, stores the text, parses it and then updates the private area of
// ferrel_dev. A read uses the stored text alone, so it also shows a value that was refused after
// being copied.
enum ferrel_tun_file { FERREL_TUN_LOCAL, FERREL_TUN_REMOTE, FERREL_TUN_NEXT_DEV, FERREL_TUN_FILES };

// The name is used for the /proc entry and in log lines, the label in what a read prints. The ops
// differ only in their write handler.
struct ferrel_tun_file_def {
	const char *name;
	const char *label;
	const struct proc_ops *ops;
};

// A row's address also identifies its file: it is handed to proc as the entry's data and comes
// back in the show function. Rows start zeroed, so a file not yet written shows an empty text.
static char ferrel_tun_text[FERREL_TUN_FILES][FERREL_PROC_BUF_LEN];
// NULL until the entry is created and again once removal starts; the write handlers refuse to work
// while it is NULL.
static struct proc_dir_entry *ferrel_tun_entry[FERREL_TUN_FILES];

// Declared early because the references form a circle: show reads the file table, which points to
// the ops, which point to open, which names show.
static int ferrel_tun_show(struct seq_file *m, void *v);

static int ferrel_tun_open(struct inode *inode, struct file *file)
{
	return single_open(file, ferrel_tun_show, PDE_DATA(inode));
}

static ssize_t ferrel_ifdrv_pf_local_write(struct file *file, const char __user *buf,
					   size_t count, loff_t *ppos);
static ssize_t ferrel_ifdrv_pf_remote_write(struct file *file, const char __user *buf,
					    size_t count, loff_t *ppos);
static ssize_t ferrel_ifdrv_pf_dev_write(struct file *file, const char __user *buf,
					 size_t count, loff_t *ppos);

// The write handler alone tells which file was written, hence one ops table per file.
// single_release has to stay paired with single_open, as it frees what that allocated.
#define FERREL_TUN_OPS(name, write_fn) \
	static const struct proc_ops name = { \
		.proc_open = ferrel_tun_open, \
		.proc_read = seq_read, \
		.proc_write = write_fn, \
		.proc_lseek = seq_lseek, \
		.proc_release = single_release, \
	}
FERREL_TUN_OPS(ferrel_tun_local_ops, ferrel_ifdrv_pf_local_write);
FERREL_TUN_OPS(ferrel_tun_remote_ops, ferrel_ifdrv_pf_remote_write);
FERREL_TUN_OPS(ferrel_tun_dev_ops, ferrel_ifdrv_pf_dev_write);

static const struct ferrel_tun_file_def ferrel_tun_files[FERREL_TUN_FILES] = {
	[FERREL_TUN_LOCAL] = { "tun_local_ip", "Tun Local IP", &ferrel_tun_local_ops },
	[FERREL_TUN_REMOTE] = { "tun_remote_ip", "Tun Remote IP", &ferrel_tun_remote_ops },
	[FERREL_TUN_NEXT_DEV] = { "tun_next_dev", "Tun Next Device", &ferrel_tun_dev_ops },
};

static int ferrel_tun_show(struct seq_file *m, void *v)
{
	const char *text = m->private;
	// Rows are 16 bytes apart: the third starts 32 bytes in, and 32 / 16 = 2 is
	// FERREL_TUN_NEXT_DEV.
	int i = (text - &ferrel_tun_text[0][0]) / FERREL_PROC_BUF_LEN;

	seq_printf(m, "%s: %s \n", ferrel_tun_files[i].label, text);
	return 0;
}

/* The bytes written, into a NUL-terminated copy; the caller has checked
 * that they fit. */
static int ferrel_tun_copy(char *text, const char __user *buf, size_t count)
{
	// The copy goes through a local buffer so that a fault halfway leaves the old text whole.
	char tmp[FERREL_PROC_BUF_LEN];

	if (copy_from_user(tmp, buf, count))
		return -EFAULT;
	tmp[count] = '\0';
	memcpy(text, tmp, count + 1);
	return 0;
}

static bool ferrel_tun_size_ok(size_t count)
{
	// The NUL needs the sixteenth byte: 15 characters pass and 16 are refused. Four three-digit
	// numbers with three dots make exactly 15, which leaves no room for a newline.
	if (count < FERREL_PROC_BUF_LEN)
		return true;
	pr_warn("FERREL IFDRV String Size Exceeded: %lu\n", (unsigned long)FERREL_PROC_BUF_LEN);
	return false;
}

/* tun_local_ip and tun_remote_ip: a dotted address; each number's low
 * 8 bits make one address byte. */
static ssize_t ferrel_ifdrv_pf_addr_write(enum ferrel_tun_file which, const char __user *buf,
					  size_t count)
{
	char *text = ferrel_tun_text[which];
	struct net_device *dev;
	int a, b, c, d;
	__be32 addr;
	// Filling the bytes in written order gives network byte order on any machine, so no conversion
	// follows.
	u8 *bytes = (u8 *)&addr;

	if (!ferrel_tun_size_ok(count))
		return -EFAULT;
	if (!ferrel_tun_entry[which]) {
		pr_err("FERREL IFDRV %s - not available\n", ferrel_tun_files[which].name);
		return -EFAULT;
	}
	if (ferrel_tun_copy(text, buf, count))
		return -EFAULT;
	// All four numbers are required, but text after the fourth, such as a newline, is ignored.
	if (sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) {
		pr_warn("FERREL IFDRV invalid address: %s\n", text);
		return -EFAULT;
	}
	// Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
	bytes[0] = a;
	bytes[1] = b;
	bytes[2] = c;
	bytes[3] = d;
	dev = READ_ONCE(ferrel_dev);
	if (!dev)
		return -EFAULT;
	// A single store, matched by READ_ONCE in the packet paths, so a packet sees the old or the
	// new address and no mixture.
	if (which == FERREL_TUN_LOCAL)
		WRITE_ONCE(((struct ferrel_ifdrv_priv *)netdev_priv(dev))->tun_local_ip, addr);
	else
		WRITE_ONCE(((struct ferrel_ifdrv_priv *)netdev_priv(dev))->tun_remote_ip, addr);
	pr_info("FERREL IFDRV PF Write Completed: %s\n", text);
	return count;
}

static ssize_t ferrel_ifdrv_pf_local_write(struct file *file, const char __user *buf,
					   size_t count, loff_t *ppos)
{
	return ferrel_ifdrv_pf_addr_write(FERREL_TUN_LOCAL, buf, count);
}

static ssize_t ferrel_ifdrv_pf_remote_write(struct file *file, const char __user *buf,
					    size_t count, loff_t *ppos)
{
	return ferrel_ifdrv_pf_addr_write(FERREL_TUN_REMOTE, buf, count);
}

/* tun_next_dev: the exact name of a device in the initial namespace. */
static ssize_t ferrel_ifdrv_pf_dev_write(struct file *file, const char __user *buf,
					 size_t count, loff_t *ppos)
{
	char *text = ferrel_tun_text[FERREL_TUN_NEXT_DEV];
	const char *name = ferrel_tun_files[FERREL_TUN_NEXT_DEV].name;
	struct net_device *dev, *next;
	int ifindex;

	if (!ferrel_tun_size_ok(count))
		return -EFAULT;
	if (!ferrel_tun_entry[FERREL_TUN_NEXT_DEV]) {
		pr_warn("FERREL IFDRV %s - not available\n", name);
		return -EFAULT;
	}
	if (ferrel_tun_copy(text, buf, count)) {
		pr_err("FERREL IFDRV %s - copy from user space failed\n", name);
		return -EFAULT;
	}
	// A trailing newline is part of the name here, so "eth0" followed by one is not found. The
	// lookup takes a reference, and the index must be read before dev_put() gives it back.
	next = dev_get_by_name(&init_net, text);
	if (!next) {
		pr_err("FERREL IFDRV: could not find HA interface\n");
		return -EFAULT;
	}
	ifindex = next->ifindex;
	dev_put(next);
	dev = READ_ONCE(ferrel_dev);
	if (!dev)
		return -EFAULT;
	// Transmit routes out of this index from the next frame on; while it is 0, frames are dropped.
	WRITE_ONCE(((struct ferrel_ifdrv_priv *)netdev_priv(dev))->tun_next_dev, ifindex);
	pr_info("FERREL IFDRV: PF Next Dev Write Completed: %s\n", text);
	return count;
}

int ferrel_ifdrv_proc_fs_create(struct proc_dir_entry *dir)
{
	int i;

	pr_info("FERREL IFDRV PROC FS Create");
	for (i = 0; i < FERREL_TUN_FILES; i++) {
		const struct ferrel_tun_file_def *f = &ferrel_tun_files[i];

		ferrel_tun_entry[i] = proc_create_data(f->name, 0644, dir, f->ops,
						       ferrel_tun_text[i]);
		if (!ferrel_tun_entry[i]) {
			pr_alert("FERREL: Error: Could not initialize /proc/%s/%s\n", FERREL_NAME,
				 f->name);
			// Entries made before the failure stay recorded in the array, where the remove
			// function finds them.
			return -ENOMEM;
		}
	}
	pr_info("FERREL IFDRV Proc Init Completed Successfully");
	return 0;
}

void ferrel_ifdrv_proc_fs_remove(struct proc_dir_entry *dir)
{
	int i;

	pr_info("FERREL IFDRV PROC FS Remove");
	for (i = 0; i < FERREL_TUN_FILES; i++) {
		struct proc_dir_entry *e = ferrel_tun_entry[i];

		if (e) {
			// Cleared before the removal, so a write that starts meanwhile is refused. It also
			// makes a second call do nothing.
			ferrel_tun_entry[i] = NULL;
			proc_remove(e);
		}
	}
}
