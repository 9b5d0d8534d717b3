#ifndef _NET_IP_H
#define _NET_IP_H
#include <linux/types.h>
#include <linux/ip.h>
#include <linux/in.h>
#include <linux/skbuff.h>
#include <net/route.h>
#include <net/checksum.h>
struct sock;
struct inet_skb_parm {
	int iif;
	struct {
		unsigned char optlen, srr, rr, ts;
		unsigned char router_alert, cipso, __pad1, __pad2;
	} opt;
	u16 flags;
	u16 frag_max_size;
};
#define IPSKB_FORWARDED 1
#define IPCB(skb) ((struct inet_skb_parm *)((skb)->cb))
/* Sends an IPv4 packet whose header is at the network header: fills the
 * total length and the header checksum and hands it to the route's device. */
int ip_local_out(struct net *net, struct sock *sk, struct sk_buff *skb);
void ip_send_check(struct iphdr *iph);
#endif
