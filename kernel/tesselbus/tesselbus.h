/* SPDX-License-Identifier: GPL-2.0 */
/*
 * tesselbus: the "tessel" device and its one command.
 */
#ifndef TESSELBUS_H
#define TESSELBUS_H

#include <linux/miscdevice.h>

/* _IOWR('x', 0x65, struct tessel_rw): 24 bytes. */
#define IOCTL_TESSEL_RW 0xC0187865U

extern struct miscdevice tessel_miscdev;

#endif /* TESSELBUS_H */
