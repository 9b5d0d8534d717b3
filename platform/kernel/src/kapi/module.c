/* Module references and module parameters (load-time values and the files
 * under /sys/module/<module>/parameters). */
#include "internal.h"
#include <linux/moduleparam.h>

/* Forwards module reference counts and turns module parameters into text and back. A parameter
   carries a pointer to its variable in kp->arg and a set and get pair in its ops. ukk_param_set
   stores values at load, while param_read and param_write serve the parameter files through the
   same ops. String copies made at load are kept in a list until ukk_param_remove. The last part
   runs the leftover scans when a module is unloaded. */
bool try_module_get(struct module *module) { return uk_module_get(module) != 0; }
void module_put(struct module *module) { uk_module_put(module); }
void __module_get(struct module *module) { uk_module_get(module); }

/* Generates a static set and get function and the ops table that joins them. Base 0 lets the
   prefix choose the number base: "0x10" stores 16 and "010" stores 8. */
#define UK_PARAM_NUM(name, type, fmt, parse) \
	static int param_set_##name(const char *val, const struct kernel_param *kp) \
	{ \
		return parse(val, 0, (type *)kp->arg); \
	} \
	static int param_get_##name(char *buffer, const struct kernel_param *kp) \
	{ \
		return scnprintf(buffer, PAGE_SIZE, fmt "\n", *(type *)kp->arg); \
	} \
	const struct kernel_param_ops param_ops_##name = { \
		.set = param_set_##name, .get = param_get_##name, \
	}

static int kstrtoshort(const char *s, unsigned int base, short *res)
{
	long v;
	int r = kstrtol(s, base, &v);

	if (r)
		return r;
	/* Checked before narrowing: 40000 is refused, where a plain cast would store -25536. */
	if (v < -32768 || v > 32767)
		return -EINVAL;
	*res = (short)v;
	return 0;
}

static int kstrtoull_p(const char *s, unsigned int base, unsigned long long *res)
{
	return kstrtoull(s, base, res);
}

UK_PARAM_NUM(byte, unsigned char, "%hhu", kstrtou8);
UK_PARAM_NUM(short, short, "%hi", kstrtoshort);
UK_PARAM_NUM(ushort, unsigned short, "%hu", kstrtou16);
UK_PARAM_NUM(long, long, "%li", kstrtol);
UK_PARAM_NUM(ulong, unsigned long, "%lu", kstrtoul);
UK_PARAM_NUM(ullong, unsigned long long, "%llu", kstrtoull_p);

int param_set_int(const char *val, const struct kernel_param *kp)
{
	return kstrtoint(val, 0, (int *)kp->arg);
}

int param_get_int(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%i\n", *(int *)kp->arg);
}

const struct kernel_param_ops param_ops_int = { .set = param_set_int, .get = param_get_int };

int param_set_uint(const char *val, const struct kernel_param *kp)
{
	return kstrtouint(val, 0, (unsigned int *)kp->arg);
}

int param_get_uint(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%u\n", *(unsigned int *)kp->arg);
}

const struct kernel_param_ops param_ops_uint = { .set = param_set_uint, .get = param_get_uint };

int param_set_bool(const char *val, const struct kernel_param *kp)
{
	/* A bare name means true. */
	if (!val || !*val)
		val = "1";
	return kstrtobool(val, (bool *)kp->arg);
}

int param_get_bool(char *buffer, const struct kernel_param *kp)
{
	return sprintf(buffer, "%c\n", *(bool *)kp->arg ? 'Y' : 'N');
}

const struct kernel_param_ops param_ops_bool = { .set = param_set_bool, .get = param_get_bool };

/* charp values set by the loader are the stand-in's copies. */
static int param_set_charp(const char *val, const struct kernel_param *kp)
{
	/* A string of 1024 characters is accepted, one of 1025 is refused. val must not be null here. */
	if (strlen(val) > 1024)
		return -ENOSPC;
	*(char **)kp->arg = ukk_strdup(val);
	return 0;
}

static int param_get_charp(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%s\n", *(char **)kp->arg ? *(char **)kp->arg : "(null)");
}

const struct kernel_param_ops param_ops_charp = { .set = param_set_charp, .get = param_get_charp };

