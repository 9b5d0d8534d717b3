/*
 * Stand-in for the platform's udev mount-path helper.
 *
 * On the appliance, udev mounts the file system of each storage device (a
 * flash card, a USB stick) and this helper tells where.  The stand-in knows
 * one rule: device NAME is mounted at "/mnt/NAME" when that is an existing
 * directory.  It applies no other check to the name (a name with "/" or ".."
 * in it is joined as it is), so its callers must guard the paths they build.
 * Tests make the directories under a private /mnt (tests/nsrun -p /mnt).
 */
#ifndef UDEV_MNTPATH_H
#define UDEV_MNTPATH_H

#include "c_api.h"

C_API_BEGIN

/* 0 with *path set to a new text "/mnt/DEVICE" from the tracked allocator
 * (released with __quillet_free) when that directory exists; otherwise
 * non-zero with *path set to NULL (when PATH is given). */
int get_udev_mntpath(const char *device, char **path) C_NOEXCEPT;

C_API_END

#endif /* UDEV_MNTPATH_H */
