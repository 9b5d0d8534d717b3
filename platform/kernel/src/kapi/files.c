/* Open files, character devices and misc devices. */
#include "internal.h"
#include <linux/miscdevice.h>
#include <linux/poll.h>
#include <linux/kdev_t.h>

/* Turns opens, reads, writes and other calls on a node into calls through its file_operations.
   Character and misc devices are looked up by device number under chrdevs_lock; sysfs, parameter,
   sysctl and proc nodes each use a fixed table. Both routes build a file and inode here, then take
   the module reference and run open in ukk_file_do_open. The file lives until ukk_file_release,
   which drops that reference and frees both structures. */
struct file *ukk_file_alloc(const struct file_operations *fops, int flags, dev_t devt)
{
	struct file *file = ukk_zalloc(sizeof(*file));
	struct inode *inode = ukk_zalloc(sizeof(*inode));
	int acc = flags & O_ACCMODE;

	inode->i_rdev = devt;
	inode->i_mode = S_IFCHR;
	file->f_inode = inode;
	file->f_op = fops;
	file->f_flags = flags;
	/* The access mode is a two-bit value, not a set of flags, so it is compared whole: O_RDWR
	   gives both mode bits. */
	file->f_mode = (acc == O_RDONLY || acc == O_RDWR ? FMODE_READ : 0) |
		       (acc == O_WRONLY || acc == O_RDWR ? FMODE_WRITE : 0);
	return file;
}

void ukk_file_free(struct file *file)
{
	ukk_free(file->f_inode);
	ukk_free(file);
}

/* Takes a reference on the owner and runs open; undoes both on failure. */
int ukk_file_do_open(struct file *file, struct inode *inode)
{
	const struct file_operations *fops = file->f_op;
	int err = 0;

	if (!fops || !try_module_get(fops->owner)) {
		ukk_file_free(file);
		return -ENODEV;
	}
	if (fops->open)
		err = fops->open(inode, file);
	/* A failing open has freed the file already, so callers must not touch it and store it in *out
	   only on 0. */
	if (err) {
		module_put(fops->owner);
		ukk_file_free(file);
	}
	return err;
}

/* Character devices: register_chrdev claims all 256 minors of a major. */
struct chrdev {
	unsigned int major;
	char *name;
	const struct file_operations *fops;
	struct chrdev *next;
};
static DEFINE_MUTEX(chrdevs_lock);
static struct chrdev *chrdevs;
static LIST_HEAD(misc_list);

static struct chrdev *find_major(unsigned int major)
{
	struct chrdev *c;

	for (c = chrdevs; c; c = c->next)
		if (c->major == major)
			return c;
	return NULL;
}

int register_chrdev(unsigned int major, const char *name, const struct file_operations *fops)
{
	struct chrdev *c;

	might_sleep();
	mutex_lock(&chrdevs_lock);
	if (major == 0) {
		/* Dynamic majors are handed out from 254 down, as the kernel does. */
		for (major = 254; major >= 234 && find_major(major); major--)
			;
		if (major < 234) {
			mutex_unlock(&chrdevs_lock);
			return -EBUSY;
		}
	} else if (find_major(major) || major == MISC_MAJOR) {
		mutex_unlock(&chrdevs_lock);
		return -EBUSY;
	}
	c = ukk_zalloc(sizeof(*c));
	c->major = major;
	c->name = ukk_strdup(name);
	c->fops = fops;
	c->next = chrdevs;
	chrdevs = c;
	mutex_unlock(&chrdevs_lock);
	return major;
}

void unregister_chrdev(unsigned int major, const char *name)
{
	struct chrdev **pp, *c;

	(void)name;
	mutex_lock(&chrdevs_lock);
	for (pp = &chrdevs; *pp; pp = &(*pp)->next) {
		if ((*pp)->major == major) {
			c = *pp;
			*pp = c->next;
			ukk_free(c->name);
			ukk_free(c);
			break;
		}
	}
	mutex_unlock(&chrdevs_lock);
}

