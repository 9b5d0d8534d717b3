// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel secure sessions: the sealing mode and its file
 * /proc/ferrel/fips_kova, the MTU reduction that makes room for the
 * sealing trailer, and the setup and takedown of the session state.
 */
#include <linux/kernel.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/netdevice.h>
#include <linux/proc_fs.h>
#include <linux/rtnetlink.h>
#include <linux/seq_file.h>
#include <crypto/hash.h>
#include <crypto/skcipher.h>

#include "kcompat.h"
#include "ferrel.h"

#define FERREL_KOVA_PROC_NAME "fips_kova"
#define FERREL_MTU_FLOOR 60

/* The sealing mode record, fips_kova's private data.  The mode byte is
 * written here and read by the packet paths without a lock. */
static struct ferrel_kova_mode ferrel_kova_mode_rec;
static struct proc_dir_entry *ferrel_kova_proc;

int encryption_tailroom;

int ferrel_kova_fips_mode(void)
{
	return READ_ONCE(ferrel_kova_proc) ? READ_ONCE(ferrel_kova_mode_rec.mode) : 0;
}

int ferrel_reduce_mtu(int reduction)
{
	struct net_device *dev;
	int err = -EINVAL;

	rtnl_lock();
	dev = ferrel_dev;
	if (!dev) {
		rtnl_unlock();
		return 0;
	}
	/* dev_set_mtu tells the stack; it also keeps the device's minimum. */
	if ((int)dev->mtu >= reduction + FERREL_MTU_FLOOR)
		err = dev_set_mtu(dev, dev->mtu - reduction);
	rtnl_unlock();
	if (err) {
		pr_warn("FERREL: MTU reduction failed, new size below 60");
		return 0;
	}
	WRITE_ONCE(encryption_tailroom, reduction);
	pr_info("FERREL: MTU reduced for %d bytes", reduction);
	return 1;
}

int ferrel_kova_mode_update(u8 mode, u8 ready)
{
	pr_info("FERREL KOVA : FIPS_MODE:%d Ready: %d\n", mode, ready);
	if (mode == 1 && READ_ONCE(ferrel_kova_mode_rec.mode) == 0)
		ferrel_reduce_mtu(FERREL_KOVA_TAILROOM);
	if (!ferrel_kova_proc) {
		pr_warn("FERREL KOVA %s - not available\n", FERREL_KOVA_PROC_NAME);
		return -EFAULT;
	}
	WRITE_ONCE(ferrel_kova_mode_rec.mode, mode);
	WRITE_ONCE(ferrel_kova_mode_rec.ready, ready);
	return 0;
}

static int ferrel_kova_proc_show(struct seq_file *m, void *v)
{
	const struct ferrel_kova_mode *rec = m->private;

	seq_printf(m, "fips_mode: %s ready: %s\n", READ_ONCE(rec->mode) ? "TRUE" : "FALSE",
		   READ_ONCE(rec->ready) ? "TRUE" : "FALSE");
	return 0;
}

static int ferrel_kova_proc_open(struct inode *inode, struct file *file)
{
	return single_open(file, ferrel_kova_proc_show, PDE_DATA(inode));
}

static ssize_t ferrel_kova_proc_write(struct file *file, const char __user *buf, size_t count,
				      loff_t *ppos)
{
	pr_info("FERREL KOVA %s: Read Only\n", FERREL_KOVA_PROC_NAME);
	return -EROFS;
}

static const struct proc_ops ferrel_kova_proc_ops = {
	.proc_open = ferrel_kova_proc_open,
	.proc_read = seq_read,
	.proc_write = ferrel_kova_proc_write,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
};

/* Checks that both algorithms exist: allocates and frees each once. */
static int ferrel_kova_check_algorithms(void)
{
	struct crypto_sync_skcipher *aes;
	struct crypto_shash *hmac;

	hmac = crypto_alloc_shash("hmac(sha256)", 0, 0);
	if (IS_ERR(hmac)) {
		pr_err("FERREL: crypto alloc ahash failed: err %ld\n", PTR_ERR(hmac));
		return PTR_ERR(hmac);
	}
	crypto_free_shash(hmac);
	aes = crypto_alloc_sync_skcipher("cbc(aes)", 0, 0);
	if (IS_ERR(aes)) {
		pr_err("FERREL: crypto alloc cipher failed: err %ld\n", PTR_ERR(aes));
		return PTR_ERR(aes);
	}
	crypto_free_sync_skcipher(aes);
	return 0;
}

int ferrel_kova_subsystem_init(struct proc_dir_entry *dir)
{
	struct proc_dir_entry *entry;
	int ret, err;

	pr_info("FERREL KOVA Init Started");
	entry = proc_create_data(FERREL_KOVA_PROC_NAME, 0644, dir, &ferrel_kova_proc_ops,
				 &ferrel_kova_mode_rec);
	if (!entry) {
		pr_alert("FERREL KOVA: Error: Could not initialize /proc/%s/%s\n", FERREL_NAME,
			 FERREL_KOVA_PROC_NAME);
		return -ENOMEM;
	}
	WRITE_ONCE(ferrel_kova_proc, entry);
	ferrel_kova_state_reset();
	ret = ferrel_kova_mode_update(0, 0);
	if (!ret)
		pr_info("FERREL KOVA Init Completed Successfully");
	err = ferrel_kova_check_algorithms();
	if (err)
		return err;
	/* The timers were set up at load (ferrel_kova_state_prepare). */
	return ret;
}

void ferrel_kova_subsystem_exit(struct proc_dir_entry *dir)
{
	struct proc_dir_entry *entry = ferrel_kova_proc;

	pr_info("FERREL KOVA Exit");
	if (entry) {
		/* Sealing is off from here on. */
		WRITE_ONCE(ferrel_kova_proc, NULL);
		proc_remove(entry);
	}
	ferrel_kova_state_release();
	pr_info("FERREL KOVA: Grace timer module uninstalling\n");
}
