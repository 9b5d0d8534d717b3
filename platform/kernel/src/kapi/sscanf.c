/* sscanf as the kernel's: it returns the number of conversions made (never
 * -1), a blank in the format matches any run of blanks, numbers take no
 * leading "+" (and %u no "-"), the first character after blanks and sign
 * must be a digit of the base, values wrap instead of saturating, and a
 * field width counts a sign and a "0x" prefix.  %[ takes a plain set of
 * characters (no ranges) and needs a width. */
#include "internal.h"
#include <linux/ctype.h>
#include "numparse.h"

/* One integer conversion: its base, signedness and size qualifier. */
struct conv {
	unsigned int base;
	bool is_signed;
	char qual; /* 0, 'H' (hh), 'h', 'l', 'L' (ll), 'z' */
};

static void store(const struct conv *c, va_list *ap, unsigned long long v)
{
	switch (c->qual) {
	case 'H':
		*va_arg(*ap, unsigned char *) = (unsigned char)v;
		break;
	case 'h':
		*va_arg(*ap, unsigned short *) = (unsigned short)v;
		break;
	case 'l':
		*va_arg(*ap, unsigned long *) = (unsigned long)v;
		break;
	case 'L':
		*va_arg(*ap, unsigned long long *) = v;
		break;
	case 'z':
		*va_arg(*ap, size_t *) = (size_t)v;
		break;
	default:
		*va_arg(*ap, unsigned int *) = (unsigned int)v;
		break;
	}
}

static bool is_digit_of(char c, unsigned int base)
{
	if (base == 16)
		return isxdigit(c);
	if (base == 8)
		return c >= '0' && c <= '7';
	return isdigit(c); /* 10, and 0 (which picks its base later) */
}

/* Reads the number at *str; false when there is none. */
static bool convert(const char **str, int width, const struct conv *c, va_list *ap)
{
	size_t max = width > 0 ? (size_t)width : INT_MAX;
	const char *s = skip_spaces(*str);
	char first = *s;
	char *next;
	unsigned long long v;

	if (c->is_signed && first == '-') {
		if (width == 1)
			return false;
		first = s[1];
	}
	if (!first || !is_digit_of(first, c->base))
		return false;
	if (c->is_signed)
		v = (unsigned long long)ukk_strntoll(s, max, &next, c->base);
	else
		v = ukk_strntoull(s, max, &next, c->base);
	store(c, ap, v);
	*str = next;
	return true;
}

/* %[set]: returns false (and the scan stops) for a bad set or no match. */
static bool scan_set(const char **fmt, const char **str, int width, char *out)
{
	const char *f = *fmt;
	bool negate = *f == '^';
	const char *set, *s = *str;
	size_t len;

	if (width < 0)
		return false;
	if (negate)
		f++;
	set = f;
	while (*f && *f != ']')
		f++;
	len = f - set;
	if (!*f || !len)
		return false;
	*fmt = f + 1;
#define IN_SET(ch) ((ch) && (memchr(set, (ch), len) != NULL) != negate)
	if (!IN_SET(*s))
		return false;
	while (IN_SET(*s) && width--)
		*out++ = *s++;
#undef IN_SET
	*out = '\0';
	*str = s;
	return true;
}

static int scan(const char *buf, const char *fmt, va_list *ap)
{
	const char *str = buf;
	int num = 0;

	while (*fmt) {
		struct conv c = { 10, false, 0 };
		int width = -1;

		if (isspace(*fmt)) {
			fmt = skip_spaces(fmt);
			str = skip_spaces(str);
		}
		if (!*fmt)
			break;
		if (*fmt != '%') {
			if (*fmt++ != *str++)
				break;
			continue;
		}
		fmt++;
		if (*fmt == '*') { /* skip a word of input and the conversion */
			if (!*str)
				break;
			while (*fmt && !isspace(*fmt) && *fmt != '%') {
				if (*fmt++ == '[')
					return num;
			}
			while (*str && !isspace(*str))
				str++;
			continue;
		}
		if (isdigit(*fmt)) {
			width = 0;
			for (; isdigit(*fmt); fmt++) {
				if (width < S16_MAX)
					width = width * 10 + (*fmt - '0');
			}
			if (width <= 0)
				break;
		}
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z') {
			c.qual = *fmt++;
			if (c.qual == 'h' && *fmt == 'h') {
				c.qual = 'H';
				fmt++;
			} else if (c.qual == 'l' && *fmt == 'l') {
				c.qual = 'L';
				fmt++;
			}
		}
		if (!*fmt)
			break;
		if (*fmt == 'n') {
			*va_arg(*ap, int *) = str - buf;
			fmt++;
			continue;
		}
		if (!*str)
			break;
		switch (*fmt++) {
		case 'c': {
			char *out = va_arg(*ap, char *);

			if (width < 0)
				width = 1;
			do {
				*out++ = *str++;
			} while (--width > 0 && *str);
			num++;
			continue;
		}
		case 's': {
			char *out = va_arg(*ap, char *);

			if (width < 0)
				width = S16_MAX;
			str = skip_spaces(str);
			while (*str && !isspace(*str) && width--)
				*out++ = *str++;
			*out = '\0';
			num++;
			continue;
		}
		case '[':
			if (!scan_set(&fmt, &str, width, va_arg(*ap, char *)))
				return num;
			num++;
			continue;
		case '%':
			if (*str++ != '%')
				return num;
			continue;
		case 'o':
			c.base = 8;
			break;
		case 'x':
		case 'X':
			c.base = 16;
			break;
		case 'i':
			c.base = 0;
			c.is_signed = true;
			break;
		case 'd':
			c.is_signed = true;
			break;
		case 'u':
			break;
		default:
			return num;
		}
		if (!convert(&str, width, &c, ap))
			break;
		num++;
	}
	return num;
}

int vsscanf(const char *buf, const char *fmt, va_list args)
{
	va_list ap;
	int n;

	va_copy(ap, args);
	n = scan(buf, fmt, &ap);
	va_end(ap);
	return n;
}

int sscanf(const char *buf, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsscanf(buf, fmt, ap);
	va_end(ap);
	return n;
}