int alloc_chrdev_region(dev_t *dev, unsigned int baseminor, unsigned int count, const char *name)
{
	/* The number is claimed without operations, so opening it gives -ENXIO. The claim covers the
	   whole major, whatever the count. */
	int major = register_chrdev(0, name, NULL);

	(void)count;
	if (major < 0)
		return major;
	*dev = MKDEV(major, baseminor);
	return 0;
}

int register_chrdev_region(dev_t from, unsigned int count, const char *name)
{
	int r = register_chrdev(MAJOR(from), name, NULL);

	(void)count;
	/* register_chrdev returns the major on success, while callers here expect 0. */
	return r < 0 ? r : 0;
}

void unregister_chrdev_region(dev_t from, unsigned int count)
{
	(void)count;
	unregister_chrdev(MAJOR(from), NULL);
}

/* Shared by registration and removal so that both build the same path; the caller frees the
   string. */
static char *misc_node_path(struct miscdevice *misc)
{
	return ukk_asprintf("/dev/%s", misc->nodename ? misc->nodename : misc->name);
}

int misc_register(struct miscdevice *misc)
{
	struct miscdevice *c;
	unsigned long used[4] = { 0 };
	char *path;
	int err = 0;

	might_sleep();
	/* Done before anything can fail, so a device whose registration failed has an empty list and
	   misc_deregister only warns about it. */
	INIT_LIST_HEAD(&misc->list);
	mutex_lock(&chrdevs_lock);
	list_for_each_entry(c, &misc_list, list) {
		if (c->minor < 256)
			__set_bit(c->minor, used);
	}
	if (misc->minor == MISC_DYNAMIC_MINOR) {
		int i;

		/* Dynamic minors are handed out from 63 down. */
		for (i = 63; i >= 0 && test_bit(i, used); i--)
			;
		if (i < 0) {
			err = -EBUSY;
			goto out;
		}
		misc->minor = i;
	} else if (misc->minor < 0 || misc->minor > 255 || test_bit(misc->minor, used)) {
		err = -EBUSY;
		goto out;
	}
	path = misc_node_path(misc);
	err = uk_node_add(path, UK_NODE_CHRDEV,
			  (void *)(unsigned long)MKDEV(MISC_MAJOR, misc->minor),
			  misc->mode ? misc->mode : 0600, misc->fops);
	ukk_free(path);
	if (err)
		goto out;
	misc->this_device = NULL;
	list_add(&misc->list, &misc_list);
out:
	mutex_unlock(&chrdevs_lock);
	return err;
}

void misc_deregister(struct miscdevice *misc)
{
	char *path;

	if (WARN_ON(list_empty(&misc->list)))
		return;
	mutex_lock(&chrdevs_lock);
	/* The reinitialising delete leaves the list empty, which is how a second deregister is
	   noticed. */
	list_del_init(&misc->list);
	path = misc_node_path(misc);
	uk_node_remove(path);
	ukk_free(path);
	mutex_unlock(&chrdevs_lock);
}

int ukk_chrdev_open(unsigned int devt, int flags, void **out)
{
	const struct file_operations *fops = NULL;
	struct miscdevice *misc = NULL, *c;
	struct file *file;
	int err;

	mutex_lock(&chrdevs_lock);
	if (MAJOR(devt) == MISC_MAJOR) {
		list_for_each_entry(c, &misc_list, list) {
			if (c->minor == (int)MINOR(devt)) {
				misc = c;
				fops = c->fops;
			}
		}
	} else if (MINOR(devt) < 256 && find_major(MAJOR(devt))) {
		fops = find_major(MAJOR(devt))->fops;
	}
	/* The lock covers only the lookup, so a driver's open may itself register or deregister
	   devices. */
	mutex_unlock(&chrdevs_lock);
	/* As in the kernel: no misc device on the minor is ENODEV, no
	 * character device on the major ENXIO. */
	if (!fops)
		return MAJOR(devt) == MISC_MAJOR ? -ENODEV : -ENXIO;
	file = ukk_file_alloc(fops, flags, devt);
	/* The misc core hands the device to open in private_data. */
	file->private_data = misc;
	err = ukk_file_do_open(file, file->f_inode);
	if (!err)
		*out = file;
	return err;
}

