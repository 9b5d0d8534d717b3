/*
 * Gives the IP protocol numbers and the IPv4 address type.
 */
#ifndef _LINUX_IN_H
#define _LINUX_IN_H
#include <linux/types.h>
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41
#define IPPROTO_GRE 47
#define IPPROTO_ICMPV6 58
#define IPPROTO_RAW 255
#define INADDR_ANY ((u32)0x00000000)
struct in_addr {
	/* Network byte order, so convert before doing arithmetic on it. */
	__be32 s_addr;
};
#endif
