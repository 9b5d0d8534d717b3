/* The device model (stand-in): devices, drivers, classes and device
 * attributes in a virtual sysfs. */
#ifndef _LINUX_DEVICE_H
#define _LINUX_DEVICE_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/list.h>
#include <linux/sysfs.h>
#include <linux/mutex.h>

/* Declared ahead because the callbacks below name these types in their parameter lists, where a
   first mention would be local to that list. */
struct device;
struct device_driver;
struct module;
/* Callbacks through which a bus pairs devices with drivers: match takes both, while probe and
   remove take the device alone and can reach its driver through dev->driver. */
struct bus_type {
	const char *name;
	int (*match)(struct device *dev, struct device_driver *drv);
	int (*probe)(struct device *dev);
	void (*remove)(struct device *dev);
};
/* Drivers embed this structure in their own. The two match tables list the hardware identifiers
   for device tree and ACPI, and the group pointers refer to arrays that end with a null entry, as
   usual in Linux. */
struct device_driver {
	const char *name;
	struct bus_type *bus;
	struct module *owner;
	bool suppress_bind_attrs;
	const struct of_device_id *of_match_table;
	const struct acpi_device_id *acpi_match_table;
	const struct attribute_group **groups;
	const struct attribute_group **dev_groups;
};
/* The devnode callback returns a name for the device node and can change its permissions through
   mode. */
struct class {
	const char *name;
	struct module *owner;
	const struct attribute_group **dev_groups;
	char *(*devnode)(struct device *dev, umode_t *mode);
	void (*dev_release)(struct device *dev);
};
/* Usually embedded in a larger structure, which container_of recovers from the device pointer.
   Memory holding the device must not be freed while references to it remain; release is the hook
   for freeing it. */
struct device {
	struct kobject kobj;
	struct device *parent;
	const char *init_name;
	struct bus_type *bus;
	struct device_driver *driver;
	/* Kept apart from driver_data: this is for data describing the hardware, while driver_data is
	   for the bound driver's own state. */
	void *platform_data;
	void *driver_data;
	struct class *class;
	dev_t devt;
	const struct attribute_group **groups;
	void (*release)(struct device *dev);
	bool uk_registered;
	char *uk_name;
};
/* As in Linux sysfs, show writes its text to buf and returns the length, and store returns the
   number of bytes it took; either returns a negative errno on failure. A store that takes less
   than count makes the writer send the rest again. */
struct device_attribute {
	struct attribute attr;
	ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
	ssize_t (*store)(struct device *dev, struct device_attribute *attr,
			 const char *buf, size_t count);
};
/* Defines a variable named dev_attr_ plus the name, so two attributes of one name clash in a
   scope. Put static in front to keep it local to a source file. */
#define DEVICE_ATTR(_name, _mode, _show, _store) \
	struct device_attribute dev_attr_##_name = __ATTR(_name, _mode, _show, _store)
#define DEVICE_ATTR_RW(_name) struct device_attribute dev_attr_##_name = __ATTR_RW(_name)
#define DEVICE_ATTR_RO(_name) struct device_attribute dev_attr_##_name = __ATTR_RO(_name)
#define DEVICE_ATTR_WO(_name) struct device_attribute dev_attr_##_name = __ATTR_WO(_name)
/* Mode 0400 lets only the owner read the file. */
#define DEVICE_ATTR_ADMIN_RO(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_RO_MODE(_name, 0400)

const char *dev_name(const struct device *dev);
/* The name is a printf format, so pass text from elsewhere through "%s". */
int dev_set_name(struct device *dev, const char *fmt, ...) __printf(2, 3);
/* One untyped slot per device: a second set replaces the first pointer without freeing it, and the
   reader must know the type. */
static inline void *dev_get_drvdata(const struct device *dev) { return dev->driver_data; }
static inline void dev_set_drvdata(struct device *dev, void *data) { dev->driver_data = data; }
int device_create_file(struct device *device, const struct device_attribute *entry);
void device_remove_file(struct device *dev, const struct device_attribute *attr);
int device_register(struct device *dev);
void device_unregister(struct device *dev);
struct device *get_device(struct device *dev);
void put_device(struct device *dev);

struct class *class_create(struct module *owner, const char *name);
void class_destroy(struct class *cls);
struct device *device_create(struct class *cls, struct device *parent, dev_t devt,
			     void *drvdata, const char *fmt, ...) __printf(5, 6);
/* Gets no device pointer, so the class and devt used at creation must identify the device. */
void device_destroy(struct class *cls, dev_t devt);

void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
	__printf(3, 4);
/* The ## drops the comma before an empty argument list, so a message without arguments still
   compiles. */
#define dev_printk(level, dev, fmt, ...) _dev_printk(level, dev, fmt, ##__VA_ARGS__)
#define dev_emerg(dev, fmt, ...) _dev_printk(KERN_EMERG, dev, fmt, ##__VA_ARGS__)
#define dev_alert(dev, fmt, ...) _dev_printk(KERN_ALERT, dev, fmt, ##__VA_ARGS__)
#define dev_crit(dev, fmt, ...) _dev_printk(KERN_CRIT, dev, fmt, ##__VA_ARGS__)
#define dev_err(dev, fmt, ...) _dev_printk(KERN_ERR, dev, fmt, ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...) _dev_printk(KERN_WARNING, dev, fmt, ##__VA_ARGS__)
#define dev_notice(dev, fmt, ...) _dev_printk(KERN_NOTICE, dev, fmt, ##__VA_ARGS__)
#define dev_info(dev, fmt, ...) _dev_printk(KERN_INFO, dev, fmt, ##__VA_ARGS__)
#ifdef DEBUG
#define dev_dbg(dev, fmt, ...) _dev_printk(KERN_DEBUG, dev, fmt, ##__VA_ARGS__)
#else
/* The dead branch keeps format and arguments checked by the compiler but never evaluates them, so
   arguments must not have side effects the code relies on. */
#define dev_dbg(dev, fmt, ...) \
	({ if (0) _dev_printk(KERN_DEBUG, dev, fmt, ##__VA_ARGS__); })
#endif

void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp);
/* Leaves the allocation to devm_kmalloc, adding one bit to the caller's flags. Release such memory
   early with devm_kfree, not kfree, because the device keeps track of it. */
static inline void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
	return devm_kmalloc(dev, size, gfp | 0x100u);
}
void devm_kfree(struct device *dev, const void *p);
#endif
