/* sysctl tables under /proc/sys and the kernel's integer and string handlers. */
#include "internal.h"
#include <linux/sysctl.h>
#include <linux/ctype.h>

/* The integer handlers read their limits through the extra1 and extra2 pointers, so even constant
   limits need storage with an address. */
const int sysctl_vals[] = { 0, 1, INT_MAX };

/* One registration: everything remove_header needs to take the table's nodes out of the file tree
   again. The header owns both arrays and the strings in them. */
struct ctl_table_header {
	/* Paths of the file nodes, in the order they were added. */
	char **paths;
	int count;
	/* Paths of the directories this table used, each parent before its children. */
	char **dirs;
	int ndirs;
	/* Address by which ukk_sysctl_leftovers decides whether the entry belongs to the module being
	   unloaded. */
	const void *owner;
	struct ctl_table_header *next;
};
/* Guards the headers list, and is held while a new table's nodes are being added. */
static DEFINE_MUTEX(sysctl_lock);
static struct ctl_table_header *headers;

/* Directories are shared between tables and go with the last entry. */
static int add_dir(struct ctl_table_header *h, char *path)
{
	/* Takes over path in both outcomes: it is freed here on failure and otherwise by
	   remove_header. The caller must not free it, though it may go on using it after success. */
	char **dirs = krealloc(h->dirs, sizeof(char *) * (h->ndirs + 1), GFP_KERNEL);

	if (!dirs) {
		ukk_free(path);
		return -ENOMEM;
	}
	h->dirs = dirs;
	/* The result is not checked, since another table may already have added the same directory. */
	uk_node_add(path, UK_NODE_DIR, NULL, 0555, NULL);
	h->dirs[h->ndirs++] = path;
	return 0;
}

/* Adds a node for each entry up to the one without a procname, descending into child tables. It
   stops at the first error and leaves the nodes added so far recorded in h, so do_register can
   undo them with remove_header. */
static int add_table(struct ctl_table_header *h, const char *dir, struct ctl_table *table)
{
	struct ctl_table *t;
	char **paths;
	int err = 0;

	for (t = table; t->procname && !err; t++) {
		char *path = ukk_asprintf("%s/%s", dir, t->procname);

		if (t->child) {
			err = add_dir(h, path);
			if (!err)
				err = add_table(h, path, t->child);
			continue;
		}
		/* The node keeps a pointer to the entry itself, so the table must stay in memory until it
		   is unregistered. */
		err = uk_node_add(path, UK_NODE_SYSCTL, t, t->mode, h->owner);
		if (err) {
			/* Skips the common prefix, so "/proc/sys/kernel/foo" is logged as "/kernel/foo". */
			printk(KERN_ERR "sysctl duplicate entry: %s\n", path + strlen("/proc/sys"));
			ukk_free(path);
			break;
		}
		paths = krealloc(h->paths, sizeof(char *) * (h->count + 1), GFP_KERNEL);
		if (!paths) {
			/* This path is not in h->paths yet, so remove_header would miss it; the node and the
			   string have to go here. */
			uk_node_remove(path);
			ukk_free(path);
			err = -ENOMEM;
			break;
		}
		h->paths = paths;
		h->paths[h->count++] = path;
	}
	return err;
}

/* Frees the header and all it owns. The header must already be off the headers list, or never have
   been on it. */
static void remove_header(struct ctl_table_header *h)
{
	int i;

	for (i = 0; i < h->count; i++) {
		uk_node_remove(h->paths[i]);
		ukk_free(h->paths[i]);
	}
	/* Goes backwards because parents were recorded first: "/proc/sys/a/b" must go before
	   "/proc/sys/a" can be empty. A directory that still holds another table's entries stays. */
	for (i = h->ndirs - 1; i >= 0; i--) {
		uk_node_remove_dir_if_empty(h->dirs[i]);
		ukk_free(h->dirs[i]);
	}
	kfree(h->paths);
	kfree(h->dirs);
	ukk_free(h);
}

