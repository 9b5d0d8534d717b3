/* The module frame (stand-in): a module is a shared object; loading it runs
 * its init function in process context, unloading runs its exit function. */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H
#include <linux/types.h>
#include <linux/string.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/export.h>
#include <linux/moduleparam.h>
#include <linux/stat.h>

struct module {
	const char *name;
	void *uk;
};

/* The alias gives initfn the fixed name init_module, so a module can use this macro only once: a
   second use would define the symbol twice. Hidden visibility keeps the name inside the shared
   object. __inittest exists to make the compiler check the type of initfn. */
#define module_init(initfn) \
	static inline initcall_t __maybe_unused __inittest(void) { return initfn; } \
	int init_module(void) __attribute__((alias(#initfn), visibility("hidden")));
#define module_exit(exitfn) \
	static inline exitcall_t __maybe_unused __exittest(void) { return exitfn; } \
	void cleanup_module(void) __attribute__((alias(#exitfn), visibility("hidden")));

/* Joins string literals at compile time, so info must be a literal: MODULE_LICENSE("GPL") stores
   "license=GPL". __used keeps the array although nothing refers to it. */
#define __UK_MODINFO(tag, info) \
	static const char __UNIQUE_ID(tag)[] __used = #tag "=" info
#define MODULE_LICENSE(l) __UK_MODINFO(license, l)
#define MODULE_AUTHOR(a) __UK_MODINFO(author, a)
#define MODULE_DESCRIPTION(d) __UK_MODINFO(description, d)
#define MODULE_VERSION(v) __UK_MODINFO(version, v)
#define MODULE_ALIAS(a) __UK_MODINFO(alias, a)
#define MODULE_SOFTDEP(s) __UK_MODINFO(softdep, s)
#define MODULE_PARM_DESC(p, d) __UK_MODINFO(parm, #p ":" d)
#define MODULE_INFO(tag, info) __UK_MODINFO(tag, info)
/* Expands to nothing, so the table named here is not exported. */
#define MODULE_DEVICE_TABLE(type, name)

bool try_module_get(struct module *module);
void module_put(struct module *module);
void __module_get(struct module *module);
static inline const char *module_name(const struct module *mod)
{
	/* A null module stands for code built into the kernel. */
	return mod ? mod->name : "kernel";
}
#endif
