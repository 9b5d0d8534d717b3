/* The device model: platform devices and drivers, classes, and device
 * attributes in the virtual sysfs. */
#include "internal.h"
#include <linux/platform_device.h>
#include <linux/kdev_t.h>

/* Keeps devices, drivers and class devices on linked lists and mirrors them as nodes in a virtual
   sysfs and /dev. Adding a platform device probes it against the known drivers, and registering a
   driver probes the known devices, so either may come first. This mutex guards those three lists
   and is held across probe and remove callbacks. Attribute files go through separate records that
   outlive their removal, so a file still open gets -ENODEV. At the end, a scan reports and unlinks
   what an owner left registered. */
static DEFINE_MUTEX(devices_lock);

/* ---- sysfs attributes ---- */
struct sysfs_rec {
	struct device *dev;
	const struct device_attribute *attr;
	char *path;
	struct sysfs_rec *next;
};
static struct sysfs_rec *sysfs_recs;

int ukk_sysfs_add(const char *dir, struct device *dev, const struct device_attribute *attr,
		  const void *code)
{
	struct sysfs_rec *r;
	int err;

	/* A device without a directory has a NULL uk_path, which ends up here. */
	if (!dir)
		return -ENOENT;
	r = ukk_zalloc(sizeof(*r));
	r->dev = dev;
	r->attr = attr;
	r->path = ukk_asprintf("%s/%s", dir, attr->attr.name);
	/* The record itself is the node's object, and sysfs_open later finds it in i_private. It joins
	   the list only after the node exists, so a duplicate path can simply be freed. */
	err = uk_node_add(r->path, UK_NODE_SYSFS, r, attr->attr.mode, code);
	if (err) {
		WARN(1, "sysfs: cannot create duplicate filename '%s'\n", r->path);
		ukk_free(r->path);
		ukk_free(r);
		return err;
	}
	r->next = sysfs_recs;
	sysfs_recs = r;
	return 0;
}

void ukk_sysfs_remove(const char *dir, const struct device_attribute *attr)
{
	struct sysfs_rec *r;
	char *path;

	if (!dir)
		return;
	path = ukk_asprintf("%s/%s", dir, attr->attr.name);
	for (r = sysfs_recs; r; r = r->next) {
		/* Dead records are skipped, so an attribute that was removed and added again under the
		   same path matches only its live record. */
		if (r->dev && r->attr == attr && !strcmp(r->path, path)) {
			uk_node_remove(path);
			r->dev = NULL; /* open files see the attribute gone */
		}
	}
	ukk_free(path);
}

/* Per-open state: raw is the allocation, page the aligned part of it, and len the size of the
   cached show output, or -1 when there is none. */
struct sysfs_open {
	struct sysfs_rec *rec;
	char *page;
	void *raw;
	ssize_t len;
};

static int sysfs_open(struct inode *inode, struct file *file)
{
	struct sysfs_open *o = ukk_zalloc(sizeof(*o));

	o->rec = inode->i_private;
	/* Two pages are allocated so that a whole aligned page fits, with at least one byte after it.
	   With 4096-byte pages and raw at 0x1010, page is 0x2000 and the allocation ends at 0x3010,
	   which leaves 0x1010 bytes. The write path relies on that extra byte for its NUL. */
	o->raw = ukk_zalloc(2 * PAGE_SIZE);
	o->page = (char *)ALIGN((unsigned long)o->raw, PAGE_SIZE);
	o->len = -1;
	file->private_data = o;
	return 0;
}

static int sysfs_release(struct inode *inode, struct file *file)
{
	struct sysfs_open *o = file->private_data;

	(void)inode;
	ukk_free(o->raw);
	ukk_free(o);
	return 0;
}

