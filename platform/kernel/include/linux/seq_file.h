/*
 * Declares files whose text is produced one record at a time. A seq_operations table supplies the
 * iterator: start finds the record at a position, show formats it into the seq_file buffer, next
 * steps on and stop ends the pass. Files with a single record use single_open with just a show
 * function, and DEFINE_SHOW_ATTRIBUTE builds the file_operations for that case.
 */
#ifndef _LINUX_SEQ_FILE_H
#define _LINUX_SEQ_FILE_H
#include <linux/types.h>
#include <linux/fs.h>
#include <linux/mutex.h>

struct seq_operations;
struct seq_file {
	char *buf;
	size_t size;
	size_t from;
	size_t count;
	loff_t index;
	loff_t read_pos;
	struct mutex lock;
	const struct seq_operations *op;
	void *private;
	struct file *file;
};
struct seq_operations {
	void *(*start)(struct seq_file *m, loff_t *pos);
	void (*stop)(struct seq_file *m, void *v);
	void *(*next)(struct seq_file *m, void *v, loff_t *pos);
	int (*show)(struct seq_file *m, void *v);
};
/* A non-NULL marker that start can return to ask for a header line; show must compare v with it
   before dereferencing v. */
#define SEQ_START_TOKEN ((void *)1)
int seq_open(struct file *file, const struct seq_operations *op);
ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos);
loff_t seq_lseek(struct file *file, loff_t offset, int whence);
int seq_release(struct inode *inode, struct file *file);
int single_open(struct file *file, int (*show)(struct seq_file *, void *), void *data);
int single_release(struct inode *inode, struct file *file);
void seq_printf(struct seq_file *m, const char *fmt, ...) __printf(2, 3);
void seq_vprintf(struct seq_file *m, const char *fmt, va_list args);
void seq_puts(struct seq_file *m, const char *s);
void seq_putc(struct seq_file *m, char c);
void seq_write(struct seq_file *seq, const void *data, size_t len);
/* A buffer filled to the last byte counts as overflowed, so count 4096 with size 4096 gives true. */
static inline bool seq_has_overflowed(struct seq_file *m) { return m->count == m->size; }
/* Needs a show function named after the argument, so foo uses foo_show and yields foo_fops.
   single_open must be paired with single_release, which also frees the operations table that
   single_open allocated. */
#define DEFINE_SHOW_ATTRIBUTE(__name) \
	static int __name##_open(struct inode *inode, struct file *file) \
	{ return single_open(file, __name##_show, inode->i_private); } \
	static const struct file_operations __name##_fops = { \
		.owner = THIS_MODULE, .open = __name##_open, .read = seq_read, \
		.llseek = seq_lseek, .release = single_release, }
#endif
