// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of tesselbus (tesselbus_hooked):
 * an open with another minor, which the misc core would refuse before the
 * driver saw it.
 */
#include <linux/module.h>

#include "../tesselbus.h"
#include "../../boardwin/tests/open_minor.h"

int tessel_test_open_minor(unsigned int minor);

/**
 * tessel_test_open_minor() - open and close "tessel" as if its minor were another
 * @minor: the minor the open sees
 *
 * Context: process context; another minor is refused before the open takes
 * tessel_data.lock.
 * Return: what the driver's open returned.
 */
int tessel_test_open_minor(unsigned int minor)
{
	return open_with_minor(tessel_miscdev.fops, minor);
}
EXPORT_SYMBOL(tessel_test_open_minor);
