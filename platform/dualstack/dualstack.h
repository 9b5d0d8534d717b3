/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The platform kernel's dual-stack additions: the UDP handler that takes
 * frames a device hands it, and the extra receive hook among the device
 * operations, through which the platform kernel hands frames of its
 * dual-stack path to a device.
 *
 * Stock kernel headers lack the hook; there a device registers the same
 * function with the dual-stack stub instead.  This is the one place where
 * the two builds differ.
 */
#ifndef DUALSTACK_H
#define DUALSTACK_H

#include <linux/netdevice.h>

/* 0 when a dual-stack diverter handled the frame, non-zero when none did
 * (or the frame has no device).  It neither frees the frame nor keeps it
 * without a reference of its own. */
int inet_dualstack_handler(int proto, struct sk_buff *skb);

typedef int (*dualstack_rcv_t)(struct sk_buff *skb, struct net_device *dev);

#ifdef HAVE_NDO_DUALSTACK_RCV
#define DUALSTACK_NDO_RCV(fn) .ndo_dualstack_rcv = (fn),
static inline int dualstack_rcv_attach(struct net_device *dev, dualstack_rcv_t fn) { return 0; }
static inline void dualstack_rcv_detach(struct net_device *dev) { }
static inline dualstack_rcv_t dualstack_rcv_of(struct net_device *dev)
{
	return dev->netdev_ops->ndo_dualstack_rcv;
}
#else
#define DUALSTACK_NDO_RCV(fn)
int dualstack_rcv_attach(struct net_device *dev, dualstack_rcv_t fn);
void dualstack_rcv_detach(struct net_device *dev);
dualstack_rcv_t dualstack_rcv_of(struct net_device *dev);
#endif

#endif /* DUALSTACK_H */
