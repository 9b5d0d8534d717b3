/* Routes attached to sk_buffs (stand-in). */
#ifndef _NET_DST_H
#define _NET_DST_H
#include <linux/types.h>
#include <linux/skbuff.h>
#include <linux/netdevice.h>
struct dst_entry {
	struct net_device *dev;
	atomic_t __refcnt;
	int uk_input;        /* a route of an input packet (a local delivery) */
	int uk_magic;
};
void dst_release(struct dst_entry *dst);
static inline void dst_hold(struct dst_entry *dst) { atomic_inc(&dst->__refcnt); }
#endif
