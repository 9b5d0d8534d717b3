/*
 * Provides member offsets and sizes as compile-time constants.
 */
#ifndef _LINUX_STDDEF_H
#define _LINUX_STDDEF_H
#include <linux/types.h>
#define offsetof(TYPE, MEMBER) __builtin_offsetof(TYPE, MEMBER)
/* The null pointer is never followed, as sizeof does not evaluate its operand. */
#define sizeof_field(TYPE, MEMBER) sizeof((((TYPE *)0)->MEMBER))
/* The first byte after the member: offset 8 and size 4 give 12. */
#define offsetofend(TYPE, MEMBER) \
	(offsetof(TYPE, MEMBER) + sizeof_field(TYPE, MEMBER))
#endif
