/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The construction shared by the small board window drivers (cagectl,
 * guardchip, powerfeed): each chip sits in a 4 KiB window of the physical
 * address space, served by a platform device and driver of one name, a misc
 * device of that name with a dynamic minor, and at most one read command.
 *
 * boardwin.c holds the construction; each module compiles it once under its
 * own function names (a wrapper source defines BOARDWIN_FN and includes it)
 * and supplies, in its table file, the one boardwin_chip table that says
 * how it differs from the others.
 */
#ifndef BOARDWIN_H
#define BOARDWIN_H

#include <linux/types.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>

#include "../boardctl/pelvo_log.h"

#define BOARDWIN_SIZE 4096
#define BOARDWIN_IOCTL_TYPE 'S'
#define BOARDWIN_IOCTL_MAX_NUMBER 1

/* What open does besides succeeding. */
enum boardwin_open {
	BOARDWIN_OPEN_PLAIN,	/* nothing */
	BOARDWIN_OPEN_MINOR,	/* the node's minor must be the registered one */
	BOARDWIN_OPEN_CONTEXT,	/* a per-file context, then the minor test */
};

struct boardwin;

/*
 * A module's differences.  Texts are without their "%s (line %d): " or
 * "%s: " prefix, which the logging adds.
 */
struct boardwin_chip {
	const char *name;		/* platform device, driver and node */
	phys_addr_t base;		/* the window's physical address */
	enum boardwin_open open;
	/*
	 * The one command: its word and its handler, which gets the name the
	 * entry reports under and the raw argument.  A chip without a
	 * command (cmd 0) answers every ioctl with 0 under the mutex.
	 */
	unsigned int cmd;
	long (*command)(struct boardwin *bw, const char *fn, unsigned long arg);
	/* Attributes of the platform device, created in this order. */
	const struct device_attribute *const *attrs;
	unsigned int nattrs;

	const char *init_text;		/* trace of the load */
	const char *probe_text;		/* trace of the mapping, with %p */
	const char *ioremap_text;	/* failed mapping, with the base and size as %d */
	const char *misc_text;		/* failed misc registration */
	const char *perm_text;		/* caller without CAP_SYS_ADMIN */
	const char *minor_text;		/* another minor, with %d */
};

/* The per-file context of BOARDWIN_OPEN_CONTEXT: 8 bytes. */
struct boardwin_context {
	struct platform_device *pdev;
};

/* The module's one window device. */
struct boardwin {
	struct platform_device *pdev;	/* registered at load */
	void __iomem *regs;		/* mapped by probe */
	struct miscdevice misc;
	int minor;			/* the misc minor probe registered */
	struct mutex ioctl_mutex;	/* serialises the ioctl entry */
};

/* The module's table (its table file) and device (the construction). */
extern const struct boardwin_chip boardwin_chip;
extern struct boardwin boardwin_dev;

/* A 32-bit register of the window of the device an attribute belongs to. */
u32 boardwin_read(struct device *dev, unsigned int offset);

#endif /* BOARDWIN_H */
