/*
 * Defines the named, parent-linked object behind a sysfs directory.
 */
#ifndef _LINUX_KOBJECT_H
#define _LINUX_KOBJECT_H
#include <linux/types.h>
#include <linux/sysfs.h>
struct kobject {
	const char *name;
	struct kobject *parent;
	char *uk_path; /* the stand-in's sysfs directory */
};
/* Returns the stored pointer, not a copy. */
static inline const char *kobject_name(const struct kobject *kobj) { return kobj->name; }
#endif
