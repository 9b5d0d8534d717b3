// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of ferrel (ferrel_hooked), for what
 * no interface of the module reaches: the debug flag, the receive window of
 * a chassis, sealing and opening a buffer directly (for the benchmark), and
 * a failure of one kernel call at load.
 *
 * The failure is chosen with the parameters fail_call (the call's name)
 * and fail_nth (which call of it, from 1): the hooked build is linked with
 * --wrap for each call below, so the module's own sources are unchanged.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/bottom_half.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/netdevice.h>
#include <linux/proc_fs.h>
#include <linux/string.h>
#include <net/protocol.h>

#include "ferrel_kova.h"

static char *fail_call = "";
module_param(fail_call, charp, 0444);
static int fail_nth;
module_param(fail_nth, int, 0444);

void ferrel_test_set_debug(int on);
int ferrel_test_window(unsigned int ch, u32 seq, u32 *last);
int ferrel_test_set_window(unsigned int ch, u32 last);
int ferrel_test_seal(u8 *buf, int len, int *sealed_len);
int ferrel_test_open(u8 *buf, int len, int *plain_len);

/**
 * ferrel_test_set_debug() - set or clear the debug flag (debug lines and packet dumps)
 * @on: non-zero sets it, 0 clears it
 *
 * Context: any context; takes no lock.
 */
void ferrel_test_set_debug(int on)
{
	WRITE_ONCE(ferrel_debug_enable, on);
}
EXPORT_SYMBOL(ferrel_test_set_debug);

/**
 * ferrel_test_window() - read a sending chassis's receive window
 * @ch: the chassis
 * @seq: the sequence number to look up
 * @last: set to the window's last sequence number
 *
 * Context: takes the window's lock, bottom halves off.
 * Return: non-zero when @seq is recorded as accepted in the window, 0 when not,
 * -1 for a chassis out of range.
 */
int ferrel_test_window(unsigned int ch, u32 seq, u32 *last)
{
	struct ferrel_kova_window *w;
	int seen;

	if (ch >= FERREL_KOVA_CHASSIS_MAX)
		return -1;
	w = &ferrel_kova_info.window[ch];
	spin_lock_bh(&w->lock);
	*last = w->last;
	seen = test_bit(seq % FERREL_KOVA_WINDOW_BITS, w->seen);
	spin_unlock_bh(&w->lock);
	return seen;
}
EXPORT_SYMBOL(ferrel_test_window);

/**
 * ferrel_test_set_window() - put a sending chassis's receive window at a number
 * @ch: the chassis
 * @last: the window's last sequence number: 0 as at load, elsewhere as if a frame
 *	had been accepted
 *
 * Nothing is recorded as accepted afterwards.
 *
 * Context: takes the window's lock, bottom halves off.
 * Return: 0, or -1 for a chassis out of range.
 */
int ferrel_test_set_window(unsigned int ch, u32 last)
{
	struct ferrel_kova_window *w;

	if (ch >= FERREL_KOVA_CHASSIS_MAX)
		return -1;
	w = &ferrel_kova_info.window[ch];
	spin_lock_bh(&w->lock);
	w->last = last;
	w->anchored = last != 0;
	memset(w->seen, 0, sizeof(w->seen));
	spin_unlock_bh(&w->lock);
	return 0;
}
EXPORT_SYMBOL(ferrel_test_set_window);

/**
 * ferrel_test_seal() - seal a buffer in place as transmit does
 * @buf: the bytes, sealed in place
 * @len: their number
 * @sealed_len: set to the sealed length
 *
 * Context: bottom halves off; takes both key locks for reading.
 * Return: what ferrel_encrypt_inplace() returned.
 */
int ferrel_test_seal(u8 *buf, int len, int *sealed_len)
{
	int ret;

	local_bh_disable();
	ret = ferrel_encrypt_inplace(buf, len, sealed_len);
	local_bh_enable();
	return ret;
}
EXPORT_SYMBOL(ferrel_test_seal);

/**
 * ferrel_test_open() - open a sealed buffer in place as receive does
 * @buf: the sealed bytes, opened in place
 * @len: their number
 * @plain_len: set to the opened length
 *
 * Context: bottom halves off; takes both key locks for reading and, within them,
 * the chassis window's lock.
 * Return: what ferrel_decrypt_inplace() returned.
 */
int ferrel_test_open(u8 *buf, int len, int *plain_len)
{
	int ret;

	local_bh_disable();
	ret = ferrel_decrypt_inplace(buf, len, plain_len);
	local_bh_enable();
	return ret;
}
EXPORT_SYMBOL(ferrel_test_open);

/* True when this call of name is the one to fail. */
static bool ferrel_test_fails(const char *name)
{
	static int calls;

	if (strcmp(fail_call, name))
		return false;
	return ++calls == fail_nth;
}

int __real_register_chrdev(unsigned int major, const char *name,
			   const struct file_operations *fops);
int __wrap_register_chrdev(unsigned int major, const char *name,
			   const struct file_operations *fops);
int __wrap_register_chrdev(unsigned int major, const char *name,
			   const struct file_operations *fops)
{
	if (ferrel_test_fails("register_chrdev"))
		return -EBUSY;
	return __real_register_chrdev(major, name, fops);
}

struct class *__real_class_create(struct module *owner, const char *name);
struct class *__wrap_class_create(struct module *owner, const char *name);
struct class *__wrap_class_create(struct module *owner, const char *name)
{
	if (ferrel_test_fails("class_create"))
		return ERR_PTR(-ENOMEM);
	return __real_class_create(owner, name);
}

struct device *__real_device_create(struct class *cls, struct device *parent, dev_t devt,
				    void *drvdata, const char *fmt, ...);
struct device *__wrap_device_create(struct class *cls, struct device *parent, dev_t devt,
				    void *drvdata, const char *fmt, ...);
struct device *__wrap_device_create(struct class *cls, struct device *parent, dev_t devt,
				    void *drvdata, const char *fmt, ...)
{
	char name[32];
	va_list ap;

	if (ferrel_test_fails("device_create"))
		return ERR_PTR(-ENOMEM);
	va_start(ap, fmt);
	vsnprintf(name, sizeof(name), fmt, ap);
	va_end(ap);
	return __real_device_create(cls, parent, devt, drvdata, "%s", name);
}

struct proc_dir_entry *__real_proc_mkdir(const char *name, struct proc_dir_entry *parent);
struct proc_dir_entry *__wrap_proc_mkdir(const char *name, struct proc_dir_entry *parent);
struct proc_dir_entry *__wrap_proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
	if (ferrel_test_fails("proc_mkdir"))
		return NULL;
	return __real_proc_mkdir(name, parent);
}

