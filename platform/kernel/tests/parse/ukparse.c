// SPDX-License-Identifier: GPL-2.0
/*
 * ukparse: prints, in /proc/ukparse, what the kernel's number parsers make
 * of a table of awkward inputs (prefixes, blanks, signs, overflow, widths).
 * Loaded in Debian's kernel under qemu and in the stand-in, the two files
 * must agree line for line with parse_expected.txt, which was taken from the
 * real kernel.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/kstrtox.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/string.h>

// Reading /proc/ukparse passes each string of the table through three groups of parsers:
// simple_strto*, kstrto* and sscanf. Each parser call prints one line with the quoted input, the
// parser with its base or format, and then its results. Nothing is kept between reads, so the text
// is worked out anew each time. Its order is that of this table and of the calls below, so a new
// input or call shifts the lines after it.
static const char *const inputs[] = {
	"0", "5", "0x0x5", "0x", "0X1f", "0x1G", " 5", "  -5", "\t7", "+5", "-5", "-0",
	"-+5", "+-5", "--5", "010", "08", "0x10", "1f", "ff\n", "5\n", "5\n\n", "5 ", "",
	"x", "-", "12abc", "0b101", "255", "256", "-128", "-129", "4294967295",
	"4294967296", "2147483647", "2147483648", "-2147483648", "-2147483649",
	"18446744073709551615", "18446744073709551616", "99999999999999999999",
	"0xffffffffffffffff", "0x1ffffffffffffffff", "9223372036854775807",
	"9223372036854775808", "-9223372036854775808", "-9223372036854775809",
	"%", "12 34", "1234567",
};

/* Inputs are printed with their control characters escaped. */
static void put_input(struct seq_file *m, const char *s)
{
	// The quotes make blanks and the empty input visible: "" alone still prints a pair of quotes.
	seq_putc(m, '"');
	for (; *s; s++) {
		// A raw newline would split one row into two lines and upset a line by line comparison.
		if (*s == '\n')
			seq_puts(m, "\\n");
		else if (*s == '\t')
			seq_puts(m, "\\t");
		else
			seq_putc(m, *s);
	}
	seq_puts(m, "\" ");
}

// These parsers return no error, so the offset of end from s is the only sign of where they
// stopped. "12abc" in base 10 gives 12 with end 2, while in base 16 all five characters are
// digits.
static void simple_rows(struct seq_file *m, const char *s)
{
	static const unsigned int bases[] = { 0, 8, 10, 16 };
	char *end;
	unsigned long long ull;
	long long ll;
	unsigned long ul;
	long l;
	size_t i;

	// Base 0 lets the prefix choose the base: "010" is 8 there but 10 in base 10, where the
	// leading zero means nothing.
	for (i = 0; i < ARRAY_SIZE(bases); i++) {
		ul = simple_strtoul(s, &end, bases[i]);
		put_input(m, s);
		seq_printf(m, "simple_strtoul/%u %lu end %d\n", bases[i], ul, (int)(end - s));
		l = simple_strtol(s, &end, bases[i]);
		put_input(m, s);
		seq_printf(m, "simple_strtol/%u %ld end %d\n", bases[i], l, (int)(end - s));
	}
	ull = simple_strtoull(s, &end, 0);
	put_input(m, s);
	seq_printf(m, "simple_strtoull/0 %llu end %d\n", ull, (int)(end - s));
	ll = simple_strtoll(s, &end, 0);
	put_input(m, s);
	seq_printf(m, "simple_strtoll/0 %lld end %d\n", ll, (int)(end - s));
}

// Every result is set to 7 before its call. The kstrto functions store only on success, so a row
// with a negative code should still show 7. "256" through kstrtou8 gives -34 (ERANGE) and 7, while
// "255" gives 0 and 255.
static void kstrto_rows(struct seq_file *m, const char *s)
{
	static const unsigned int bases[] = { 0, 10, 16 };
	unsigned long long ull;
	long long ll;
	unsigned long ul;
	long l;
	unsigned int ui;
	int si;
	u16 u16v;
	u8 u8v;
	s8 s8v;
	int rc;
	size_t i;

	for (i = 0; i < ARRAY_SIZE(bases); i++) {
		// Set again on each pass, since a success in the base before would otherwise show up as
		// the value of a failed call.
		ull = 7;
		rc = kstrtoull(s, bases[i], &ull);
		put_input(m, s);
		seq_printf(m, "kstrtoull/%u %d %llu\n", bases[i], rc, ull);
		ll = 7;
		rc = kstrtoll(s, bases[i], &ll);
		put_input(m, s);
		seq_printf(m, "kstrtoll/%u %d %lld\n", bases[i], rc, ll);
	}
	ul = 7;
	rc = kstrtoul(s, 0, &ul);
	put_input(m, s);
	seq_printf(m, "kstrtoul/0 %d %lu\n", rc, ul);
	l = 7;
	rc = kstrtol(s, 0, &l);
	put_input(m, s);
	seq_printf(m, "kstrtol/0 %d %ld\n", rc, l);
	ui = 7;
	rc = kstrtouint(s, 0, &ui);
	put_input(m, s);
	seq_printf(m, "kstrtouint/0 %d %u\n", rc, ui);
	si = 7;
	rc = kstrtoint(s, 0, &si);
	put_input(m, s);
	seq_printf(m, "kstrtoint/0 %d %d\n", rc, si);
	u16v = 7;
	rc = kstrtou16(s, 0, &u16v);
	put_input(m, s);
	seq_printf(m, "kstrtou16/0 %d %u\n", rc, u16v);
	u8v = 7;
	rc = kstrtou8(s, 0, &u8v);
	put_input(m, s);
	seq_printf(m, "kstrtou8/0 %d %u\n", rc, u8v);
	// The signed byte takes -128 to 127, so "-128" is stored, while "-129" and "255" are out of
	// range.
	s8v = 7;
	rc = kstrtos8(s, 0, &s8v);
	put_input(m, s);
	seq_printf(m, "kstrtos8/0 %d %d\n", rc, s8v);
}