static ssize_t sysfs_read(struct file *file, char __user *buf, size_t n, loff_t *ppos)
{
	struct sysfs_open *o = file->private_data;
	struct sysfs_rec *r = o->rec;

	if (!r->dev)
		return -ENODEV;
	/* show runs at offset 0 or when nothing is cached; later reads continue from the same page, so
	   a reader taking small pieces sees one consistent snapshot. Rewinding to 0 produces fresh
	   output. */
	if (*ppos == 0 || o->len < 0) {
		ssize_t len;

		if (!r->attr->show)
			return -EIO;
		memset(o->page, 0, PAGE_SIZE);
		len = r->attr->show(r->dev, (struct device_attribute *)r->attr, o->page);
		if (len < 0)
			return len;
		/* A count of exactly one page is already too many. With 4096-byte pages it is reported and
		   cut to 4095. */
		if (len >= (ssize_t)PAGE_SIZE) {
			printk(KERN_ERR "fill_read_buffer: %pS returned bad count\n", r->attr->show);
			uk_report("sysfs show of %s returned %zd bytes, more than a page", r->path, len);
			len = PAGE_SIZE - 1;
		}
		o->len = len;
	}
	return simple_read_from_buffer(buf, n, ppos, o->page, o->len);
}

static ssize_t sysfs_write(struct file *file, const char __user *buf, size_t n, loff_t *ppos)
{
	struct sysfs_open *o = file->private_data;
	struct sysfs_rec *r = o->rec;
	ssize_t ret;

	(void)ppos;
	if (!r->dev)
		return -ENODEV;
	if (!r->attr->store)
		return -EIO;
	/* As sysfs: an empty write never reaches store, and store sees at most
	 * a whole page followed by a terminating NUL. */
	if (n == 0)
		return 0;
	if (n > PAGE_SIZE)
		n = PAGE_SIZE;
	/* Clearing one byte beyond the page guarantees the terminating NUL even when n is a full page. */
	memset(o->page, 0, PAGE_SIZE + 1);
	if (copy_from_user(o->page, buf, n))
		return -EFAULT;
	ret = r->attr->store(r->dev, (struct device_attribute *)r->attr, o->page, n);
	/* The page now holds the written text, not show output, so the next read must call show again
	   whatever its offset. */
	o->len = -1;
	return ret;
}

const struct file_operations ukk_sysfs_fops = {
	.open = sysfs_open,
	.release = sysfs_release,
	.read = sysfs_read,
	.write = sysfs_write,
	.llseek = default_llseek,
};

int device_create_file(struct device *dev, const struct device_attribute *attr)
{
	/* uk_path is set only while the device has its directory, so attributes can be added only
	   between registration and removal. */
	if (!dev || !dev->kobj.uk_path)
		return -EINVAL;
	return ukk_sysfs_add(dev->kobj.uk_path, dev, attr, attr);
}

void device_remove_file(struct device *dev, const struct device_attribute *attr)
{
	if (dev)
		ukk_sysfs_remove(dev->kobj.uk_path, attr);
}

/* Returns an allocated string in both cases, so callers free it the same way whether or not the
   group has a name. NULL means the object has no directory. */
static char *group_dir(struct kobject *kobj, const struct attribute_group *grp)
{
	if (!kobj->uk_path)
		return NULL;
	return grp->name ? ukk_asprintf("%s/%s", kobj->uk_path, grp->name) : ukk_strdup(kobj->uk_path);
}

int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp)
{
	/* The kobject must be the one embedded in a struct device, and each attribute must sit inside
	   a struct device_attribute; the container_of calls here depend on both. */
	struct device *dev = container_of(kobj, struct device, kobj);
	struct attribute **a;
	char *dir = group_dir(kobj, grp);
	int err = 0;

	if (!dir)
		return -EINVAL;
	if (grp->name)
		uk_node_add(dir, UK_NODE_DIR, NULL, 0755, grp);
	for (a = grp->attrs; a && *a && !err; a++) {
		const struct device_attribute *da = container_of(*a, struct device_attribute, attr);

		/* is_visible gets the attribute's index in attrs; a result of 0 leaves the file out
		   without counting as an error. */
		if (grp->is_visible && !grp->is_visible(kobj, *a, (int)(a - grp->attrs)))
			continue;
		err = ukk_sysfs_add(dir, dev, da, da);
	}
	if (err) {
		/* The undo walks the whole group, since ukk_sysfs_remove ignores attributes that were
		   hidden or not yet added. */
		for (a = grp->attrs; a && *a; a++)
			ukk_sysfs_remove(dir, container_of(*a, struct device_attribute, attr));
	}
	ukk_free(dir);
	return err;
}

void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp)
{
	struct attribute **a;
	char *dir = group_dir(kobj, grp);

	if (!dir)
		return;
	/* The files go before the directory that holds them. A group without a name lives in the
	   device's own directory, which has to stay. */
	for (a = grp->attrs; a && *a; a++)
		ukk_sysfs_remove(dir, container_of(*a, struct device_attribute, attr));
	if (grp->name)
		uk_node_remove(dir);
	ukk_free(dir);
}