void ukk_chrdev_leftovers(struct ukk_scan *s)
{
	struct miscdevice *m, *n;
	struct chrdev **pp;

	mutex_lock(&chrdevs_lock);
	/* The safe form of the loop is needed because entries are unlinked on the way. A misc device
	   counts as owned if either its structure or its operations belong to the owner. */
	list_for_each_entry_safe(m, n, &misc_list, list) {
		if (ukk_owned(s, m) || ukk_owned(s, m->fops)) {
			char *path = misc_node_path(m);

			ukk_scan_emit(s, "misc device %s (minor %d) still registered", m->name, m->minor);
			uk_node_remove(path);
			ukk_free(path);
			list_del_init(&m->list);
		}
	}
	pp = &chrdevs;
	while (*pp) {
		struct chrdev *c = *pp;

		if (ukk_owned(s, c->fops)) {
			ukk_scan_emit(s, "character device major %u (%s) still registered", c->major, c->name);
			*pp = c->next;
			ukk_free(c->name);
			ukk_free(c);
		} else {
			pp = &c->next;
		}
	}
	mutex_unlock(&chrdevs_lock);
}

/* The system-call side of every open file. */
int ukk_file_open(int kind, void *obj, unsigned int mode, int flags, void **out)
{
	const struct file_operations *fops;
	struct file *file;
	int err;

	(void)mode;
	switch (kind) {
	case UK_NODE_CHRDEV:
		/* For character nodes obj is not a pointer but the device number stored in one. */
		return ukk_chrdev_open((unsigned int)(unsigned long)obj, flags, out);
	case UK_NODE_SYSFS:
		fops = &ukk_sysfs_fops;
		break;
	case UK_NODE_PARAM:
		fops = &ukk_param_fops;
		break;
	case UK_NODE_SYSCTL:
		fops = &ukk_sysctl_fops;
		break;
	case UK_NODE_PROC:
		fops = &ukk_proc_fops;
		break;
	default:
		return -ENXIO;
	}
	file = ukk_file_alloc(fops, flags, 0);
	/* Each file type's open finds its record through i_private, so this must be set before open
	   runs. */
	file->f_inode->i_private = obj;
	file->f_inode->i_mode = S_IFREG | mode;
	err = ukk_file_do_open(file, file->f_inode);
	if (!err)
		*out = file;
	return err;
}

long ukk_file_read(void *f, char *buf, uk_size_t n)
{
	struct file *file = f;

	/* The open mode is checked before the operation, so a write-only file gives -EBADF even if its
	   driver has no read. */
	if (!(file->f_mode & FMODE_READ))
		return -EBADF;
	if (!file->f_op->read)
		return -EINVAL;
	return file->f_op->read(file, (char __user *)buf, n, &file->f_pos);
}

long ukk_file_write(void *f, const char *buf, uk_size_t n)
{
	struct file *file = f;

	if (!(file->f_mode & FMODE_WRITE))
		return -EBADF;
	if (!file->f_op->write)
		return -EINVAL;
	return file->f_op->write(file, (const char __user *)buf, n, &file->f_pos);
}

long ukk_file_ioctl(void *f, unsigned int cmd, unsigned long arg, int compat)
{
	struct file *file = f;
	/* A compat call does not fall back to unlocked_ioctl; a driver without compat_ioctl gives
	   -ENOTTY. */
	long (*fn)(struct file *, unsigned int, unsigned long) =
		compat ? file->f_op->compat_ioctl : file->f_op->unlocked_ioctl;
	long r;

	if (!fn)
		return -ENOTTY;
	r = fn(file, cmd, arg);
	/* -ENOIOCTLCMD is internal to the kernel and must not reach user space. */
	if (r == -ENOIOCTLCMD)
		r = -ENOTTY;
	return r;
}

