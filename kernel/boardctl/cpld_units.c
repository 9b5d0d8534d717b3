// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the clean-up entry that unload runs first, before the notifiers,
 * the driver and the device go.  It has nothing to release: each unit frees
 * what it allocates in its own teardown (remove, the interrupt clean-up).
 */
#include <linux/kernel.h>

#include "boardctl.h"

void cpld_core_cleanup_module(void)
{
}
