/*
 * Character tests and conversions for ASCII alone, independent of locale. Values outside the
 * tested ranges, negative ones included, fail the tests and pass through the case conversions
 * unchanged.
 */
#ifndef _LINUX_CTYPE_H
#define _LINUX_CTYPE_H
static inline int isdigit(int c) { return c >= '0' && c <= '9'; }
static inline int isxdigit(int c)
{
	return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
static inline int isspace(int c)
{
	/* The range from tab to carriage return also takes in newline, vertical tab and form feed. */
	return c == ' ' || (c >= '\t' && c <= '\r');
}
static inline int isupper(int c) { return c >= 'A' && c <= 'Z'; }
static inline int islower(int c) { return c >= 'a' && c <= 'z'; }
static inline int isalpha(int c) { return isupper(c) || islower(c); }
static inline int isalnum(int c) { return isalpha(c) || isdigit(c); }
static inline int isprint(int c) { return c >= 0x20 && c < 0x7f; }
static inline int tolower(int c) { return isupper(c) ? c - 'A' + 'a' : c; }
static inline int toupper(int c) { return islower(c) ? c - 'a' + 'A' : c; }
/* 'F' is lowered to 'f' and gives 15; a non-hex character gives -1, so keep the result signed. */
static inline int hex_to_bin(unsigned char ch)
{
	if (isdigit(ch))
		return ch - '0';
	ch = tolower(ch);
	if (ch >= 'a' && ch <= 'f')
		return ch - 'a' + 10;
	return -1;
}
#endif
