/*
 * Linked into every module built against the stand-in, in place of the
 * module object the kernel's build adds: it defines THIS_MODULE and, while
 * the loader opens the module, announces its init and exit functions.
 */
#include <linux/module.h>

extern int init_module(void) __attribute__((weak, visibility("hidden")));
extern void cleanup_module(void) __attribute__((weak, visibility("hidden")));
void uk_module_attach(void *this_module, int (*init)(void), void (*exit)(void));

struct module __this_module __attribute__((visibility("hidden")));

static void __attribute__((constructor)) uk_module_announce(void)
{
	uk_module_attach(&__this_module, init_module, cleanup_module);
}