static struct ctl_table_header *do_register(const char *path, struct ctl_table *table,
					    const void *owner)
{
	struct ctl_table_header *h;
	char *dir;

	might_sleep();
	h = ukk_zalloc(sizeof(*h));
	h->owner = owner;
	/* "kernel" becomes "/proc/sys/kernel", and the empty path of register_sysctl_table becomes
	   plain "/proc/sys". */
	dir = ukk_asprintf("/proc/sys%s%s", path[0] ? "/" : "", path);
	mutex_lock(&sysctl_lock);
	/* With a non-empty path, add_dir takes ownership of dir even when it fails. With an empty one
	   dir is never recorded, which is why both exits below free it only in that case. */
	if ((path[0] && add_dir(h, dir)) || add_table(h, dir, table)) {
		mutex_unlock(&sysctl_lock);
		/* The header was not linked into the list, so no other thread can reach it and the lock is
		   not needed. */
		remove_header(h);
		if (!path[0])
			ukk_free(dir);
		return NULL;
	}
	h->next = headers;
	headers = h;
	mutex_unlock(&sysctl_lock);
	if (!path[0])
		ukk_free(dir);
	return h;
}

struct ctl_table_header *register_sysctl(const char *path, struct ctl_table *table)
{
	/* The table's own address serves as the owner, which ties the registration to the module whose
	   data holds the table. */
	return do_register(path, table, table);
}

struct ctl_table_header *register_sysctl_table(struct ctl_table *table)
{
	return do_register("", table, table);
}

void unregister_sysctl_table(struct ctl_table_header *header)
{
	struct ctl_table_header **pp;

	if (!header)
		return;
	might_sleep();
	mutex_lock(&sysctl_lock);
	/* pp points at the link that leads to the current header, so the first entry is unlinked in
	   the same way as any other. */
	for (pp = &headers; *pp; pp = &(*pp)->next) {
		if (*pp == header) {
			*pp = header->next;
			break;
		}
	}
	mutex_unlock(&sysctl_lock);
	remove_header(header);
}

/* Reports each table whose owner falls within the scan, then unlinks and frees it. */
void ukk_sysctl_leftovers(struct ukk_scan *s)
{
	struct ctl_table_header **pp = &headers;

	mutex_lock(&sysctl_lock);
	while (*pp) {
		struct ctl_table_header *h = *pp;

		if (ukk_owned(s, h->owner)) {
			ukk_scan_emit(s, "sysctl table %s still registered",
				      h->count ? h->paths[0] : "(empty)");
			*pp = h->next;
			remove_header(h);
		} else {
			/* Advances only when the entry stays. After a removal *pp already names the next
			   header, and stepping on would skip it. */
			pp = &h->next;
		}
	}
	mutex_unlock(&sysctl_lock);
}

/* The /proc/sys files: the handler works on a kernel copy of the buffer. */
static ssize_t sysctl_rw(struct file *file, char __user *ubuf, size_t count, loff_t *ppos,
			 int write)
{
	struct ctl_table *table = file_inode(file)->i_private;
	char *kbuf;
	ssize_t err;

	if (!table->proc_handler)
		return -EINVAL;
	/* Bounds the size before 1 is added to it for the allocation. */
	if (count >= KMALLOC_MAX_SIZE)
		return -ENOMEM;
	/* The extra zeroed byte keeps written text terminated, whatever the user's buffer ends with. */
	kbuf = kzalloc(count + 1, GFP_KERNEL);
	if (!kbuf)
		return -ENOMEM;
	if (write && copy_from_user(kbuf, ubuf, count)) {
		kfree(kbuf);
		return -EFAULT;
	}
	/* The handler updates count to the bytes it consumed or produced; on success that becomes the
	   return value and, for a read, the amount copied out. */
	err = table->proc_handler(table, write, kbuf, &count, ppos);
	if (!err) {
		err = count;
		if (!write && copy_to_user(ubuf, kbuf, count))
			err = -EFAULT;
	}
	kfree(kbuf);
	return err;
}

static ssize_t sysctl_read(struct file *file, char __user *buf, size_t n, loff_t *ppos)
{
	return sysctl_rw(file, buf, n, ppos, 0);
}

