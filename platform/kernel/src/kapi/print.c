/* printk, the formatting functions with the kernel's rules, WARN and BUG. */
#include "internal.h"
#include <linux/device.h>
#include <linux/sysfs.h>

/* Formats text through uk_vsnprintf and hands it to the log, to a caller's buffer or to new
   memory. A printk goes through vprintk, which renders into a stack buffer, has split_level strip
   the level prefixes, drops trailing newlines and appends the rest to the log. Warnings also go to
   uk_report, while BUG and panic end in uk_fatal. The device and hex dump printers build a line
   and pass it to printk with the level in front, because split_level looks only at the start of
   the text. */
static int split_level(const char **text)
{
	const char *s = *text;
	int level = -1;

	/* Several prefixes may be stacked and the last digit wins: SOH 6 SOH 4 gives 4. A 'c' counts
	   only while no digit has been seen, and other letters are skipped. Testing s[1] keeps the
	   step of two from passing the terminator. */
	while (s[0] == KERN_SOH_ASCII && s[1]) {
		if (s[1] >= '0' && s[1] <= '7')
			level = s[1] - '0';
		else if (s[1] == 'c' && level < 0)
			level = -2; /* continuation */
		s += 2;
	}
	*text = s;
	return level;
}

int vprintk(const char *fmt, va_list args)
{
	char buf[1024];
	const char *text = buf;
	/* len is the full formatted length, prefix and newlines included, even when the text is cut to
	   1023 characters; printk returns it unchanged. */
	int len = uk_vsnprintf(buf, sizeof(buf), fmt, args);
	int level = split_level(&text);
	size_t n = strlen(text);

	if (level == -1)
		level = LOGLEVEL_WARNING; /* the default message level */
	if (level == -2)
		level = LOGLEVEL_INFO;
	while (n && text[n - 1] == '\n')
		n--;
	/* The newlines are still in the buffer, so the length n, not the terminator, marks the end. */
	uk_log_append(level, text, n);
	return len;
}

int printk(const char *fmt, ...)
{
	va_list ap;
	int r;

	va_start(ap, fmt);
	r = vprintk(fmt, ap);
	va_end(ap);
	return r;
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	return uk_vsnprintf(buf, size, fmt, args);
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int r;

	va_start(ap, fmt);
	r = uk_vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return r;
}

int vsprintf(char *buf, const char *fmt, va_list args)
{
	/* INT_MAX means no real bound: the caller must supply a buffer large enough for the whole
	   result. */
	return uk_vsnprintf(buf, INT_MAX, fmt, args);
}

int sprintf(char *buf, const char *fmt, ...)
{
	va_list ap;
	int r;

	va_start(ap, fmt);
	r = uk_vsnprintf(buf, INT_MAX, fmt, ap);
	va_end(ap);
	return r;
}

int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	int i = uk_vsnprintf(buf, size, fmt, args);

	if (likely((size_t)i < size))
		return i;
	/* The text was cut, so the answer is what was stored, not what was wanted: 12 characters into
	   a size of 8 return 7. Size 0 stores nothing and returns 0. */
	return size ? (int)size - 1 : 0;
}

int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int r;

	va_start(ap, fmt);
	r = vscnprintf(buf, size, fmt, ap);
	va_end(ap);
	return r;
}

char *ukk_vasprintf(const char *fmt, va_list ap)
{
	va_list cp;
	int len;
	char *p;

	/* The measuring pass uses up its argument list, so it works on a copy and ap stays intact for
	   the second pass. */
	va_copy(cp, ap);
	len = uk_vsnprintf(NULL, 0, fmt, cp);
	va_end(cp);
	p = ukk_zalloc(len + 1);
	uk_vsnprintf(p, len + 1, fmt, ap);
	return p;
}

char *ukk_asprintf(const char *fmt, ...)
{
	va_list ap;
	char *p;

	va_start(ap, fmt);
	p = ukk_vasprintf(fmt, ap);
	va_end(ap);
	return p;
}

char *kasprintf(gfp_t gfp, const char *fmt, ...)
{
	va_list ap, cp;
	int len;
	char *p;

	va_start(ap, fmt);
	va_copy(cp, ap);
	len = uk_vsnprintf(NULL, 0, fmt, cp);
	va_end(cp);
	/* Sleeping is allowed only if gfp permits blocking. A failed allocation returns NULL, after
	   va_end has still been run. */
	p = uk_alloc(len + 1, gfpflags_allow_blocking(gfp) ? UK_ALLOC_MAY_SLEEP | UK_ALLOC_TRACK :
			   UK_ALLOC_TRACK, UK_CALLER);
	if (p)
		uk_vsnprintf(p, len + 1, fmt, ap);
	va_end(ap);
	return p;
}

