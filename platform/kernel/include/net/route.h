/* IPv4 route lookup (stand-in): the routes are the ones a test fills. */
#ifndef _NET_ROUTE_H
#define _NET_ROUTE_H
#include <linux/types.h>
#include <net/dst.h>
#include <net/flow.h>
#include <net/net_namespace.h>
struct sock;
struct rtable {
	struct dst_entry dst;
	__be32 rt_gateway4;
};
struct rtable *ip_route_output_flow(struct net *net, struct flowi4 *flp, const struct sock *sk);
static inline struct rtable *ip_route_output_key(struct net *net, struct flowi4 *flp)
{
	return ip_route_output_flow(net, flp, NULL);
}
static inline void ip_rt_put(struct rtable *rt)
{
	if (rt)
		dst_release(&rt->dst);
}
#endif
