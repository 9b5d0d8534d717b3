/* procfs entries and seq_file. */
#include "internal.h"
#include <linux/proc_fs.h>
#include <linux/seq_file.h>

/* Keeps proc entries in one global list, publishes each as a node, and serves reads through the
   entry's proc_ops or a generated seq_file. Creation goes through proc_new, which builds the full
   path, refuses duplicates and passes the entry to the node, from where the file operations get it
   back as i_private. Removal takes the node away and sets a flag but keeps the record, so open
   files can still reach it. The seq_file half renders the complete text into memory and then
   copies slices of it to the reader. */
struct proc_dir_entry {
	char *name;
	/* Full path from /proc down, owned by the entry; find_entry compares it to detect duplicates
	   and to find entries for removal. */
	char *path;
	umode_t mode;
	bool is_dir;
	bool removed;
	/* Stays NULL for directories and for single_show entries, so the file operations must test
	   single_show before using it. */
	const struct proc_ops *ops;
	int (*single_show)(struct seq_file *, void *);
	void *data;
	struct proc_dir_entry *parent;
	/* Address that ukk_proc_leftovers tests for ownership: the ops table or show function for
	   files, UK_CALLER for directories. */
	const void *owner;
	struct proc_dir_entry *next;
};
/* Guards changes to the list and to the removed flags. find_entry, remove_entry and remove_tree
   take no lock themselves and expect the caller to hold it. */
static DEFINE_MUTEX(proc_lock);
static struct proc_dir_entry *entries;

static struct proc_dir_entry *find_entry(const char *path)
{
	struct proc_dir_entry *e;

	/* Removed records stay in the list, so skipping them lets a path be registered again. */
	for (e = entries; e; e = e->next)
		if (!e->removed && !strcmp(e->path, path))
			return e;
	return NULL;
}

static struct proc_dir_entry *proc_new(const char *name, umode_t mode,
				       struct proc_dir_entry *parent, bool is_dir,
				       const void *owner)
{
	const char *base = "/proc";
	struct proc_dir_entry *e;
	char *path;
	int err;

	might_sleep();
	/* The kernel's standing directory /proc/driver takes "driver/name". */
	if (!parent && name && !strncmp(name, "driver/", 7)) {
		base = "/proc/driver";
		name += 7;
	}
	/* Only a single path component is accepted. "driver/foo" has become "foo" under /proc/driver
	   by now, but "a/b" is refused and needs a parent entry for "a". */
	if (!name || !*name || strchr(name, '/')) {
		WARN(1, "name '%s'\n", name ? name : "(null)");
		return NULL;
	}
	path = ukk_asprintf("%s/%s", parent ? parent->path : base, name);
	mutex_lock(&proc_lock);
	if (find_entry(path)) {
		mutex_unlock(&proc_lock);
		WARN(1, "proc_dir_entry '%s/%s' already registered\n",
		     parent ? parent->name : "", name);
		ukk_free(path);
		return NULL;
	}
	e = ukk_zalloc(sizeof(*e));
	e->name = ukk_strdup(name);
	e->path = path;
	e->is_dir = is_dir;
	e->parent = parent;
	e->owner = owner;
	/* A mode without permission bits gets a default: 0555 for a directory, read permission for
	   everyone for a file. */
	if (is_dir)
		e->mode = S_IFDIR | (mode ? mode : 0555);
	else
		e->mode = (mode & S_IALLUGO) ? mode : (mode | S_IRUGO);
	err = uk_node_add(path, is_dir ? UK_NODE_DIR : UK_NODE_PROC, e, e->mode & 07777, owner);
	/* The entry is not in the list yet, so on failure the three allocations can simply be freed. */
	if (err) {
		mutex_unlock(&proc_lock);
		ukk_free(e->name);
		ukk_free(e->path);
		ukk_free(e);
		return NULL;
	}
	e->next = entries;
	entries = e;
	mutex_unlock(&proc_lock);
	return e;
}

struct proc_dir_entry *proc_mkdir_mode(const char *name, umode_t mode, struct proc_dir_entry *parent)
{
	return proc_new(name, mode, parent, true, UK_CALLER);
}

struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
	return proc_new(name, 0, parent, true, UK_CALLER);
}

struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
					struct proc_dir_entry *parent,
					const struct proc_ops *proc_ops, void *data)
{
	/* The ops table's address is passed as the owner, so the entry counts as belonging to whoever
	   holds the table. */
	struct proc_dir_entry *e = proc_new(name, mode, parent, false, proc_ops);

	if (e) {
		e->ops = proc_ops;
		e->data = data;
	}
	return e;
}

struct proc_dir_entry *proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
				   const struct proc_ops *proc_ops)
{
	return proc_create_data(name, mode, parent, proc_ops, NULL);
}

struct proc_dir_entry *proc_create_single_data(const char *name, umode_t mode,
					       struct proc_dir_entry *parent,
					       int (*show)(struct seq_file *, void *), void *data)
{
	struct proc_dir_entry *e = proc_new(name, mode, parent, false, (const void *)show);

	if (e) {
		e->single_show = show;
		e->data = data;
	}
	return e;
}

static void remove_entry(struct proc_dir_entry *e)
{
	struct proc_dir_entry *c;

	/* Children do not block the removal. The first one found is named in the warning, and they all
	   stay registered, with parent pointers that remain valid because records are not freed. */
	for (c = entries; c; c = c->next) {
		if (!c->removed && c->parent == e) {
			WARN(1, "remove_proc_entry: removing non-empty directory '%s', leaking at least '%s'\n",
			     e->path, c->name);
			break;
		}
	}
	uk_node_remove(e->path);
	e->removed = true; /* open files now see -EIO; the record stays for them */
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	struct proc_dir_entry *e;
	/* The name is not split here, yet "driver/foo" without a parent still yields /proc/driver/foo,
	   the path proc_new stored. */
	char *path = ukk_asprintf("%s/%s", parent ? parent->path : "/proc", name);

	mutex_lock(&proc_lock);
	e = find_entry(path);
	if (e)
		remove_entry(e);
	mutex_unlock(&proc_lock);
	if (!e)
		WARN(1, "name '%s'\n", name);
	ukk_free(path);
}

static void remove_tree(struct proc_dir_entry *root)
{
	struct proc_dir_entry *c;

	/* Children go before their directory. The recursion only sets flags and never unlinks, so this
	   walk over the shared list stays valid. */
	for (c = entries; c; c = c->next)
		if (!c->removed && c->parent == root)
			remove_tree(c);
	uk_node_remove(root->path);
	root->removed = true;
}

int remove_proc_subtree(const char *name, struct proc_dir_entry *parent)
{
	struct proc_dir_entry *e;
	char *path = ukk_asprintf("%s/%s", parent ? parent->path : "/proc", name);

	mutex_lock(&proc_lock);
	e = find_entry(path);
	if (e)
		remove_tree(e);
	mutex_unlock(&proc_lock);
	ukk_free(path);
	/* A missing entry is reported by the return value alone, without the warning remove_proc_entry
	   gives. */
	return e ? 0 : -ENOENT;
}

void proc_remove(struct proc_dir_entry *de)
{
	if (!de)
		return;
	mutex_lock(&proc_lock);
	remove_tree(de);
	mutex_unlock(&proc_lock);
}

void *PDE_DATA(const struct inode *inode)
{
	return ((struct proc_dir_entry *)inode->i_private)->data;
}

void proc_set_size(struct proc_dir_entry *de, loff_t size)
{
	(void)de;
	(void)size;
}

void ukk_proc_leftovers(struct ukk_scan *s)
{
	struct proc_dir_entry *e;

	mutex_lock(&proc_lock);
	for (e = entries; e; e = e->next) {
		/* Each entry is judged by its own owner, so a directory can be dropped while another
		   owner's child stays. */
		if (!e->removed && ukk_owned(s, e->owner)) {
			ukk_scan_emit(s, "proc entry %s still registered", e->path);
			uk_node_remove(e->path);
			e->removed = true;
		}
	}
	mutex_unlock(&proc_lock);
}

