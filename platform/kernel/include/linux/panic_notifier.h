/*
 * Declares the atomic notifier chain that is called on a panic.
 */
#ifndef _LINUX_PANIC_NOTIFIERS_H
#define _LINUX_PANIC_NOTIFIERS_H
#include <linux/notifier.h>
extern struct atomic_notifier_head panic_notifier_list;
#endif