/* Stops at the first group that fails and leaves the earlier ones in place; that group has already
   removed its own files. */
static int add_groups(struct device *dev, const struct attribute_group **groups)
{
	int err = 0;

	for (; groups && *groups && !err; groups++)
		err = sysfs_create_group(&dev->kobj, *groups);
	return err;
}

static void remove_groups(struct device *dev, const struct attribute_group **groups)
{
	for (; groups && *groups; groups++)
		sysfs_remove_group(&dev->kobj, *groups);
}

/* ---- devices ---- */
const char *dev_name(const struct device *dev)
{
	if (dev->uk_name)
		return dev->uk_name;
	return dev->init_name ? dev->init_name : "";
}

int dev_set_name(struct device *dev, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	/* The old name is freed before the new one is formatted, so the arguments must not point into
	   the old name. */
	ukk_free(dev->uk_name);
	dev->uk_name = ukk_vasprintf(fmt, ap);
	va_end(ap);
	return 0;
}

static int device_add_dir(struct device *dev, const char *dir)
{
	int err;

	dev->kobj.uk_path = ukk_asprintf("%s/%s", dir, dev_name(dev));
	dev->kobj.name = dev_name(dev);
	err = uk_node_add(dev->kobj.uk_path, UK_NODE_DIR, dev, 0755, dev);
	if (err) {
		WARN(1, "sysfs: cannot create duplicate filename '%s'\n", dev->kobj.uk_path);
		ukk_free(dev->kobj.uk_path);
		/* With uk_path back to NULL, device_del_dir and the attribute calls treat the device as
		   having no directory. */
		dev->kobj.uk_path = NULL;
		return err;
	}
	dev->uk_registered = true;
	return 0;
}

static void device_del_dir(struct device *dev)
{
	if (dev->kobj.uk_path) {
		/* Removes the whole subtree, so attribute nodes still below the directory go with it. */
		uk_node_remove_tree(dev->kobj.uk_path);
		ukk_free(dev->kobj.uk_path);
		dev->kobj.uk_path = NULL;
	}
	dev->uk_registered = false;
}

/* The last reference is gone: the kernel insists on a release function. */
static void device_release(struct device *dev)
{
	/* The name is taken out of the device first, because release may free the device while the
	   warning and the final free still need the string. */
	char *name = dev->uk_name; /* the stand-in's copy */

	dev->uk_name = NULL; /* before release, which may free dev */
	dev->kobj.name = NULL;
	/* The device's own release wins over the class's dev_release; having neither only produces the
	   warning. */
	if (dev->release)
		dev->release(dev);
	else if (dev->class && dev->class->dev_release)
		dev->class->dev_release(dev);
	else
		WARN(1, "Device '%s' does not have a release() function, it is broken and must be "
		     "fixed. See Documentation/core-api/kobject.rst.\n", name ? name : "");
	ukk_free(name);
}

int device_register(struct device *dev)
{
	might_sleep();
	if (!dev->uk_name && dev->init_name)
		dev_set_name(dev, "%s", dev->init_name);
	return device_add_dir(dev, "/sys/devices/virtual");
}

void device_unregister(struct device *dev)
{
	device_del_dir(dev);
	device_release(dev);
}

/* References are not counted: these two change nothing, and release runs directly from
   device_unregister, platform_device_unregister or platform_device_put. */
struct device *get_device(struct device *dev) { return dev; }
void put_device(struct device *dev) { (void)dev; }

/* ---- classes ---- */
struct class_dev {
	struct device dev;
	struct class_dev *next;
	const void *owner;
};
static struct class_dev *class_devs;

struct class *class_create(struct module *owner, const char *name)
{
	struct class *cls;
	char *path;
	int err;

	might_sleep();
	cls = uk_alloc(sizeof(*cls), UK_ALLOC_ZERO | UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP, UK_CALLER);
	if (!cls)
		return ERR_PTR(-ENOMEM);
	cls->name = ukk_strdup(name);
	cls->owner = owner;
	path = ukk_asprintf("/sys/class/%s", name);
	err = uk_node_add(path, UK_NODE_DIR, cls, 0755, NULL);
	ukk_free(path);
	/* A failed node, for instance a second class of the same name, undoes both allocations and
	   passes the error on as an error pointer. */
	if (err) {
		ukk_free((char *)cls->name);
		uk_free(cls, UK_CALLER);
		return ERR_PTR(err);
	}
	return cls;
}

