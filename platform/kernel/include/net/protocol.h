/* IPv4 protocol handlers (stand-in): one handler per protocol number. */
#ifndef _NET_PROTOCOL_H
#define _NET_PROTOCOL_H
#include <linux/types.h>
#include <linux/skbuff.h>
struct net_protocol {
	int (*handler)(struct sk_buff *skb);
	int (*err_handler)(struct sk_buff *skb, u32 info);
	unsigned int no_policy:1, icmp_strict_tag_validation:1;
};
int inet_add_protocol(const struct net_protocol *prot, unsigned char num);
int inet_del_protocol(const struct net_protocol *prot, unsigned char num);
#endif