static int param_set_copystring(const char *val, const struct kernel_param *kp)
{
	const struct kparam_string *kps = kp->str;

	/* The terminator counts: maxlen 8 holds seven characters. A longer value is refused whole, not
	   cut. */
	if (strlen(val) + 1 > kps->maxlen)
		return -ENOSPC;
	strcpy(kps->string, val);
	return 0;
}

static int param_get_string(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%s\n", kp->str->string);
}

const struct kernel_param_ops param_ops_string = {
	.set = param_set_copystring, .get = param_get_string,
};

/* Strings set at load are kept to be freed at unload. */
struct charp_copy {
	/* Key for removal; a parameter set twice has two entries with the same kp. */
	const struct kernel_param *kp;
	char *value;
	struct charp_copy *next;
};
static struct charp_copy *charp_copies;

int ukk_param_set(void *param, const char *val)
{
	const struct kernel_param *kp = param;
	int err;

	if (!kp->ops->set)
		return -EPERM;
	err = kp->ops->set(val, kp);
	/* Strings are recognised by the address of the standard charp ops. A parameter with ops of its
	   own must look after its own memory. */
	if (!err && kp->ops == &param_ops_charp) {
		struct charp_copy *c = ukk_zalloc(sizeof(*c));

		c->kp = kp;
		c->value = *(char **)kp->arg;
		c->next = charp_copies;
		charp_copies = c;
	}
	return err;
}

void ukk_param_remove(void *param)
{
	struct charp_copy **pp = &charp_copies;

	while (*pp) {
		struct charp_copy *c = *pp;

		/* The walk goes on after a match to catch earlier copies for the same parameter. The
		   variable is not reset, so it must not be read afterwards. */
		if (c->kp == param) {
			*pp = c->next;
			ukk_free(c->value);
			ukk_free(c);
		} else {
			pp = &c->next;
		}
	}
}

/* /sys/module/<module>/parameters/<name> */
static ssize_t param_read(struct file *file, char __user *buf, size_t n, loff_t *ppos)
{
	const struct kernel_param *kp = file_inode(file)->i_private;
	char page[PAGE_SIZE];
	int len;

	if (!kp->ops->get)
		return -EPERM;
	memset(page, 0, sizeof(page));
	/* The value is formatted afresh for each read and ppos then selects the part to return, so a
	   value changed between two partial reads can come out mixed. */
	len = kp->ops->get(page, kp);
	if (len < 0)
		return len;
	return simple_read_from_buffer(buf, n, ppos, page, len);
}

static ssize_t param_write(struct file *file, const char __user *buf, size_t n, loff_t *ppos)
{
	const struct kernel_param *kp = file_inode(file)->i_private;
	char page[PAGE_SIZE];
	int err;

	(void)ppos;
	if (!kp->ops->set)
		return -EPERM;
	/* One byte is held back so that the zeroed page still ends the text. Longer writes are cut,
	   and the shortened count is what the caller gets back. */
	if (n > PAGE_SIZE - 1)
		n = PAGE_SIZE - 1;
	memset(page, 0, sizeof(page));
	if (copy_from_user(page, buf, n))
		return -EFAULT;
	err = kp->ops->set(page, kp);
	return err ? err : (ssize_t)n;
}

const struct file_operations ukk_param_fops = {
	.read = param_read,
	.write = param_write,
	.llseek = default_llseek,
};

/* ---- leftovers at unload ---- */
void ukk_scan_emit(struct ukk_scan *s, const char *fmt, ...)
{
	char text[512];
	va_list ap;

	va_start(ap, fmt);
	/* Text beyond 511 characters is cut. The buffer is on the stack, so emit must copy what it
	   wants to keep. */
	uk_vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	s->emit(text, s->ctx_emit);
}

void ukk_leftovers(int (*in_module)(const void *addr, void *ctx), void *ctx,
		   void (*emit)(const char *text, void *ctx), void *emit_ctx)
{
	/* The scan record lives for this call only, so the scanners must not keep a pointer to it. */
	struct ukk_scan s = {
		.in_module = in_module, .ctx = ctx, .emit = emit, .ctx_emit = emit_ctx,
	};

	ukk_chrdev_leftovers(&s);
	ukk_device_leftovers(&s);
	ukk_proc_leftovers(&s);
	ukk_sysctl_leftovers(&s);
	ukk_notifier_leftovers(&s);
	ukk_mtd_leftovers(&s);
	ukk_net_leftovers(&s);
	ukk_memory_leftovers(&s);
}
