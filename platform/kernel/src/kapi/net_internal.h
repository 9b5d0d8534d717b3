/* Private declarations of the networking part of the kernel-API layer. */
#ifndef UK_KAPI_NET_INTERNAL_H
#define UK_KAPI_NET_INTERNAL_H

#include "internal.h"
#include <linux/skbuff.h>
#include <linux/netdevice.h>
#include "../uk_net_abi.h"
#define UK_NET_HARNESS_KERNEL_SIDE
#include "uk_net_harness.h"

/* A lock of the stand-in's own bookkeeping, outside the lock tracker (it
 * is taken in every context). */
static inline void ukk_raw_lock(volatile int *l)
{
	while (__atomic_exchange_n(l, 1, __ATOMIC_ACQUIRE))
		uk_cpu_relax();
}
static inline void ukk_raw_unlock(volatile int *l) { __atomic_store_n(l, 0, __ATOMIC_RELEASE); }

/* sk_buffs built by the stand-in itself (the stack's side). */
struct sk_buff *ukk_skb_build(const void *bytes, size_t len, const struct uk_frame_opts *opts);
/* Hands skb to the code at owner (a module's handler) for leak accounting. */
void ukk_skb_give(struct sk_buff *skb, const void *owner);
/* The stack consumed skb: checks it and frees it (no leak, no report). */
void ukk_skb_consume(struct sk_buff *skb);
/* Keeps a copy of the bytes of the original of a keep_original call. */
void ukk_skb_keep_original(struct sk_buff *orig, size_t data_offset);
bool ukk_skb_ok(const struct sk_buff *skb, const char *what);
void ukk_skb_leftovers(struct ukk_scan *s);
void ukk_netdev_leftovers(struct ukk_scan *s);
void ukk_proto_leftovers(struct ukk_scan *s);

/* Namespaces by the harness's index. */
struct net *ukk_net_by_index(int ns);
struct net_device *ukk_dev_find(const char *name, int ns);
struct net_device *ukk_first_plain_dev(struct net *net);
/* Records what the stack received or sent; gives the scripted result. */
int ukk_capture(int kind, struct sk_buff *skb, struct net *net, const char *dev, int realloc);
#endif
