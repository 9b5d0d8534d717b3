// SPDX-License-Identifier: GPL-2.0
/*
 * ukcheck: calls the kernel interfaces whose stand-in behaviour the tests
 * check directly (lock tracking, the device model's rules, slab caches and
 * memory pools, the MTD core, the kernel's printf rules, seq_file).  Each
 * ukcheck_* function is one scenario, called by the test through the
 * module's exported symbols.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/mempool.h>
#include <linux/spinlock.h>
#include <linux/interrupt.h>
#include <linux/acpi.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/fcntl.h>
#include <linux/err.h>
#include <linux/sched.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/mtd/mtd.h>
#include <linux/mtd/partitions.h>
#include <linux/string.h>
#include <linux/io.h>
#include <linux/uaccess.h>

#include "ukcheck.h"

/* ---- locks ---- */
static DEFINE_SPINLOCK(lock_a);
static DEFINE_SPINLOCK(lock_b);
static DEFINE_SPINLOCK(irq_shared_lock);
static int irq_cookie;

int ukcheck_lock_inversion(void)
{
	spin_lock(&lock_a);
	spin_lock(&lock_b);
	spin_unlock(&lock_b);
	spin_unlock(&lock_a);
	spin_lock(&lock_b);
	spin_lock(&lock_a);
	spin_unlock(&lock_a);
	spin_unlock(&lock_b);
	return 0;
}
EXPORT_SYMBOL(ukcheck_lock_inversion);

static irqreturn_t check_irq(int irq, void *dev)
{
	spin_lock(&irq_shared_lock);
	spin_unlock(&irq_shared_lock);
	return IRQ_HANDLED;
}

/* Registers gsi and takes its line alone (no IRQF_SHARED); the irq or an
 * error. */
static int claim_line(int gsi, int trigger, int polarity, irq_handler_t handler)
{
	int irq = acpi_register_gsi(NULL, gsi, trigger, polarity);
	int err;

	if (irq < 0)
		return irq;
	err = request_irq(irq, handler, 0, "ukcheck", &irq_cookie);
	if (err) {
		acpi_unregister_gsi(gsi);
		return err;
	}
	return irq;
}

/* The handler and process context share a lock; process context forgets
 * to disable interrupts. */
int ukcheck_irq_unsafe_lock(int gsi)
{
	int irq = claim_line(gsi, ACPI_EDGE_SENSITIVE, ACPI_ACTIVE_HIGH, check_irq);

	if (irq < 0)
		return irq;
	spin_lock(&irq_shared_lock);
	spin_unlock(&irq_shared_lock);
	return irq;
}
EXPORT_SYMBOL(ukcheck_irq_unsafe_lock);

static irqreturn_t hold_irq(int irq, void *dev)
{
	return IRQ_NONE;
}

/* Holds a level-triggered line alone, so that another driver's shared
 * request on it fails with -EBUSY.  Released with ukcheck_irq_release. */
int ukcheck_irq_hold(int gsi)
{
	return claim_line(gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW, hold_irq);
}
EXPORT_SYMBOL(ukcheck_irq_hold);

void ukcheck_irq_release(int gsi, int irq)
{
	free_irq(irq, &irq_cookie);
	acpi_unregister_gsi(gsi);
}
EXPORT_SYMBOL(ukcheck_irq_release);

/* A handler that answers as told: IRQ_HANDLED or IRQ_NONE. */
static int answer_handled;

static irqreturn_t answering_irq(int irq, void *dev)
{
	return READ_ONCE(answer_handled) ? IRQ_HANDLED : IRQ_NONE;
}

int ukcheck_irq_answering(int gsi)
{
	int irq = acpi_register_gsi(NULL, gsi, ACPI_EDGE_SENSITIVE, ACPI_ACTIVE_HIGH);
	int err;

	if (irq < 0)
		return irq;
	err = request_irq(irq, answering_irq, 0, "ukcheck", &irq_cookie);
	if (err) {
		acpi_unregister_gsi(gsi);
		return err;
	}
	return irq;
}
EXPORT_SYMBOL(ukcheck_irq_answering);

void ukcheck_irq_answer(int handled)
{
	WRITE_ONCE(answer_handled, handled);
}
EXPORT_SYMBOL(ukcheck_irq_answer);

/* An interrupt raised while this CPU has interrupts off is taken when they
 * come back on.  The window's register 0 drives the line (set to raise it,
 * the handler clears it). */
static void __iomem *pending_regs;
static int pending_runs;

static irqreturn_t pending_irq(int irq, void *dev)
{
	if (!readl(pending_regs))
		return IRQ_NONE;
	writel(0, pending_regs);
	pending_runs++;
	return IRQ_HANDLED;
}

