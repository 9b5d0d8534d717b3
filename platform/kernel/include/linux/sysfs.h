/*
 * Describes the small text files through which kernel objects show and accept values. An attribute
 * holds just a name and a mode; the __ATTR initialisers fill a larger structure that embeds it as
 * attr beside show and store functions. Attributes are then gathered into groups, which are
 * created and removed on an object as a whole.
 */
#ifndef _LINUX_SYSFS_H
#define _LINUX_SYSFS_H
#include <linux/types.h>
#include <linux/stat.h>
#include <linux/kernel.h>
struct kobject;
struct attribute {
	const char *name;
	umode_t mode;
};
struct attribute_group {
	const char *name;
	/* Returns the mode to use for one attribute; 0 leaves that file out. */
	umode_t (*is_visible)(struct kobject *, struct attribute *, int);
	/* The array must end with NULL, as it has no count. */
	struct attribute **attrs;
};
#define __ATTR(_name, _mode, _show, _store) \
	{ .attr = { .name = __stringify(_name), .mode = (_mode) }, \
	  .show = _show, .store = _store }
/* Finds the show function by name, so foo needs foo_show; store stays NULL, in line with the
   read-only mode 0444. */
#define __ATTR_RO(_name) \
	{ .attr = { .name = __stringify(_name), .mode = 0444 }, .show = _name##_show }
#define __ATTR_RO_MODE(_name, _mode) \
	{ .attr = { .name = __stringify(_name), .mode = (_mode) }, .show = _name##_show }
#define __ATTR_WO(_name) \
	{ .attr = { .name = __stringify(_name), .mode = 0200 }, .store = _name##_store }
#define __ATTR_RW(_name) __ATTR(_name, 0644, _name##_show, _name##_store)
/* Expects an array such as foo_attrs and defines foo_group and the NULL-terminated list
   foo_groups. */
#define ATTRIBUTE_GROUPS(_name) \
	static const struct attribute_group _name##_group = { .attrs = _name##_attrs }; \
	static const struct attribute_group *_name##_groups[] = { &_name##_group, NULL }
int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp);
/* For show functions; output is limited to the one page that sysfs supplies as buf. */
int sysfs_emit(char *buf, const char *fmt, ...) __printf(2, 3);
int sysfs_emit_at(char *buf, int at, const char *fmt, ...) __printf(3, 4);
#endif
