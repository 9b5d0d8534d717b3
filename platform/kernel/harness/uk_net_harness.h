/*
 * Test harness of the kernel stand-in, networking and crypto: network
 * devices as `ip link` sees and drives them, frames handed to a device or
 * to its extra receive hook, what the stack received (netif_rx,
 * netif_receive_skb) and what left through ip_local_out, the IPv4 route
 * table, delivery of IPv4 packets and ICMP errors to protocol handlers, and
 * crypto failures and watched byte patterns.
 *
 * Plain C, includable from C++; never the kernel-style headers.
 * Functions returning int give 0 or a negative errno unless stated;
 * addresses are in network byte order.
 */
#ifndef UK_NET_HARNESS_H
#define UK_NET_HARNESS_H

/* The stand-in's own C side reads this header after the kernel-style
 * headers, which define size_t; it uses only basic C types. */
#ifndef UK_NET_HARNESS_KERNEL_SIDE
#include <stddef.h>
#endif

#include "c_api.h"

C_API_BEGIN
#pragma GCC visibility push(default)

/* ---- network namespaces ---- */
#define UK_NET_INIT 0     /* init_net */
#define UK_NET_SECOND 1   /* a second namespace */

/* ---- network devices ---- */
struct uk_netdev_info {
	int ifindex;
	int ns;
	unsigned int flags;
	unsigned int priv_flags;
	unsigned int mtu, min_mtu, max_mtu;
	unsigned short type;
	unsigned short hard_header_len;
	unsigned char addr_len;
	unsigned char addr_assign_type;
	unsigned char dev_addr[6];
	unsigned char broadcast[6];
	unsigned long tx_queue_len;
	int up;
	int queue_stopped;
	int refcount;               /* references beyond registration */
	int header_create_is_eth;   /* header_ops->create is eth_header */
	int header_parse_is_eth;    /* header_ops->parse is eth_header_parse */
	int has_header_cache;
	unsigned long trans_start;
};
int uk_netdev_get(const char *name, int ns, struct uk_netdev_info *info) C_NOEXCEPT;
struct uk_netdev_counters {
	unsigned long long rx_packets, tx_packets, rx_bytes, tx_bytes;
	unsigned long long rx_errors, tx_errors, rx_dropped, tx_dropped;
};
/* The counters as the stack reads them (ndo_get_stats, else dev->stats). */
int uk_netdev_stats(const char *name, int ns, struct uk_netdev_counters *stats) C_NOEXCEPT;
/* `ip link set NAME up` / `down`: ndo_open or ndo_stop under rtnl. */
int uk_netdev_up(const char *name, int ns) C_NOEXCEPT;
int uk_netdev_down(const char *name, int ns) C_NOEXCEPT;
/* `ip link set NAME mtu N`. */
int uk_netdev_set_mtu(const char *name, int ns, unsigned int mtu) C_NOEXCEPT;
/* The MTU changes the stack's notifier chain heard for the device, oldest
 * first: copies up to max of them, gives how many there were. */
size_t uk_netdev_mtu_changes(const char *name, int ns, unsigned int *mtus, size_t max) C_NOEXCEPT;
/* A plain Ethernet device of the stand-in's own (an uplink); the first one
 * added in a namespace is where delivered packets arrive. */
int uk_netdev_add_plain(const char *name, int ns) C_NOEXCEPT;
int uk_netdev_remove_plain(const char *name, int ns) C_NOEXCEPT;

/* ---- frames handed to a device ---- */
struct uk_frame_opts {
	size_t headroom;        /* bytes in front of data (default: 2, as the stack leaves) */
	size_t tailroom;
	size_t paged;           /* the last bytes of the frame go into page fragments */
	int keep_original;      /* hand over a clone; the test's original is kept */
	int with_owner;         /* owned by a socket, whose release is counted */
};
/* Transmits an Ethernet frame as the stack does: bottom halves off, the
 * queue started, the frame's data at its Ethernet header.  Gives the
 * driver's netdev_tx_t, or -ENODEV, -ENETDOWN (down), -EBUSY (queue stopped). */
long uk_netdev_xmit(const char *name, int ns, const void *frame, size_t len,
		    const struct uk_frame_opts *opts) C_NOEXCEPT;
/* Calls the device's extra receive hook with a packet (data at the
 * network header, the link-layer header position 14 bytes before it, or
 * unset when opts->headroom is below 14). Gives the hook's result. */
long uk_netdev_hook_rx(const char *name, int ns, const void *pkt, size_t len,
		       const struct uk_frame_opts *opts) C_NOEXCEPT;
/* The same with the link-layer header position at mac_offset bytes from
 * the data: 0 or negative (in front of it), down to -headroom; -EINVAL
 * elsewhere. */