int ukcheck_irq_while_disabled(unsigned long phys, int gsi)
{
	unsigned long flags;
	int irq, err, runs_inside;

	pending_regs = ioremap(phys, 4);
	if (!pending_regs)
		return -ENOMEM;
	irq = acpi_register_gsi(NULL, gsi, ACPI_LEVEL_SENSITIVE, ACPI_ACTIVE_LOW);
	err = irq < 0 ? irq : request_irq(irq, pending_irq, IRQF_SHARED, "ukcheck", &pending_runs);
	if (err)
		goto unmap;
	spin_lock_irqsave(&lock_a, flags);
	writel(1, pending_regs);
	runs_inside = pending_runs;
	spin_unlock_irqrestore(&lock_a, flags);
	err = runs_inside ? -EBUSY : pending_runs;
	free_irq(irq, &pending_runs);
	acpi_unregister_gsi(gsi);
unmap:
	iounmap(pending_regs);
	return err;
}
EXPORT_SYMBOL(ukcheck_irq_while_disabled);

/* A user copy above INT_MAX is a bug: it warns and copies nothing. */
long ukcheck_copy_huge(const void __user *src, unsigned long n)
{
	char *buf = kmalloc(8, GFP_KERNEL);
	long left;

	if (!buf)
		return -ENOMEM;
	left = copy_from_user(buf, src, n);
	kfree(buf);
	return left;
}
EXPORT_SYMBOL(ukcheck_copy_huge);

/* ---- the device model ---- */
static struct platform_device static_pdev = {
	.name = "ukcheck-static",
	.id = PLATFORM_DEVID_NONE,
};

/* A static device without a release function: the kernel warns when the
 * last reference goes. */
int ukcheck_static_device(void)
{
	int err = platform_device_register(&static_pdev);

	if (err)
		return err;
	platform_device_unregister(&static_pdev);
	return 0;
}
EXPORT_SYMBOL(ukcheck_static_device);

static int opened_minor = -1;

static int check_open(struct inode *inode, struct file *file)
{
	opened_minor = iminor(inode);
	return file->private_data ? 0 : -EINVAL;
}

static const struct file_operations check_fops = {
	.owner = THIS_MODULE,
	.open = check_open,
};

static struct miscdevice check_misc = {
	.minor = 13,
	.name = "ukcheck13",
	.fops = &check_fops,
};

static struct miscdevice check_misc_clash = {
	.minor = 13,
	.name = "ukcheck13b",
	.fops = &check_fops,
};

int ukcheck_misc_register(void)
{
	int err = misc_register(&check_misc);

	if (err)
		return err;
	/* A second device on the same fixed minor is refused. */
	return misc_register(&check_misc_clash);
}
EXPORT_SYMBOL(ukcheck_misc_register);

int ukcheck_misc_opened_minor(void)
{
	return opened_minor;
}
EXPORT_SYMBOL(ukcheck_misc_opened_minor);

void ukcheck_misc_deregister(void)
{
	misc_deregister(&check_misc);
}
EXPORT_SYMBOL(ukcheck_misc_deregister);

/* ---- files opened by path, and flock-type locks on them ---- */
static struct file *lock_file;

int ukcheck_file_open(const char *path, int create, int nofollow)
{
	struct file *f = filp_open(path, O_RDONLY | (create ? O_CREAT : 0) |
				   (nofollow ? O_NOFOLLOW : 0), 0600);

	if (IS_ERR(f))
		return PTR_ERR(f);
	lock_file = f;
	return 0;
}
EXPORT_SYMBOL(ukcheck_file_open);

unsigned int ukcheck_file_mode(void)
{
	return file_inode(lock_file)->i_mode;
}
EXPORT_SYMBOL(ukcheck_file_mode);

/* A whole-file lock as flock(2) takes it: type F_RDLCK, F_WRLCK or F_UNLCK. */
int ukcheck_file_lock(int type, int wait)
{
	struct file_lock fl;

	locks_init_lock(&fl);
	fl.fl_flags = FL_FLOCK | (wait ? FL_SLEEP : 0);
	fl.fl_type = type;
	fl.fl_file = lock_file;
	fl.fl_owner = lock_file;
	fl.fl_pid = current->tgid;
	fl.fl_start = 0;
	fl.fl_end = OFFSET_MAX;
	return locks_lock_file_wait(lock_file, &fl);
}
EXPORT_SYMBOL(ukcheck_file_lock);

void ukcheck_file_close(void)
{
	filp_close(lock_file, NULL);
	lock_file = NULL;
}
EXPORT_SYMBOL(ukcheck_file_close);

/* ---- slab caches and memory pools ---- */
static struct kmem_cache *cache;
static mempool_t *pool;

int ukcheck_pool_create(int min_nr)
{
	cache = kmem_cache_create("ukcheck", 32, 0, SLAB_HWCACHE_ALIGN, NULL);
	if (!cache)
		return -ENOMEM;
	pool = mempool_create_slab_pool(min_nr, cache);
	if (!pool) {
		kmem_cache_destroy(cache);
		return -ENOMEM;
	}
	return 0;
}
EXPORT_SYMBOL(ukcheck_pool_create);