static ssize_t sysctl_write(struct file *file, const char __user *buf, size_t n, loff_t *ppos)
{
	return sysctl_rw(file, (char __user *)buf, n, ppos, 1);
}

const struct file_operations ukk_sysctl_fops = {
	.read = sysctl_read,
	.write = sysctl_write,
	.llseek = default_llseek,
};

/* ---- handlers ---- */
static void skip_spaces_n(char **p, size_t *left)
{
	while (*left && isspace(**p)) {
		(*p)++;
		(*left)--;
	}
}

/* One number, base 0 as the kernel's proc_get_long: "0x10" and "010" too;
 * it must end at whitespace or the end of the buffer. */
static int get_long(char **p, size_t *left, unsigned long *val, bool *neg)
{
	char tmp[23];
	size_t len = *left;
	char *end;

	if (!len)
		return -EINVAL;
	/* tmp holds 22 characters and a terminator; the number is parsed there because the handler's
	   buffer is bounded by *left, not by a terminator. */
	if (len > sizeof(tmp) - 1)
		len = sizeof(tmp) - 1;
	memcpy(tmp, *p, len);
	tmp[len] = '\0';
	*neg = tmp[0] == '-';
	end = tmp + (*neg ? 1 : 0);
	/* Requires a digit right after the optional minus, so "+5", "- 5" and "-" are refused. */
	if (!isdigit(*end))
		return -EINVAL;
	*val = simple_strtoul(end, &end, 0);
	len = end - tmp;
	/* A number that fills tmp may have been cut off, so it is refused rather than stored
	   truncated. */
	if (len == sizeof(tmp) - 1)
		return -EINVAL;
	/* "12 7" yields 12 and leaves *p at the blank, while "12a" is refused. */
	if (len < *left && !isspace(tmp[len]))
		return -EINVAL;
	*p += len;
	*left -= len;
	return 0;
}

/* Appends what fits and drops the rest, so output never passes the end of the buffer. No
   terminator is written. */
static void put_text(char **buf, size_t *left, const char *s)
{
	size_t n = strlen(s);

	if (n > *left)
		n = *left;
	memcpy(*buf, s, n);
	*buf += n;
	*left -= n;
}

/* Converts one vector element. With write set it checks neg and lval and stores them in *valp;
   otherwise it formats *valp into out. A NULL t means no limits apply. */
typedef int (*conv_t)(bool neg, unsigned long lval, int *valp, int write, struct ctl_table *t,
		      char *out, size_t out_size);

static int conv_int(bool neg, unsigned long lval, int *valp, int write, struct ctl_table *t,
		    char *out, size_t out_size)
{
	if (write) {
		long v;

		/* The magnitude may be one larger for negative numbers: 2147483648 is accepted with a
		   minus, as INT_MIN, and refused without one. */
		if (neg ? lval > (unsigned long)INT_MAX + 1 : lval > (unsigned long)INT_MAX)
			return -EINVAL;
		v = neg ? -(long)lval : (long)lval;
		if (t && t->extra1 && v < *(int *)t->extra1)
			return -EINVAL;
		if (t && t->extra2 && v > *(int *)t->extra2)
			return -EINVAL;
		*valp = (int)v;
	} else {
		snprintf(out, out_size, "%d", *valp);
	}
	return 0;
}

static int conv_uint(bool neg, unsigned long lval, int *valp, int write, struct ctl_table *t,
		     char *out, size_t out_size)
{
	if (write) {
		if (neg || lval > UINT_MAX)
			return -EINVAL;
		if (t && t->extra1 && lval < *(unsigned int *)t->extra1)
			return -EINVAL;
		if (t && t->extra2 && lval > *(unsigned int *)t->extra2)
			return -EINVAL;
		*(unsigned int *)valp = (unsigned int)lval;
	} else {
		snprintf(out, out_size, "%u", *(unsigned int *)valp);
	}
	return 0;
}

/* Shared body of the integer handlers: walks table->data as an array of maxlen / sizeof(int)
   elements. Values are stored as they are parsed, so when a later number is refused the earlier
   elements keep their new values. */