void class_destroy(struct class *cls)
{
	char *path;

	if (IS_ERR_OR_NULL(cls))
		return;
	path = ukk_asprintf("/sys/class/%s", cls->name);
	uk_node_remove_tree(path);
	ukk_free(path);
	ukk_free((char *)cls->name);
	uk_free(cls, UK_CALLER);
}

struct device *device_create(struct class *cls, struct device *parent, dev_t devt,
			     void *drvdata, const char *fmt, ...)
{
	struct class_dev *cd;
	char *dir, *node;
	umode_t mode = 0600;
	va_list ap;
	int err;

	might_sleep();
	cd = uk_alloc(sizeof(*cd), UK_ALLOC_ZERO | UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP, UK_CALLER);
	if (!cd)
		return ERR_PTR(-ENOMEM);
	va_start(ap, fmt);
	cd->dev.uk_name = ukk_vasprintf(fmt, ap);
	va_end(ap);
	cd->dev.class = cls;
	cd->dev.parent = parent;
	cd->dev.devt = devt;
	cd->dev.driver_data = drvdata;
	cd->owner = UK_CALLER;
	dir = ukk_asprintf("/sys/class/%s", cls->name);
	err = device_add_dir(&cd->dev, dir);
	ukk_free(dir);
	/* A device number with major 0 means no /dev node, only the class directory. */
	if (!err && MAJOR(devt)) {
		/* devnode is called for the mode it may set; the string it returns is freed, and the node
		   takes the device's name. Without a devnode the mode stays 0600. */
		if (cls->devnode)
			ukk_free(cls->devnode(&cd->dev, &mode));
		node = ukk_asprintf("/dev/%s", dev_name(&cd->dev));
		err = uk_node_add(node, UK_NODE_CHRDEV, (void *)(unsigned long)devt, mode, NULL);
		ukk_free(node);
		if (err)
			device_del_dir(&cd->dev);
	}
	if (!err)
		err = add_groups(&cd->dev, cls->dev_groups);
	if (err) {
		ukk_free(cd->dev.uk_name);
		uk_free(cd, UK_CALLER);
		return ERR_PTR(err);
	}
	mutex_lock(&devices_lock);
	/* The device is listed only once everything has succeeded, so device_destroy and the leftover
	   scan do not meet a half-built one. */
	cd->next = class_devs;
	class_devs = cd;
	mutex_unlock(&devices_lock);
	return &cd->dev;
}

static void class_dev_free(struct class_dev *cd)
{
	char *node;

	/* Undoes device_create in reverse. The name is freed late because the /dev path is built from
	   it. */
	remove_groups(&cd->dev, cd->dev.class->dev_groups);
	if (MAJOR(cd->dev.devt)) {
		node = ukk_asprintf("/dev/%s", dev_name(&cd->dev));
		uk_node_remove(node);
		ukk_free(node);
	}
	device_del_dir(&cd->dev);
	ukk_free(cd->dev.uk_name);
	uk_free(cd, NULL);
}

void device_destroy(struct class *cls, dev_t devt)
{
	struct class_dev **pp, *cd = NULL;

	mutex_lock(&devices_lock);
	for (pp = &class_devs; *pp; pp = &(*pp)->next) {
		/* Both class and number must match. New devices are put at the head, so among equal
		   entries the latest one is destroyed. */
		if ((*pp)->dev.class == cls && (*pp)->dev.devt == devt) {
			cd = *pp;
			*pp = cd->next;
			break;
		}
	}
	mutex_unlock(&devices_lock);
	/* The entry is already unlinked, so it can be torn down without the lock. */
	if (cd)
		class_dev_free(cd);
}

/* ---- the platform bus ---- */
struct pdev_entry {
	struct platform_device *pdev;
	bool allocated;
	struct pdev_entry *next;
};
struct pdrv_entry {
	struct platform_driver *drv;
	struct pdrv_entry *next;
};
static struct pdev_entry *pdevs;
static struct pdrv_entry *pdrvs;

/* The id table, ended by an empty name, is tried before the driver's own name. Only a table match
   sets id_entry, so a probe reached through the driver name gets no new id_entry from here. */
