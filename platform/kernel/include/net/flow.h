/*
 * Holds the keys of an IPv4 route lookup, with addresses and ports in network order.
 */
#ifndef _NET_FLOW_H
#define _NET_FLOW_H
#include <linux/types.h>
struct flowi4 {
	int flowi4_oif;
	int flowi4_iif;
	__u32 flowi4_mark;
	__u8 flowi4_tos;
	__u8 flowi4_scope;
	__u8 flowi4_proto;
	__u8 flowi4_flags;
	__be32 saddr;
	__be32 daddr;
	__be16 fl4_sport;
	__be16 fl4_dport;
};
#endif