void __uk_warn(const char *file, int line, const char *func, const char *fmt, ...)
{
	char msg[512];
	va_list ap;

	va_start(ap, fmt);
	uk_vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	printk(KERN_WARNING "WARNING: CPU: 0 at %s:%d %s\n", file, line, func);
	uk_report("WARNING at %s:%d %s()%s%s", file, line, func, msg[0] ? ": " : "", msg);
}

void __uk_bug(const char *file, int line, const char *func)
{
	uk_fatal("kernel BUG at %s:%d %s()", file, line, func);
}

void panic(const char *fmt, ...)
{
	char msg[512];
	va_list ap;

	va_start(ap, fmt);
	uk_vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	uk_fatal("Kernel panic - not syncing: %s", msg);
}

void dump_stack(void)
{
	printk(KERN_WARNING "Call Trace: (not available in the stand-in)\n");
}

void print_hex_dump(const char *level, const char *prefix_str, int prefix_type,
		    int rowsize, int groupsize, const void *buf, size_t len, bool ascii)
{
	const u8 *p = buf;
	char line[256];
	size_t i, j;
	int n;

	(void)groupsize;
	if (rowsize != 16 && rowsize != 32)
		rowsize = 16;
	for (i = 0; i < len; i += rowsize) {
		n = 0;
		/* Other prefix types add nothing here. A 32-byte row needs 96 characters of hex, 32 of
		   ASCII and the offset, which fits in line. */
		if (prefix_type == DUMP_PREFIX_OFFSET)
			n += scnprintf(line + n, sizeof(line) - n, "%.8zx: ", i);
		for (j = i; j < len && j < i + rowsize; j++)
			n += scnprintf(line + n, sizeof(line) - n, "%02x ", p[j]);
		if (ascii)
			for (j = i; j < len && j < i + rowsize; j++)
				n += scnprintf(line + n, sizeof(line) - n, "%c",
					       p[j] >= 0x20 && p[j] < 0x7f ? p[j] : '.');
		printk("%s%s%s\n", level, prefix_str, line);
	}
}

int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	unsigned long now = jiffies;
	int ret;

	(void)func;
	/* An interval of 0 turns limiting off, and the lock is not taken. */
	if (!rs->interval)
		return 1;
	while (__atomic_exchange_n(&rs->lock, 1, __ATOMIC_ACQUIRE))
		uk_cpu_relax();
	if (!rs->begin)
		rs->begin = now;
	/* The window has expired: report what was dropped and start a new one. With printk_ratelimit's
	   settings, ten calls pass in five seconds, the eleventh returns 0 and counts as missed, and
	   the first call after the window prints that count. */
	if (time_is_before_jiffies(rs->begin + rs->interval)) {
		if (rs->missed)
			printk(KERN_WARNING "%s: %d callbacks suppressed\n", func, rs->missed);
		rs->begin = now;
		rs->printed = 0;
		rs->missed = 0;
	}
	if (rs->burst && rs->burst > rs->printed) {
		rs->printed++;
		ret = 1;
	} else {
		rs->missed++;
		ret = 0;
	}
	__atomic_store_n(&rs->lock, 0, __ATOMIC_RELEASE);
	return ret;
}

int printk_ratelimit(void)
{
	static DEFINE_RATELIMIT_STATE(rs, 5 * HZ, 10);

	return __ratelimit(&rs);
}

void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
{
	char msg[768];
	va_list ap;

	va_start(ap, fmt);
	uk_vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	if (dev && dev->driver && dev->driver->name)
		printk("%s%s %s: %s", level, dev->driver->name, dev_name(dev), msg);
	else
		printk("%s%s: %s", level, dev ? dev_name(dev) : "(NULL device *)", msg);
}

int sysfs_emit(char *buf, const char *fmt, ...)
{
	va_list ap;
	int len;

	/* The buffer must be non-NULL and start on a page boundary, because the bound used below is a
	   whole page from buf. */
	if (WARN(!buf || ((unsigned long)buf & (PAGE_SIZE - 1)),
		 "invalid sysfs_emit: buf:%p\n", buf))
		return 0;
	va_start(ap, fmt);
	len = vscnprintf(buf, PAGE_SIZE, fmt, ap);
	va_end(ap);
	return len;
}

int sysfs_emit_at(char *buf, int at, const char *fmt, ...)
{
	va_list ap;
	int len;

	if (WARN(!buf || ((unsigned long)buf & (PAGE_SIZE - 1)) || at < 0 || at >= (int)PAGE_SIZE,
		 "invalid sysfs_emit_at: buf:%p at:%d\n", buf, at))
		return 0;
	va_start(ap, fmt);
	len = vscnprintf(buf + at, PAGE_SIZE - at, fmt, ap);
	va_end(ap);
	/* Counts only the characters added at this offset, so callers sum the results to get the next
	   at. */
	return len;
}