static bool platform_match(struct platform_device *pdev, struct platform_driver *drv)
{
	const struct platform_device_id *id;

	for (id = drv->id_table; id && id->name[0]; id++) {
		if (!strcmp(pdev->name, id->name)) {
			pdev->id_entry = id;
			return true;
		}
	}
	return drv->driver.name && !strcmp(pdev->name, drv->driver.name);
}

static void probe_one(struct platform_device *pdev, struct platform_driver *drv)
{
	int ret;

	/* A device that already has a driver is left alone, so the first driver whose probe succeeds
	   keeps it. Callers hold devices_lock. */
	if (pdev->dev.driver || !drv->probe || !platform_match(pdev, drv))
		return;
	/* The driver is set before probe runs, so probe can already see it through the device; a
	   failure takes it back. */
	pdev->dev.driver = &drv->driver;
	ret = drv->probe(pdev);
	if (!ret) {
		if (drv->driver.dev_groups)
			add_groups(&pdev->dev, drv->driver.dev_groups);
		return;
	}
	pdev->dev.driver = NULL;
	pdev->dev.driver_data = NULL;
	/* Managed resources that probe acquired before failing are released here, which leaves the
	   device clean for the next driver. */
	ukk_devres_release_all(&pdev->dev);
	/* As the driver core does: -ENODEV and -ENXIO are quiet. */
	if (ret != -ENODEV && ret != -ENXIO)
		printk(KERN_WARNING "%s: probe of %s failed with error %d\n",
		       drv->driver.name, dev_name(&pdev->dev), ret);
}

static void unbind(struct platform_device *pdev)
{
	struct platform_driver *drv;

	if (!pdev->dev.driver)
		return;
	drv = to_platform_driver(pdev->dev.driver);
	/* The order mirrors binding: attributes go first so nothing new reaches the driver, then
	   remove runs, and managed resources are released last because remove may still use them. */
	if (drv->driver.dev_groups)
		remove_groups(&pdev->dev, drv->driver.dev_groups);
	if (drv->remove)
		drv->remove(pdev);
	pdev->dev.driver = NULL;
	pdev->dev.driver_data = NULL;
	ukk_devres_release_all(&pdev->dev);
}

static int pdev_add(struct platform_device *pdev, bool allocated)
{
	struct pdev_entry *e;
	struct pdrv_entry *d;
	int err;

	might_sleep();
	/* PLATFORM_DEVID_NONE gives the bare name; otherwise a device "foo" with id 2 becomes "foo.2". */
	if (pdev->id == PLATFORM_DEVID_NONE)
		dev_set_name(&pdev->dev, "%s", pdev->name);
	else
		dev_set_name(&pdev->dev, "%s.%d", pdev->name, pdev->id);
	mutex_lock(&devices_lock);
	err = device_add_dir(&pdev->dev, "/sys/devices/platform");
	if (err) {
		mutex_unlock(&devices_lock);
		return err;
	}
	e = ukk_zalloc(sizeof(*e));
	e->pdev = pdev;
	e->allocated = allocated;
	e->next = pdevs;
	pdevs = e;
	/* Newest drivers are tried first. A failed probe is not an error of the add, which still
	   returns 0. */
	for (d = pdrvs; d; d = d->next)
		probe_one(pdev, d->drv);
	mutex_unlock(&devices_lock);
	return 0;
}

static bool pdev_del(struct platform_device *pdev, bool *allocated)
{
	struct pdev_entry **pp, *e = NULL;

	mutex_lock(&devices_lock);
	for (pp = &pdevs; *pp; pp = &(*pp)->next) {
		if ((*pp)->pdev == pdev) {
			e = *pp;
			*pp = e->next;
			break;
		}
	}
	if (e) {
		/* The driver is unbound while the device's directory and name still exist. The device
		   itself is not released here; that is left to the caller. */
		unbind(pdev);
		device_del_dir(&pdev->dev);
		*allocated = e->allocated;
		ukk_free(e);
	}
	mutex_unlock(&devices_lock);
	return e != NULL;
}

int platform_device_register(struct platform_device *pdev) { return pdev_add(pdev, false); }

/* Holds the device and its name in one allocation, so a single free releases both and the caller's
   name string need not outlive the call. */