struct proc_dir_entry *__real_proc_create_data(const char *name, umode_t mode,
					       struct proc_dir_entry *parent,
					       const struct proc_ops *ops, void *data);
struct proc_dir_entry *__wrap_proc_create_data(const char *name, umode_t mode,
					       struct proc_dir_entry *parent,
					       const struct proc_ops *ops, void *data);
struct proc_dir_entry *__wrap_proc_create_data(const char *name, umode_t mode,
					       struct proc_dir_entry *parent,
					       const struct proc_ops *ops, void *data)
{
	if (ferrel_test_fails("proc_create_data"))
		return NULL;
	return __real_proc_create_data(name, mode, parent, ops, data);
}

struct net_device *__real_alloc_netdev_mqs(int sizeof_priv, const char *name,
					   unsigned char name_assign_type,
					   void (*setup)(struct net_device *),
					   unsigned int txqs, unsigned int rxqs);
struct net_device *__wrap_alloc_netdev_mqs(int sizeof_priv, const char *name,
					   unsigned char name_assign_type,
					   void (*setup)(struct net_device *),
					   unsigned int txqs, unsigned int rxqs);
struct net_device *__wrap_alloc_netdev_mqs(int sizeof_priv, const char *name,
					   unsigned char name_assign_type,
					   void (*setup)(struct net_device *),
					   unsigned int txqs, unsigned int rxqs)
{
	if (ferrel_test_fails("alloc_netdev_mqs"))
		return NULL;
	return __real_alloc_netdev_mqs(sizeof_priv, name, name_assign_type, setup, txqs, rxqs);
}

int __real_register_netdev(struct net_device *dev);
int __wrap_register_netdev(struct net_device *dev);
int __wrap_register_netdev(struct net_device *dev)
{
	if (ferrel_test_fails("register_netdev"))
		return -EEXIST;
	return __real_register_netdev(dev);
}

int __real_inet_add_protocol(const struct net_protocol *prot, unsigned char num);
int __wrap_inet_add_protocol(const struct net_protocol *prot, unsigned char num);
int __wrap_inet_add_protocol(const struct net_protocol *prot, unsigned char num)
{
	if (ferrel_test_fails("inet_add_protocol"))
		return -1;
	return __real_inet_add_protocol(prot, num);
}