/* File operations of every proc file: forward to the entry's proc_ops. */
static struct proc_dir_entry *pde_of(struct file *file) { return file_inode(file)->i_private; }

static int proc_open(struct inode *inode, struct file *file)
{
	struct proc_dir_entry *e = inode->i_private;

	if (e->removed)
		return -ENOENT;
	if (e->single_show)
		return single_open(file, e->single_show, e->data);
	/* A missing proc_open counts as success, whereas a missing read or write handler gives -EIO. */
	return e->ops->proc_open ? e->ops->proc_open(inode, file) : 0;
}

static ssize_t proc_read(struct file *file, char __user *buf, size_t n, loff_t *ppos)
{
	struct proc_dir_entry *e = pde_of(file);

	if (e->removed)
		return -EIO;
	if (e->single_show)
		return seq_read(file, buf, n, ppos);
	return e->ops->proc_read ? e->ops->proc_read(file, buf, n, ppos) : -EIO;
}

static ssize_t proc_write(struct file *file, const char __user *buf, size_t n, loff_t *ppos)
{
	struct proc_dir_entry *e = pde_of(file);

	if (e->removed || e->single_show)
		return -EIO;
	return e->ops->proc_write ? e->ops->proc_write(file, buf, n, ppos) : -EIO;
}

static loff_t proc_lseek(struct file *file, loff_t off, int whence)
{
	struct proc_dir_entry *e = pde_of(file);

	if (e->single_show)
		return seq_lseek(file, off, whence);
	if (!e->removed && e->ops->proc_lseek)
		return e->ops->proc_lseek(file, off, whence);
	return default_llseek(file, off, whence);
}

static __poll_t proc_poll(struct file *file, struct poll_table_struct *pt)
{
	struct proc_dir_entry *e = pde_of(file);

	if (!e->single_show && !e->removed && e->ops->proc_poll)
		return e->ops->proc_poll(file, pt);
	/* Without a handler the file reports this fixed mask at once and does not register with pt. */
	return 0x0001 | 0x0004 | 0x0040 | 0x0100;
}

static long proc_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct proc_dir_entry *e = pde_of(file);

	if (!e->single_show && !e->removed && e->ops->proc_ioctl)
		return e->ops->proc_ioctl(file, cmd, arg);
	return -ENOTTY;
}

static int proc_release(struct inode *inode, struct file *file)
{
	struct proc_dir_entry *e = inode->i_private;

	/* The removed flag is not tested, so the seq_file state from single_open is freed even if the
	   entry went away while the file was open. */
	if (e->single_show)
		return single_release(inode, file);
	return e->ops->proc_release ? e->ops->proc_release(inode, file) : 0;
}

const struct file_operations ukk_proc_fops = {
	.open = proc_open,
	.read = proc_read,
	.write = proc_write,
	.llseek = proc_lseek,
	.poll = proc_poll,
	.unlocked_ioctl = proc_ioctl,
	.release = proc_release,
};

/* ---- seq_file: the whole text is produced at the first read ---- */
int seq_open(struct file *file, const struct seq_operations *op)
{
	struct seq_file *m;

	if (file->private_data)
		WARN_ON(1);
	m = kzalloc(sizeof(*m), GFP_KERNEL);
	if (!m)
		return -ENOMEM;
	mutex_init(&m->lock);
	/* The table is not copied, so it must outlive the open file. */
	m->op = op;
	m->file = file;
	file->private_data = m;
	return 0;
}