static int do_vec(struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos,
		  conv_t conv, bool minmax)
{
	int *i = table->data;
	size_t vleft, left = *lenp;
	char *p = buffer;
	bool first = true;
	int err = 0;

	/* A read past position 0 reports end of file, since the whole vector is produced by the first
	   read. */
	if (!i || !table->maxlen || !*lenp || (*ppos && !write)) {
		*lenp = 0;
		return 0;
	}
	vleft = table->maxlen / sizeof(int);
	if (write) {
		/* Strict mode: a write that does not start at 0 is ignored. */
		if (*ppos)
			goto out;
		if (left > PAGE_SIZE - 1)
			left = PAGE_SIZE - 1;
	}
	/* first is cleared only in the loop's step, so a break during the first element leaves it true
	   for the checks below. */
	for (; left && vleft--; i++, first = false) {
		unsigned long lval = 0;
		bool neg = false;
		char num[24];

		if (write) {
			skip_spaces_n(&p, &left);
			if (!left)
				break;
			err = get_long(&p, &left, &lval, &neg);
			if (err)
				break;
			if (conv(neg, lval, i, 1, minmax ? table : NULL, NULL, 0)) {
				err = -EINVAL;
				break;
			}
		} else {
			conv(false, 0, i, 0, NULL, num, sizeof(num));
			if (!first)
				put_text(&p, &left, "\t");
			put_text(&p, &left, num);
		}
	}
	/* The elements 5 and 7 read as "5\t7\n", 4 bytes if the buffer has room. */
	if (!write && !first && left && !err)
		put_text(&p, &left, "\n");
	if (write && !err && left)
		skip_spaces_n(&p, &left);
	/* Nothing was stored: input that is empty or all blanks gives -EINVAL, and a bad first number
	   gives its own error. */
	if (write && first)
		return err ? err : -EINVAL;
	*lenp -= left;
out:
	*ppos += *lenp;
	return err;
}

int proc_dointvec(struct ctl_table *t, int write, void *buf, size_t *lenp, loff_t *ppos)
{
	return do_vec(t, write, buf, lenp, ppos, conv_int, false);
}

int proc_dointvec_minmax(struct ctl_table *t, int write, void *buf, size_t *lenp, loff_t *ppos)
{
	return do_vec(t, write, buf, lenp, ppos, conv_int, true);
}

int proc_douintvec(struct ctl_table *t, int write, void *buf, size_t *lenp, loff_t *ppos)
{
	return do_vec(t, write, buf, lenp, ppos, conv_uint, false);
}

int proc_douintvec_minmax(struct ctl_table *t, int write, void *buf, size_t *lenp, loff_t *ppos)
{
	return do_vec(t, write, buf, lenp, ppos, conv_uint, true);
}

/* Writes keep at most maxlen - 1 characters and drop one trailing newline; reads add a newline
   after the string. */
int proc_dostring(struct ctl_table *t, int write, void *buf, size_t *lenp, loff_t *ppos)
{
	char *data = t->data;
	size_t maxlen = t->maxlen, len;

	if (write) {
		/* A write at a later offset is ignored but still counts as complete, because *lenp is left
		   unchanged. */
		if (*ppos)
			return 0;
		len = strnlen(buf, *lenp);
		if (len && ((char *)buf)[len - 1] == '\n')
			len--;
		if (len >= maxlen)
			len = maxlen - 1;
		memcpy(data, buf, len);
		data[len] = '\0';
		*ppos += *lenp;
		return 0;
	}
	len = strlen(data);
	/* The position may equal len, because the newline is still owed then. Reading "abc" through a
	   3-byte buffer gives "abc", then "\n" at position 3, then end of file at position 4. */
	if ((size_t)*ppos > len) {
		*lenp = 0;
		return 0;
	}
	len -= *ppos;
	if (len > *lenp)
		len = *lenp;
	memcpy(buf, data + *ppos, len);
	if (len < *lenp) {
		((char *)buf)[len] = '\n';
		len++;
	}
	*lenp = len;
	*ppos += len;
	return 0;
}
