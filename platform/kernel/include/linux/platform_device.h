/* Platform devices and drivers.  As in the kernel, registering a driver
 * binds it to the matching devices and succeeds even when probe fails. */
#ifndef _LINUX_PLATFORM_DEVICE_H
#define _LINUX_PLATFORM_DEVICE_H
#include <linux/types.h>
#include <linux/device.h>
#include <linux/ioport.h>
#include <linux/mod_devicetable.h>

/* With NONE the device name carries no number; with AUTO the core picks a free one. */
#define PLATFORM_DEVID_NONE (-1)
#define PLATFORM_DEVID_AUTO (-2)
struct platform_device {
	const char *name;
	int id;
	bool id_auto;
	struct device dev;
	u32 num_resources;
	struct resource *resource;
	const struct platform_device_id *id_entry;
};
/* Steps back from the embedded dev to the struct around it, so it is valid only for a device that
   really is the dev member of a platform_device. */
#define to_platform_device(x) container_of((x), struct platform_device, dev)
struct platform_driver {
	int (*probe)(struct platform_device *);
	int (*remove)(struct platform_device *);
	void (*shutdown)(struct platform_device *);
	struct device_driver driver;
	const struct platform_device_id *id_table;
	bool prevent_deferred_probe;
};
#define to_platform_driver(drv) container_of((drv), struct platform_driver, driver)

int platform_device_register(struct platform_device *pdev);
void platform_device_unregister(struct platform_device *pdev);
/* Devices made here are built in steps: allocate, add resources, then platform_device_add. If a
   step fails before the add succeeds, release the device with platform_device_put, not kfree,
   because it is reference counted. */
struct platform_device *platform_device_alloc(const char *name, int id);
int platform_device_add_resources(struct platform_device *pdev,
				  const struct resource *res, unsigned int num);
int platform_device_add(struct platform_device *pdev);
void platform_device_del(struct platform_device *pdev);
void platform_device_put(struct platform_device *pdev);
struct platform_device *platform_device_register_simple(const char *name, int id,
							const struct resource *res,
							unsigned int num);
int __platform_driver_register(struct platform_driver *drv, struct module *owner);
/* THIS_MODULE expands in the calling file, so the owner recorded is the module that registers the
   driver. */
#define platform_driver_register(drv) __platform_driver_register(drv, THIS_MODULE)
void platform_driver_unregister(struct platform_driver *drv);
/* Takes probe separately so that the driver struct need not keep a pointer to it; this suits
   devices that exist already and will not be bound later. */
int __platform_driver_probe(struct platform_driver *drv,
			    int (*probe)(struct platform_device *), struct module *module);
#define platform_driver_probe(drv, probe) __platform_driver_probe(drv, probe, THIS_MODULE)
/* num counts from 0 among resources of the given type only: with a memory, an interrupt and a
   memory resource, memory number 1 is the third entry. */
struct resource *platform_get_resource(struct platform_device *dev,
				       unsigned int type, unsigned int num);
/* Returns the interrupt number or a negative error code, so keep the result in a signed variable
   and test it before use. */
int platform_get_irq(struct platform_device *dev, unsigned int num);
int platform_get_irq_optional(struct platform_device *dev, unsigned int num);
/* Reads the pointer kept in the embedded device, so it is the same one that dev_get_drvdata gives
   for &pdev->dev. */
static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
	return dev_get_drvdata(&pdev->dev);
}
static inline void platform_set_drvdata(struct platform_device *pdev, void *data)
{
	dev_set_drvdata(&pdev->dev, data);
}
/* Writes the whole init and exit code for a module that only registers a driver. The names are
   pasted from the argument, so it must be a plain identifier: foo_driver yields foo_driver_init.
   It uses module_init and module_exit, so the module cannot have its own. */
#define module_platform_driver(__platform_driver) \
	static int __init __platform_driver##_init(void) \
	{ return platform_driver_register(&(__platform_driver)); } \
	module_init(__platform_driver##_init); \
	static void __exit __platform_driver##_exit(void) \
	{ platform_driver_unregister(&(__platform_driver)); } \
	module_exit(__platform_driver##_exit);
#endif
