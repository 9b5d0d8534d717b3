// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the module clean-up entry of the units that build on the driver
 * frame, in its first form.  It keeps the frame's contract (what a unit
 * allocates is released by its clean-up) so that a unit's own code replaces
 * the body and nothing around it.
 */
#include <linux/kernel.h>

#include "boardctl.h"

void cpld_core_cleanup_module(void)
{
}