unsigned int ukk_file_poll(void *f, struct uk_poll_wait *wait)
{
	struct file *file = f;
	poll_table pt;

	/* A file without a poll operation counts as always ready, for reading and writing. */
	if (!file->f_op->poll)
		return POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
	pt.uk_wait = wait;
	return file->f_op->poll(file, &pt);
}

void poll_wait(struct file *filp, wait_queue_head_t *wait_address, poll_table *p)
{
	struct uk_poll_wait *w;

	(void)filp;
	if (!p || !wait_address || !p->uk_wait)
		return;
	w = p->uk_wait;
	/* Notes the queue's address and current sequence number, so a later change can be told from
	   the old value. There is room for four queues; further ones are not recorded. */
	if (w->n < 4) {
		w->seq[w->n] = &wait_address->seq;
		w->old[w->n] = __atomic_load_n(&wait_address->seq, __ATOMIC_ACQUIRE);
		w->n++;
	}
}

long long ukk_file_llseek(void *f, long long off, int whence)
{
	struct file *file = f;

	if (!file->f_op->llseek)
		return -ESPIPE;
	return file->f_op->llseek(file, off, whence);
}

int ukk_file_release(void *f)
{
	struct file *file = f;
	const struct file_operations *fops = file->f_op;
	int r = 0;

	if (fops->release)
		r = fops->release(file->f_inode, file);
	/* The reference is dropped only after release has run, since that code belongs to the module. */
	module_put(fops->owner);
	ukk_file_free(file);
	return r;
}

loff_t no_llseek(struct file *file, loff_t offset, int whence)
{
	(void)file; (void)offset; (void)whence;
	return -ESPIPE;
}

loff_t noop_llseek(struct file *file, loff_t offset, int whence)
{
	(void)offset; (void)whence;
	return file->f_pos;
}

loff_t default_llseek(struct file *file, loff_t offset, int whence)
{
	loff_t pos;

	switch (whence) {
	case SEEK_SET:
		pos = offset;
		break;
	case SEEK_CUR:
		pos = file->f_pos + offset;
		break;
	default:
		return -EINVAL;
	}
	/* From position 10, a SEEK_CUR of -4 gives 6, while -11 is refused and leaves the position at
	   10. SEEK_END is not supported. */
	if (pos < 0)
		return -EINVAL;
	file->f_pos = pos;
	return pos;
}

int nonseekable_open(struct inode *inode, struct file *filp)
{
	(void)inode; (void)filp;
	return 0;
}

int stream_open(struct inode *inode, struct file *filp)
{
	(void)inode; (void)filp;
	return 0;
}

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos,
				const void *from, size_t available)
{
	loff_t pos = *ppos;
	size_t ret;

	if (pos < 0)
		return -EINVAL;
	if ((size_t)pos >= available || !count)
		return 0;
	/* With 10 bytes available, position 8 and count 5, only 2 are copied and the position becomes
	   10; the next read returns 0, the end of the file. */
	if (count > available - pos)
		count = available - pos;
	ret = copy_to_user(to, (const char *)from + pos, count);
	/* Only a copy that moved nothing is an error; a partial one returns the bytes that did arrive. */
	if (ret == count)
		return -EFAULT;
	count -= ret;
	*ppos = pos + count;
	return count;
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos,
			       const void __user *from, size_t count)
{
	loff_t pos = *ppos;
	size_t res;

	if (pos < 0)
		return -EINVAL;
	/* A full buffer makes the write return 0, not an error. */
	if ((size_t)pos >= available || !count)
		return 0;
	if (count > available - pos)
		count = available - pos;
	res = copy_from_user((char *)to + pos, from, count);
	if (res == count)
		return -EFAULT;
	count -= res;
	*ppos = pos + count;
	return count;
}

/* Meant as a compat_ioctl: arg is cut to 32 bits, so 0x100001000 becomes 0x1000, and passed on.
   Without an unlocked_ioctl, ukk_file_ioctl turns the result into -ENOTTY. */
long compat_ptr_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	if (!file->f_op->unlocked_ioctl)
		return -ENOIOCTLCMD;
	return file->f_op->unlocked_ioctl(file, cmd, (unsigned long)(u32)arg);
}