static int seq_fill(struct seq_file *m)
{
	loff_t pos = 0;
	void *p;
	int err = 0;

	/* A full buffer means the text did not fit: the size doubles and the iteration restarts from
	   position 0, so start, show and next must be repeatable. With 4096-byte pages, 5000 bytes of
	   text fail once and fit at 8192. */
	for (m->size = PAGE_SIZE;; m->size *= 2) {
		kvfree(m->buf);
		m->buf = kvmalloc(m->size, GFP_KERNEL);
		if (!m->buf)
			return -ENOMEM;
		m->count = 0;
		pos = 0;
		p = m->op->start(m, &pos);
		while (p && !IS_ERR(p)) {
			err = m->op->show(m, p);
			if (err < 0 || m->count == m->size)
				break;
			p = m->op->next(m, p, &pos);
		}
		/* stop runs after every start, even if p is NULL or an error, so whatever start acquired
		   is released before any return below. */
		m->op->stop(m, p);
		if (IS_ERR(p))
			return PTR_ERR(p);
		if (err < 0)
			return err;
		if (m->count < m->size)
			return 0;
	}
}

ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos)
{
	struct seq_file *m = file->private_data;
	ssize_t ret;

	mutex_lock(&m->lock);
	/* Reading at offset 0 produces fresh text, while later offsets continue in the same snapshot.
	   5000 bytes read in 4096-byte steps give 4096, 904 and then 0. */
	if (*ppos == 0 || !m->buf) {
		ret = seq_fill(m);
		if (ret) {
			mutex_unlock(&m->lock);
			return ret;
		}
	}
	ret = simple_read_from_buffer(buf, size, ppos, m->buf, m->count);
	mutex_unlock(&m->lock);
	return ret;
}

loff_t seq_lseek(struct file *file, loff_t offset, int whence)
{
	return default_llseek(file, offset, whence);
}

int seq_release(struct inode *inode, struct file *file)
{
	struct seq_file *m = file->private_data;

	(void)inode;
	kvfree(m->buf);
	kfree(m);
	return 0;
}

static void *single_start(struct seq_file *p, loff_t *pos)
{
	(void)p;
	/* The token is a non-NULL dummy element. single_next then ends the iteration, so show runs
	   once per fill. */
	return *pos ? NULL : SEQ_START_TOKEN;
}

static void *single_next(struct seq_file *p, void *v, loff_t *pos)
{
	(void)p;
	(void)v;
	++*pos;
	return NULL;
}

static void single_stop(struct seq_file *p, void *v)
{
	(void)p;
	(void)v;
}

int single_open(struct file *file, int (*show)(struct seq_file *, void *), void *data)
{
	/* Each open gets its own table because show differs per file; single_release frees it, or the
	   failure branch below does. */
	struct seq_operations *op = kmalloc(sizeof(*op), GFP_KERNEL);
	int res = -ENOMEM;

	if (op) {
		op->start = single_start;
		op->next = single_next;
		op->stop = single_stop;
		op->show = show;
		res = seq_open(file, op);
		if (!res)
			((struct seq_file *)file->private_data)->private = data;
		else
			kfree(op);
	}
	return res;
}

int single_release(struct inode *inode, struct file *file)
{
	/* Must be fetched before seq_release, which frees the seq_file holding the pointer. */
	const struct seq_operations *op = ((struct seq_file *)file->private_data)->op;
	int res = seq_release(inode, file);

	kfree(op);
	return res;
}

void seq_write(struct seq_file *m, const void *data, size_t len)
{
	/* Strictly less, so that count == size can only mean overflow. With size 4096 and count 4090,
	   5 bytes fit but 6 trigger a retry. */
	if (m->count + len < m->size) {
		memcpy(m->buf + m->count, data, len);
		m->count += len;
	} else {
		m->count = m->size; /* overflow: the buffer grows and the show runs again */
	}
}

void seq_vprintf(struct seq_file *m, const char *f, va_list args)
{
	int len;

	if (m->count < m->size) {
		len = uk_vsnprintf(m->buf + m->count, m->size - m->count, f, args);
		if (m->count + len < m->size) {
			m->count += len;
			return;
		}
	}
	/* Once set, this mark is sticky: later writes in the same pass add nothing. */
	m->count = m->size;
}

void seq_printf(struct seq_file *m, const char *f, ...)
{
	va_list args;

	va_start(args, f);
	seq_vprintf(m, f, args);
	va_end(args);
}

void seq_puts(struct seq_file *m, const char *s) { seq_write(m, s, strlen(s)); }
void seq_putc(struct seq_file *m, char c) { seq_write(m, &c, 1); }
