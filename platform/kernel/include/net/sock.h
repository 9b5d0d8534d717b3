/*
 * Reduces a socket to its write-memory counter and its network namespace.
 */
#ifndef _NET_SOCK_H
#define _NET_SOCK_H
#include <linux/types.h>
#include <linux/skbuff.h>
#include <net/net_namespace.h>
struct sock {
	atomic_t sk_wmem_alloc;
	struct net *sk_net;
};
#endif