long uk_netdev_hook_rx_at(const char *name, int ns, const void *pkt, size_t len,
			  const struct uk_frame_opts *opts, long mac_offset) C_NOEXCEPT;
/* The bytes of the original kept by the last keep_original call, from the
 * position its data had when it was handed over; gives their count. */
size_t uk_net_kept_original(void *buf, size_t size) C_NOEXCEPT;
/* Socket owners released (their destructor ran) so far. */
unsigned long uk_net_owner_releases(void) C_NOEXCEPT;
/* sk_buffs alive now. */
size_t uk_skb_live(void) C_NOEXCEPT;

/* ---- what the stack received or sent ---- */
#define UK_CAPTURE_NETIF_RX 1
#define UK_CAPTURE_NETIF_RECEIVE_SKB 2
#define UK_CAPTURE_IP_LOCAL_OUT 3
struct uk_capture {
	int kind;
	int ns;                 /* namespace of the call (ip_local_out's net) */
	char dev[16];           /* skb->dev, or the route's device for ip_local_out */
	unsigned short protocol;      /* host order */
	unsigned char pkt_type;
	unsigned char ip_summed;
	int bh_disabled;        /* bottom halves were off at the call */
	int in_softirq;
	size_t headroom;
	int mac_set;
	long mac_offset;        /* header positions relative to data */
	long network_offset;
	unsigned char mac[14];  /* the 14 bytes at the link-layer header position */
	int has_dst;
	int has_ct;
	int has_sk;
	size_t len;
	int realloc;            /* ip_local_out had to reallocate for headroom */
	int ipcb_stale;         /* ip_local_out found another packet's IPv4 options
				 * state in the control buffer */
};
size_t uk_net_capture_count(void) C_NOEXCEPT;
/* Capture i (0 = oldest): its record and up to size of its bytes (from
 * data); gives its length or -1. */
long uk_net_capture_get(size_t i, struct uk_capture *cap, void *bytes, size_t size) C_NOEXCEPT;
void uk_net_capture_clear(void) C_NOEXCEPT;
/* What the next calls of that kind return (sticky): 0, NET_XMIT_CN (2),
 * NET_RX_DROP (1) or a negative errno. */
void uk_net_script_result(int kind, int result) C_NOEXCEPT;
/* ip_local_out calls that found less headroom than the route device's
 * LL_RESERVED_SPACE and reallocated. */
unsigned long uk_net_ip_local_out_reallocs(void) C_NOEXCEPT;

/* ---- IPv4 routes (addresses in network order; 0 matches any) ---- */
/* A route for (oif, saddr, daddr) in ns out of device dev_name; err != 0
 * makes the lookup fail with it instead. */
int uk_net_route_add(int ns, int oif, unsigned int saddr, unsigned int daddr, const char *dev_name,
		     int err) C_NOEXCEPT;
void uk_net_route_clear(void) C_NOEXCEPT;

/* ---- delivery to protocol handlers ---- */
/* Delivers an IPv4 packet to the handler of its protocol in softirq
 * context, as the kernel's input does: arriving on the namespace's first
 * plain device, the outer header pulled and the network header kept, with
 * an input route and a conntrack entry attached.  keep_original delivers a
 * clone (as when a packet socket holds the packet too).  Gives the
 * handler's result, or -EPROTONOSUPPORT when none is registered. */
long uk_net_deliver_ip(int ns, const void *pkt, size_t len, int keep_original) C_NOEXCEPT;
/* Delivers an ICMP error about the quoted IPv4 packet to the error handler
 * of its protocol; gives the handler's result. */
long uk_net_deliver_icmp_error(int ns, const void *quoted, size_t len, unsigned int info) C_NOEXCEPT;
/* The same with the last paged bytes of the quoted packet in page fragments
 * (the header stays linear). */
long uk_net_deliver_icmp_error_paged(int ns, const void *quoted, size_t len, unsigned int info,
				     size_t paged) C_NOEXCEPT;

/* ---- crypto ---- */
#define UK_CRYPTO_FAIL_ALLOC 1
#define UK_CRYPTO_FAIL_SETKEY 2
/* The next crypto allocation (or setkey) fails with err. */
void uk_crypto_fail_next(int what, int err) C_NOEXCEPT;

/* ---- watched byte patterns (keys that must not outlive their use) ---- */
/* A freed allocation, a freed sk_buff's buffer, or a module's data at
 * unload that still holds the pattern is reported. */
void uk_watch_pattern(const void *bytes, size_t len) C_NOEXCEPT;
void uk_watch_clear(void) C_NOEXCEPT;

#pragma GCC visibility pop
C_API_END

#endif /* UK_NET_HARNESS_H */