void *ukcheck_pool_alloc(void)
{
	return mempool_alloc(pool, GFP_ATOMIC);
}
EXPORT_SYMBOL(ukcheck_pool_alloc);

void ukcheck_pool_free(void *element)
{
	mempool_free(element, pool);
}
EXPORT_SYMBOL(ukcheck_pool_free);

int ukcheck_pool_reserve(void)
{
	return pool->curr_nr;
}
EXPORT_SYMBOL(ukcheck_pool_reserve);

void ukcheck_pool_destroy(void)
{
	mempool_destroy(pool);
	kmem_cache_destroy(cache);
}
EXPORT_SYMBOL(ukcheck_pool_destroy);

/* ---- an MTD device on RAM with NOR semantics ---- */
#define CHECK_MTD_SIZE 0x10000
#define CHECK_MTD_ERASE 0x1000
static u8 flash[CHECK_MTD_SIZE];
static int write_stalls;

static int check_mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
			  u_char *buf)
{
	memcpy(buf, flash + from, len);
	*retlen = len;
	return 0;
}

static int check_mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
			   const u_char *buf)
{
	size_t i;

	if (write_stalls) {
		*retlen = 0;	/* nothing written, and no error: a broken driver */
		return 0;
	}
	for (i = 0; i < len; i++)
		flash[to + i] &= buf[i];
	*retlen = len;
	return 0;
}

static int check_mtd_erase(struct mtd_info *mtd, struct erase_info *instr)
{
	if (instr->addr % CHECK_MTD_ERASE || instr->len % CHECK_MTD_ERASE)
		return -EINVAL;
	memset(flash + instr->addr, 0xff, instr->len);
	return 0;
}

static struct mtd_info check_mtd = {
	.name = "ukcheck_flash",
	.type = MTD_NORFLASH,
	.flags = MTD_CAP_NORFLASH,
	.size = CHECK_MTD_SIZE,
	.erasesize = CHECK_MTD_ERASE,
	.writesize = 1,
	._read = check_mtd_read,
	._write = check_mtd_write,
	._erase = check_mtd_erase,
};

static const struct mtd_partition check_parts[] = {
	{ .name = "header", .offset = 0, .size = 0x1000, .mask_flags = MTD_WRITEABLE },
	{ .name = "image", .offset = MTDPART_OFS_APPEND, .size = MTDPART_SIZ_FULL },
};

int ukcheck_mtd_register(int stall_writes)
{
	write_stalls = stall_writes;
	memset(flash, 0xff, sizeof(flash));
	return mtd_device_parse_register(&check_mtd, NULL, NULL, check_parts,
					 ARRAY_SIZE(check_parts));
}
EXPORT_SYMBOL(ukcheck_mtd_register);

int ukcheck_mtd_peek(unsigned int offset)
{
	return offset < CHECK_MTD_SIZE ? flash[offset] : -1;
}
EXPORT_SYMBOL(ukcheck_mtd_peek);

void ukcheck_mtd_unregister(void)
{
	mtd_device_unregister(&check_mtd);
}
EXPORT_SYMBOL(ukcheck_mtd_unregister);

/* ---- the kernel's printf rules ---- */
int ukcheck_format(char *out, size_t size, int which)
{
	static const u8 mac[6] = { 0x02, 0x00, 0x5e, 0x10, 0x00, 0xab };
	const char *volatile null_str = NULL;	/* not known to the compiler */

	switch (which) {
	case 0:
		return snprintf(out, size, "[%s]", null_str);
	case 1:
		return snprintf(out, size, "%p", (void *)0x1234abcdUL);
	case 2:
		return snprintf(out, size, "%px", (void *)0x1234abcdUL);
	case 3:
		return snprintf(out, size, "%pM", mac);
	case 4:
		return snprintf(out, size, "%*ph", 3, mac);
	case 5:
		return scnprintf(out, size, "%s", "0123456789");
	case 6:
		return snprintf(out, size, "%s", "0123456789");
	default:
		return -EINVAL;
	}
}
EXPORT_SYMBOL(ukcheck_format);

/* ---- seq_file output longer than a page ---- */
static int big_show(struct seq_file *m, void *v)
{
	int i;

	for (i = 0; i < 1000; i++)
		seq_printf(m, "line %04d\n", i);
	return 0;
}

static struct proc_dir_entry *big_entry;

int ukcheck_proc_big(void)
{
	big_entry = proc_create_single_data("ukcheck_big", 0444, NULL, big_show, NULL);
	return big_entry ? 0 : -ENOMEM;
}
EXPORT_SYMBOL(ukcheck_proc_big);

void ukcheck_proc_remove(void)
{
	proc_remove(big_entry);
}
EXPORT_SYMBOL(ukcheck_proc_remove);

static int __init ukcheck_init(void)
{
	return 0;
}

static void __exit ukcheck_exit(void)
{
}

module_init(ukcheck_init);
module_exit(ukcheck_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Scenarios for the kernel stand-in's checks");
