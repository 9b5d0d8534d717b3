/* String and memory functions.  The plain ones share the C library's code
 * (the semantics are the same); the kernel-only ones are the stand-in's. */
#ifndef _LINUX_STRING_H
#define _LINUX_STRING_H
#include <linux/types.h>
#include <linux/compiler.h>
#include <linux/err.h>

/* The regions must not overlap; use memmove when they might. */
void *memcpy(void *dest, const void *src, size_t n);
void *memmove(void *dest, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t maxlen);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int strcasecmp(const char *a, const char *b);
int strncasecmp(const char *a, const char *b, size_t n);
char *strcpy(char *dest, const char *src);
/* Leaves dest unterminated when src has n or more characters, and fills the rest with zeros when
   it is shorter. */
char *strncpy(char *dest, const char *src, size_t n);
char *strcat(char *dest, const char *src);
char *strncat(char *dest, const char *src, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *h, const char *n);
/* Writes a NUL over the delimiter and moves *s past it, so the string must be writable. Adjacent
   delimiters give empty tokens. */
char *strsep(char **s, const char *delim);
char *strpbrk(const char *s, const char *accept);
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
/* Returns the length of src, so a result of size or more means the copy was cut. The asm label
   links calls to uk_k_strlcpy, keeping them apart from a function of the plain name in the C
   library. */
size_t strlcpy(char *dest, const char *src, size_t size) __asm__("uk_k_strlcpy");
/* Returns the number of characters copied, or -E2BIG if src did not fit; dest is terminated unless
   count is 0. */
ssize_t strscpy(char *dest, const char *src, size_t count);
/* Cuts trailing blanks in place and returns the first non-blank, so keep the original pointer for
   freeing. */
char *strim(char *s);
char *skip_spaces(const char *str);
/* Treats strings as equal even if one ends in a newline, as text written from a shell does. */
int sysfs_streq(const char *a, const char *b);
/* A clear that the compiler may not drop, even if the memory is not read again. */
void memzero_explicit(void *s, size_t count);
char *kstrdup(const char *s, gfp_t gfp);
char *kstrndup(const char *s, size_t max, gfp_t gfp);
void *kmemdup(const void *src, size_t len, gfp_t gfp);
/* Reports failure as an error pointer, so test it with IS_ERR and not against NULL. */
void *memdup_user(const void __user *src, size_t len);
#endif