struct uk_pdev_alloc {
	struct platform_device pdev;
	char name[];
};

/* Valid only for devices from platform_device_alloc, since it frees the enclosing uk_pdev_alloc
   along with the resource array. */
static void platform_device_release(struct device *dev)
{
	struct platform_device *pdev = to_platform_device(dev);

	uk_free(pdev->resource, NULL);
	uk_free(container_of(pdev, struct uk_pdev_alloc, pdev), NULL);
}

void platform_device_unregister(struct platform_device *pdev)
{
	bool allocated = false;

	if (!pdev)
		return;
	if (!pdev_del(pdev, &allocated)) {
		WARN(1, "platform_device_unregister of an unregistered device\n");
		return;
	}
	device_release(&pdev->dev);
}

struct platform_device *platform_device_alloc(const char *name, int id)
{
	struct uk_pdev_alloc *pa;

	pa = uk_alloc(sizeof(*pa) + strlen(name) + 1,
		      UK_ALLOC_ZERO | UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP, UK_CALLER);
	if (!pa)
		return NULL;
	strcpy(pa->name, name);
	pa->pdev.name = pa->name;
	pa->pdev.id = id;
	pa->pdev.dev.release = platform_device_release;
	return &pa->pdev;
}

int platform_device_add_resources(struct platform_device *pdev, const struct resource *res,
				  unsigned int num)
{
	struct resource *r = NULL;

	if (res) {
		/* The copy is made before the old array is freed, so running out of memory leaves the
		   earlier resources in place. */
		r = uk_alloc(sizeof(*r) * num, UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP, UK_CALLER);
		if (!r)
			return -ENOMEM;
		memcpy(r, res, sizeof(*r) * num);
	}
	uk_free(pdev->resource, NULL);
	pdev->resource = r;
	pdev->num_resources = num;
	return 0;
}

int platform_device_add(struct platform_device *pdev) { return pdev_add(pdev, true); }

/* Takes the device off the bus without releasing it; platform_device_put must follow to free an
   allocated one. */
void platform_device_del(struct platform_device *pdev)
{
	bool allocated;

	if (pdev)
		pdev_del(pdev, &allocated);
}

void platform_device_put(struct platform_device *pdev)
{
	if (pdev)
		device_release(&pdev->dev);
}

struct platform_device *platform_device_register_simple(const char *name, int id,
							const struct resource *res,
							unsigned int num)
{
	struct platform_device *pdev = platform_device_alloc(name, id);
	int err;

	if (!pdev)
		return ERR_PTR(-ENOMEM);
	err = platform_device_add_resources(pdev, res, num);
	if (!err)
		err = platform_device_add(pdev);
	if (err) {
		/* The device is not on the bus at this point, so the put alone frees it together with any
		   resources already attached. */
		platform_device_put(pdev);
		return ERR_PTR(err);
	}
	return pdev;
}

int __platform_driver_register(struct platform_driver *drv, struct module *owner)
{
	struct pdrv_entry *d;
	struct pdev_entry *e;
	char *path;

	might_sleep();
	drv->driver.owner = owner;
	mutex_lock(&devices_lock);
	for (d = pdrvs; d; d = d->next) {
		/* Driver names must be unique, since the name is also the driver's directory under
		   /sys/bus/platform/drivers. */
		if (!strcmp(d->drv->driver.name, drv->driver.name)) {
			mutex_unlock(&devices_lock);
			printk(KERN_ERR "Error: Driver '%s' is already registered, aborting...\n",
			       drv->driver.name);
			return -EBUSY;
		}
	}
	d = ukk_zalloc(sizeof(*d));
	d->drv = drv;
	d->next = pdrvs;
	pdrvs = d;
	path = ukk_asprintf("/sys/bus/platform/drivers/%s", drv->driver.name);
	uk_node_add(path, UK_NODE_DIR, drv, 0755, drv);
	ukk_free(path);
	/* Probe failures do not fail the registration. */
	for (e = pdevs; e; e = e->next)
		probe_one(e->pdev, drv);
	mutex_unlock(&devices_lock);
	return 0;
}

