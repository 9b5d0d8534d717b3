/* Private declarations of the kernel-API layer. */
#ifndef UK_KAPI_INTERNAL_H
#define UK_KAPI_INTERNAL_H

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/device.h>
#include "../uk_abi.h"

/* Gives the kernel-API sources their shared helpers: memory for their own records, file nodes and
   the unload scan. UK_CALLER is the return address of the function it is expanded in, so a public
   entry point must read it itself and pass it down to its helpers. */
#define UK_CALLER __builtin_return_address(0)

/* Bookkeeping memory of the layer itself (not attributed to modules). */
static inline void *ukk_zalloc(size_t size) { return uk_internal_alloc(size); }
/* Pairs with ukk_zalloc; memory from kmalloc goes back through kfree instead. */
static inline void ukk_free(void *p) { uk_internal_free(p); }
char *ukk_strdup(const char *s);
char *ukk_vasprintf(const char *fmt, va_list ap);
char *ukk_asprintf(const char *fmt, ...) __printf(1, 2);

/* A file kind: how a node of the virtual filesystem is opened. */
struct file *ukk_file_alloc(const struct file_operations *fops, int flags, dev_t devt);
void ukk_file_free(struct file *file);
int ukk_file_do_open(struct file *file, struct inode *inode);

extern const struct file_operations ukk_sysfs_fops;
extern const struct file_operations ukk_param_fops;
extern const struct file_operations ukk_sysctl_fops;
extern const struct file_operations ukk_proc_fops;

/* Leftover scan at module unload. */
struct ukk_scan {
	/* The two callbacks have separate contexts: in_module is called with ctx, emit with ctx_emit.
	   Swapping them compiles without complaint, as both are void pointers. */
	int (*in_module)(const void *addr, void *ctx);
	void *ctx;
	void (*emit)(const char *text, void *ctx);
	void *ctx_emit;
};
/* A null address counts as not owned, so records without an owner are skipped and in_module is not
   called with null. */
static inline int ukk_owned(struct ukk_scan *s, const void *addr)
{
	return addr && s->in_module(addr, s->ctx);
}
void ukk_scan_emit(struct ukk_scan *s, const char *fmt, ...) __printf(2, 3);
void ukk_chrdev_leftovers(struct ukk_scan *s);
void ukk_device_leftovers(struct ukk_scan *s);
void ukk_proc_leftovers(struct ukk_scan *s);
void ukk_sysctl_leftovers(struct ukk_scan *s);
void ukk_notifier_leftovers(struct ukk_scan *s);
void ukk_mtd_leftovers(struct ukk_scan *s);
void ukk_memory_leftovers(struct ukk_scan *s);
void ukk_net_leftovers(struct ukk_scan *s);

/* sysfs attribute nodes. */
int ukk_sysfs_add(const char *dir, struct device *dev,
		  const struct device_attribute *attr, const void *code);
void ukk_sysfs_remove(const char *dir, const struct device_attribute *attr);
void ukk_devres_release_all(struct device *dev);

#endif
