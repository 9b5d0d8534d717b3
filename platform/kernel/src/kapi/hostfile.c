/* Files opened by path from kernel code, and flock-type locks on them. */
#include "internal.h"
#include <linux/err.h>
#include <linux/fcntl.h>
#include <linux/stat.h>
#include <linux/sched.h>

/* Opens host files by path and presents them as struct file. filp_open puts the file, its inode
   and the host descriptor into one record and hands out a pointer to the embedded file. filp_close
   and the lock call go back from that pointer to the record through host_file. The pointer is
   valid until filp_close, which frees file and inode together. */
struct ukk_host_file {
	struct file file;
	struct inode inode;
	int fd;
};

/* Marks the files filp_open made; they have no operations of their own. */
static const struct file_operations ukk_host_fops = { .owner = NULL };

/* The f_op test must come before container_of, which would otherwise compute a pointer into
   unrelated memory. */
static struct ukk_host_file *host_file(struct file *filp)
{
	if (!filp || filp->f_op != &ukk_host_fops) {
		WARN(1, "a file lock or filp_close on a file filp_open did not open\n");
		return NULL;
	}
	return container_of(filp, struct ukk_host_file, file);
}

struct file *filp_open(const char *filename, int flags, umode_t mode)
{
	struct ukk_host_file *h;
	unsigned int i_mode = 0;
	int acc = flags & O_ACCMODE;
	int fd;

	might_sleep();
	fd = uk_host_file_open(filename, flags, mode, &i_mode, UK_CALLER);
	if (fd < 0)
		return ERR_PTR(fd);
	h = ukk_zalloc(sizeof(*h));
	h->fd = fd;
	uk_host_file_set_record(fd, h);
	h->inode.i_mode = (umode_t)i_mode;
	h->file.f_inode = &h->inode;
	h->file.f_op = &ukk_host_fops;
	h->file.f_flags = flags;
	/* O_RDONLY is 0, so the access mode is compared as a value and not tested as bits. O_RDWR
	   yields both mode flags. */
	h->file.f_mode = (acc == O_RDONLY || acc == O_RDWR ? FMODE_READ : 0) |
			 (acc == O_WRONLY || acc == O_RDWR ? FMODE_WRITE : 0);
	return &h->file;
}

int filp_close(struct file *filp, fl_owner_t id)
{
	struct ukk_host_file *h = host_file(filp);

	(void)id;
	might_sleep();
	if (!h)
		return -EBADF;
	/* Closing drops the file's flock locks, as in the kernel. */
	uk_host_file_close(h->fd);
	ukk_free(h);
	return 0;
}

void locks_init_lock(struct file_lock *fl)
{
	memset(fl, 0, sizeof(*fl));
}

int locks_lock_file_wait(struct file *filp, struct file_lock *fl)
{
	struct ukk_host_file *h = host_file(filp);
	int wait = (fl->fl_flags & FL_SLEEP) != 0;

	if (!h)
		return -EBADF;
	if (!(fl->fl_flags & FL_FLOCK)) {
		WARN(1, "locks_lock_file_wait: only flock-type locks are provided\n");
		return -ENOLCK;
	}
	if (fl->fl_type != F_RDLCK && fl->fl_type != F_WRLCK && fl->fl_type != F_UNLCK)
		return -EINVAL;
	/* Unlocking does not wait, so it is exempt from the sleep check. */
	if (wait && fl->fl_type != F_UNLCK)
		might_sleep();
	return uk_host_file_flock(h->fd, fl->fl_type, wait);
}