void platform_driver_unregister(struct platform_driver *drv)
{
	struct pdrv_entry **pp, *d = NULL;
	struct pdev_entry *e;
	char *path;

	might_sleep();
	mutex_lock(&devices_lock);
	/* Devices are unbound before the driver leaves the list, all under one hold of the lock, so no
	   device added meanwhile can bind to it. */
	for (e = pdevs; e; e = e->next)
		if (e->pdev->dev.driver == &drv->driver)
			unbind(e->pdev);
	for (pp = &pdrvs; *pp; pp = &(*pp)->next) {
		if ((*pp)->drv == drv) {
			d = *pp;
			*pp = d->next;
			break;
		}
	}
	mutex_unlock(&devices_lock);
	path = ukk_asprintf("/sys/bus/platform/drivers/%s", drv->driver.name);
	uk_node_remove(path);
	ukk_free(path);
	ukk_free(d);
}

int __platform_driver_probe(struct platform_driver *drv, int (*probe)(struct platform_device *),
			    struct module *module)
{
	struct pdev_entry *e;
	int err, bound = 0;

	drv->probe = probe;
	err = __platform_driver_register(drv, module);
	if (err)
		return err;
	mutex_lock(&devices_lock);
	for (e = pdevs; e; e = e->next)
		if (e->pdev->dev.driver == &drv->driver)
			bound = 1;
	mutex_unlock(&devices_lock);
	/* A driver registered this way is kept only if it bound at least one device; otherwise the
	   registration is undone and the caller gets -ENODEV. */
	if (!bound) {
		platform_driver_unregister(drv);
		return -ENODEV;
	}
	return 0;
}

struct resource *platform_get_resource(struct platform_device *dev, unsigned int type,
				       unsigned int num)
{
	u32 i;

	for (i = 0; i < dev->num_resources; i++) {
		struct resource *r = &dev->resource[i];

		/* num counts down only on entries of the right type, thanks to the short-circuit. For
		   memory, IRQ, memory and a request for memory number 1, the first entry lowers num to 0,
		   the IRQ is skipped, and the third is returned. */
		if (type == resource_type(r) && num-- == 0)
			return r;
	}
	return NULL;
}

int platform_get_irq_optional(struct platform_device *dev, unsigned int num)
{
	struct resource *r = platform_get_resource(dev, IORESOURCE_IRQ, num);

	if (!r)
		return -ENXIO;
	/* IRQ 0 is not a valid result, so a resource starting at 0 gives -EINVAL, while an absent one
	   gives -ENXIO. */
	return r->start ? (int)r->start : -EINVAL;
}

int platform_get_irq(struct platform_device *dev, unsigned int num)
{
	int ret = platform_get_irq_optional(dev, num);

	if (ret < 0)
		dev_err(&dev->dev, "IRQ index %u not found\n", num);
	return ret;
}

/* Reports and unlinks what the scanned owner left behind. Each loop holds a pointer to the link
   rather than to the entry, so an entry can be dropped without tracking its predecessor. */
void ukk_device_leftovers(struct ukk_scan *s)
{
	struct pdev_entry **pe;
	struct pdrv_entry **pd;
	struct class_dev **pc;

	mutex_lock(&devices_lock);
	pd = &pdrvs;
	while (*pd) {
		struct pdrv_entry *d = *pd;

		if (ukk_owned(s, d->drv)) {
			ukk_scan_emit(s, "platform driver %s still registered", d->drv->driver.name);
			*pd = d->next;
			ukk_free(d);
		} else {
			pd = &d->next;
		}
	}
	pe = &pdevs;
	while (*pe) {
		struct pdev_entry *e = *pe;
		bool gone_driver = e->pdev->dev.driver &&
				   ukk_owned(s, to_platform_driver(e->pdev->dev.driver));

		/* The binding is cut without calling remove, since the driver belongs to the owner being
		   scanned. A surviving device can then be probed by another driver. */
		if (gone_driver)
			e->pdev->dev.driver = NULL;
		if (ukk_owned(s, e->pdev)) {
			ukk_scan_emit(s, "platform device %s still registered", dev_name(&e->pdev->dev));
			*pe = e->next;
			ukk_free(e);
		} else {
			pe = &e->next;
		}
	}
	pc = &class_devs;
	while (*pc) {
		struct class_dev *cd = *pc;

		if (ukk_owned(s, cd->owner)) {
			ukk_scan_emit(s, "device %s still created", dev_name(&cd->dev));
			*pc = cd->next;
		} else {
			pc = &cd->next;
		}
	}
	mutex_unlock(&devices_lock);
}