// Here rc counts the conversions stored, and a variable that still holds its preset shows that its
// conversion was not reached or did not match.
static void sscanf_rows(struct seq_file *m, const char *s)
{
	unsigned long long ull;
	long long ll;
	unsigned int ui, ui2;
	int si, si2, n, rc;
	unsigned char hhu;
	short hd;
	// %7s stores up to seven characters and a terminating zero, which fills this array exactly; a
	// wider format needs a larger array.
	char word[8];

	si = 7;
	rc = sscanf(s, "%d", &si);
	put_input(m, s);
	seq_printf(m, "sscanf %%d %d %d\n", rc, si);
	ui = 7;
	rc = sscanf(s, "%u", &ui);
	put_input(m, s);
	seq_printf(m, "sscanf %%u %d %u\n", rc, ui);
	ui = 7;
	rc = sscanf(s, "%x", &ui);
	put_input(m, s);
	seq_printf(m, "sscanf %%x %d %x\n", rc, ui);
	ui = 7;
	rc = sscanf(s, "%o", &ui);
	put_input(m, s);
	seq_printf(m, "sscanf %%o %d %o\n", rc, ui);
	si = 7;
	rc = sscanf(s, "%i", &si);
	put_input(m, s);
	seq_printf(m, "sscanf %%i %d %d\n", rc, si);
	ll = 7;
	rc = sscanf(s, "%lld", &ll);
	put_input(m, s);
	seq_printf(m, "sscanf %%lld %d %lld\n", rc, ll);
	ull = 7;
	rc = sscanf(s, "%llx", &ull);
	put_input(m, s);
	seq_printf(m, "sscanf %%llx %d %llx\n", rc, ull);
	hhu = 7;
	rc = sscanf(s, "%hhu", &hhu);
	put_input(m, s);
	seq_printf(m, "sscanf %%hhu %d %u\n", rc, hhu);
	hd = 7;
	rc = sscanf(s, "%hd", &hd);
	put_input(m, s);
	seq_printf(m, "sscanf %%hd %d %d\n", rc, hd);
	ui = 7;
	// %n stores the number of characters consumed and does not add to rc, so -1 is the sign that
	// scanning stopped before it.
	n = -1;
	rc = sscanf(s, "%2x%n", &ui, &n);
	put_input(m, s);
	seq_printf(m, "sscanf %%2x%%n %d %x %d\n", rc, ui, n);
	si = 7;
	si2 = 7;
	rc = sscanf(s, "%d %d", &si, &si2);
	put_input(m, s);
	seq_printf(m, "sscanf %%d_%%d %d %d %d\n", rc, si, si2);
	ui = 7;
	ui2 = 7;
	// The widths split one run of digits: "1234567" gives 1 and 234 with rc 2.
	rc = sscanf(s, "%1u%3u", &ui, &ui2);
	put_input(m, s);
	seq_printf(m, "sscanf %%1u%%3u %d %u %u\n", rc, ui, ui2);
	// The empty input stores no word, and the row below prints word all the same, so it must
	// already hold a terminated string.
	strscpy(word, "-", sizeof(word));
	n = -1;
	rc = sscanf(s, "%7s%n", word, &n);
	put_input(m, s);
	seq_printf(m, "sscanf %%7s%%n %d [%s] %d\n", rc, word, n);
	si = 7;
	// The doubled percent sign matches a literal one and is not counted: the input "%" gives rc 0
	// and leaves 7.
	rc = sscanf(s, "%%%d", &si);
	put_input(m, s);
	seq_printf(m, "sscanf %%%%%%d %d %d\n", rc, si);
	si = 7;
	// The literal 0x is matched first and the rest is read as decimal, so "0x10" gives 10 and not
	// 16.
	rc = sscanf(s, "0x%d", &si);
	put_input(m, s);
	seq_printf(m, "sscanf 0x%%d %d %d\n", rc, si);
}

// seq_file calls this again with a larger buffer when the output did not fit, so it must have no
// side effects.
static int ukparse_show(struct seq_file *m, void *v)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(inputs); i++) {
		simple_rows(m, inputs[i]);
		kstrto_rows(m, inputs[i]);
		sscanf_rows(m, inputs[i]);
	}
	return 0;
}

static struct proc_dir_entry *ukparse_entry;

static int __init ukparse_init(void)
{
	ukparse_entry = proc_create_single_data("ukparse", 0444, NULL, ukparse_show, NULL);
	return ukparse_entry ? 0 : -ENOMEM;
}

static void __exit ukparse_exit(void)
{
	// The entry points at ukparse_show, so it has to go before the module's code does.
	proc_remove(ukparse_entry);
}

module_init(ukparse_init);
module_exit(ukparse_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("The kernel's number parsers on a table of awkward inputs");
