/* Network namespaces (stand-in): the initial one and a second one that
 * tests use as "another namespace". */
#ifndef __NET_NET_NAMESPACE_H
#define __NET_NET_NAMESPACE_H
#include <linux/types.h>
struct net {
	int uk_index;
	const char *uk_name;
};
extern struct net init_net;
static inline bool net_eq(const struct net *a, const struct net *b) { return a == b; }
#endif
