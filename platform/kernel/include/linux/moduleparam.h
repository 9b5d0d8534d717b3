/* Module parameters: set from the load command line and shown (and, by mode,
 * written) under /sys/module/<module>/parameters. */
#ifndef _LINUX_MODULEPARAM_H
#define _LINUX_MODULEPARAM_H
#include <linux/types.h>
#include <linux/init.h>
#include <linux/stringify.h>

struct kernel_param;
/* Converts one kind of parameter to and from text. Both set and get receive the whole
   kernel_param, so they find the variable through its union. */
struct kernel_param_ops {
	unsigned int flags;
	int (*set)(const char *val, const struct kernel_param *kp);
	int (*get)(char *buffer, const struct kernel_param *kp);
	void (*free)(void *arg);
};
struct kernel_param {
	const char *name;
	struct module *mod;
	const struct kernel_param_ops *ops;
	const u16 perm;
	s8 level;
	u8 flags;
	/* Nothing in the struct records which member is in use; it follows from ops. The string ops
	   need str, while the plain types use arg as a pointer to the variable. */
	union {
		void *arg;
		const struct kparam_string *str;
		const struct kparam_array *arr;
	};
};
/* Describes a caller-owned character buffer and its full length, since a bare pointer would not
   tell the setter where to stop. */
struct kparam_string {
	unsigned int maxlen;
	char *string;
};

extern const struct kernel_param_ops param_ops_byte;
extern const struct kernel_param_ops param_ops_short;
extern const struct kernel_param_ops param_ops_ushort;
extern const struct kernel_param_ops param_ops_int;
extern const struct kernel_param_ops param_ops_uint;
extern const struct kernel_param_ops param_ops_long;
extern const struct kernel_param_ops param_ops_ulong;
extern const struct kernel_param_ops param_ops_ullong;
extern const struct kernel_param_ops param_ops_charp;
extern const struct kernel_param_ops param_ops_bool;
extern const struct kernel_param_ops param_ops_string;
#define param_check_byte(n, p) __param_check(n, p, unsigned char)
#define param_check_short(n, p) __param_check(n, p, short)
#define param_check_ushort(n, p) __param_check(n, p, unsigned short)
#define param_check_int(n, p) __param_check(n, p, int)
#define param_check_uint(n, p) __param_check(n, p, unsigned int)
#define param_check_long(n, p) __param_check(n, p, long)
#define param_check_ulong(n, p) __param_check(n, p, unsigned long)
#define param_check_ullong(n, p) __param_check(n, p, unsigned long long)
#define param_check_charp(n, p) __param_check(n, p, char *)
#define param_check_bool(n, p) __param_check(n, p, bool)
/* Defines a function that is never called. Its return type is a pointer to the declared type, so
   the compiler complains if the variable's type differs, for instance a bool registered as int. */
#define __param_check(name, p, type) \
	static inline type __always_unused *__check_##name(void) { return (p); }

void uk_module_param(const char *name, unsigned int perm, void *param);
/* Builds a static kernel_param and a constructor that registers it. The constructor runs while the
   shared object is being loaded, before the module's init function is called, so the parameter is
   already known by then. Both names are pasted from pname, so a parameter name can be used once
   per source file. */
#define __module_param_call(pname, pops, parg, pperm) \
	static struct kernel_param __param_##pname = { \
		.name = #pname, .ops = (pops), .perm = (pperm), \
		.arg = (parg) }; \
	static void __attribute__((constructor)) __uk_param_ctor_##pname(void) \
	{ uk_module_param(#pname, (pperm), &__param_##pname); }
/* No type check happens here: the caller must pass an arg that fits what its ops expect. */
#define module_param_cb(name, ops, arg, perm) \
	__module_param_call(name, ops, arg, perm)
/* The type word is pasted into two names, so it must be one that has both a param_check_ macro and
   a param_ops_ object: uint selects param_check_uint and param_ops_uint. */
#define module_param_named(name, value, type, perm) \
	param_check_##type(name, &(value)); \
	__module_param_call(name, &param_ops_##type, &value, perm)
#define module_param(name, type, perm) module_param_named(name, name, type, perm)
/* Here arg points to the kparam_string rather than to the buffer, so that the length reaches the
   ops. The cast drops const because arg is a plain void pointer. */
#define module_param_string(name, string, len, perm) \
	static const struct kparam_string __param_string_##name = { len, string }; \
	__module_param_call(name, &param_ops_string, \
			    (void *)&__param_string_##name, perm)
int param_set_int(const char *val, const struct kernel_param *kp);
int param_get_int(char *buffer, const struct kernel_param *kp);
int param_set_uint(const char *val, const struct kernel_param *kp);
int param_get_uint(char *buffer, const struct kernel_param *kp);
int param_set_bool(const char *val, const struct kernel_param *kp);
int param_get_bool(char *buffer, const struct kernel_param *kp);
#endif
