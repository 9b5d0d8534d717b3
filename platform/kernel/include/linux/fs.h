/* Files, inodes and file operations (stand-in: the fields drivers use). */
#ifndef _LINUX_FS_H
#define _LINUX_FS_H
#include <linux/types.h>
#include <linux/string.h>
#include <linux/kdev_t.h>
#include <linux/stat.h>
#include <linux/wait.h>
#include <linux/mutex.h>
#include <linux/errno.h>
#include <linux/fcntl.h>

/* Pointers to these types are enough for the prototypes here, so their full headers need not be
   included. */
struct file;
struct inode;
struct module;
struct poll_table_struct;
struct vm_area_struct;
struct seq_file;
typedef void *fl_owner_t;

#define FMODE_READ 0x1
#define FMODE_WRITE 0x2
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

/* The driver's view of a device node: i_rdev holds the packed major and minor numbers, and
   i_private is free for the file's creator. */
struct inode {
	umode_t i_mode;
	dev_t i_rdev;
	loff_t i_size;
	void *i_private;
};
/* State of one open file. Two opens of one node have separate f_pos and private_data but can share
   the inode. */
struct file {
	const struct file_operations *f_op;
	struct inode *f_inode;
	unsigned int f_flags;
	unsigned int f_mode;
	loff_t f_pos;
	/* Usually set in open, used by the other operations and released in release. */
	void *private_data;
};
static inline struct inode *file_inode(const struct file *f) { return f->f_inode; }
/* Takes the low 20 bits of i_rdev: 0x00a00003 gives minor 3, while imajor gives 10. */
static inline unsigned int iminor(const struct inode *inode) { return MINOR(inode->i_rdev); }
static inline unsigned int imajor(const struct inode *inode) { return MAJOR(inode->i_rdev); }

typedef struct {
	char *buf;
} read_descriptor_t;

/* Table of driver callbacks; members left out of an initializer are null, meaning the driver does
   not provide that operation. The table is reached by pointer from struct file, so it must outlive
   the open files that use it. */
struct file_operations {
	struct module *owner;
	loff_t (*llseek)(struct file *, loff_t, int);
	ssize_t (*read)(struct file *, char __user *, size_t, loff_t *);
	ssize_t (*write)(struct file *, const char __user *, size_t, loff_t *);
	__poll_t (*poll)(struct file *, struct poll_table_struct *);
	long (*unlocked_ioctl)(struct file *, unsigned int, unsigned long);
	long (*compat_ioctl)(struct file *, unsigned int, unsigned long);
	int (*mmap)(struct file *, struct vm_area_struct *);
	int (*open)(struct inode *, struct file *);
	int (*flush)(struct file *, void *id);
	int (*release)(struct inode *, struct file *);
	int (*fsync)(struct file *, loff_t, loff_t, int datasync);
	int (*fasync)(int, struct file *, int);
};

/* Files opened from kernel code: a host file under the test's file root
 * (uk_set_file_root); the path is absolute in the kernel's view. */
struct file *filp_open(const char *filename, int flags, umode_t mode);
/* Ends the use of a file obtained from filp_open; the pointer must not be used afterwards. */
int filp_close(struct file *filp, fl_owner_t id);

/* File locks.  Only whole-file flock-type locks (FL_FLOCK) are provided,
 * taken with the host's flock(2): F_RDLCK shared, F_WRLCK exclusive,
 * F_UNLCK released; FL_SLEEP waits for a conflicting lock to go, without
 * it the conflict gives -EAGAIN. */
#define FL_POSIX 1
/* These are bits to be ORed in fl_flags: a waiting flock request is 2 | 128 = 130. */
#define FL_FLOCK 2
#define FL_SLEEP 128
/* Largest signed 64-bit offset; a lock from 0 to OFFSET_MAX spans the whole file. */
#define OFFSET_MAX ((loff_t)(~0ULL >> 1))
/* One lock request: fl_flags says which kind of lock and whether to wait, fl_type whether it is
   shared, exclusive or a release. */
struct file_lock {
	unsigned int fl_flags;
	unsigned char fl_type;
	unsigned int fl_pid;
	fl_owner_t fl_owner;
	struct file *fl_file;
	loff_t fl_start;
	loff_t fl_end;
};
/* Call this first, then fill in the fields, since initializing afterwards would wipe them. */
void locks_init_lock(struct file_lock *fl);
int locks_lock_file_wait(struct file *filp, struct file_lock *fl);

/* A major of 0 asks for a free one, which is returned as a positive number; negative values are
   errors. */
int register_chrdev(unsigned int major, const char *name,
		    const struct file_operations *fops);
void unregister_chrdev(unsigned int major, const char *name);
/* Picks the major itself and stores the first device number in *dev; register_chrdev_region
   instead claims numbers the caller has chosen. */
int alloc_chrdev_region(dev_t *dev, unsigned int baseminor, unsigned int count,
			const char *name);
int register_chrdev_region(dev_t from, unsigned int count, const char *name);
void unregister_chrdev_region(dev_t from, unsigned int count);
/* no_llseek refuses the seek with an error, whereas noop_llseek succeeds and leaves the position
   where it was. */
loff_t no_llseek(struct file *file, loff_t offset, int whence);
loff_t noop_llseek(struct file *file, loff_t offset, int whence);
loff_t default_llseek(struct file *file, loff_t offset, int whence);
int nonseekable_open(struct inode *inode, struct file *filp);
int stream_open(struct inode *inode, struct file *filp);
/* Copies no more than what remains between *ppos and available, then advances *ppos, so repeated
   reads end with 0. */
ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos,
				const void *from, size_t available);
ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos,
			       const void __user *from, size_t count);
static inline long compat_ptr_ioctl_stub(void) { return 0; }
/* For commands whose argument is a pointer or unused: converts the 32-bit pointer and hands the
   call to unlocked_ioctl. */
long compat_ptr_ioctl(struct file *file, unsigned int cmd, unsigned long arg);
#endif
