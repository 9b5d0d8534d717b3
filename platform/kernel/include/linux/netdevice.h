/*
 * Network devices (stand-in): allocation with a name template, Ethernet
 * set-up, registration in a network namespace, reference counts, the
 * transmit queue, the counters, and the platform kernel's extra receive
 * hook among the device operations.
 */
#ifndef _LINUX_NETDEVICE_H
#define _LINUX_NETDEVICE_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/if.h>
#include <linux/if_ether.h>
#include <linux/list.h>
#include <linux/skbuff.h>
#include <linux/bottom_half.h>
#include <linux/jiffies.h>
#include <net/net_namespace.h>

struct net_device;
struct ifreq;

/* The platform kernel's extra receive hook, ndo_dualstack_rcv, exists here. */
#define HAVE_NDO_DUALSTACK_RCV 1

/* On NETDEV_TX_OK the driver has taken over the skb, even if it dropped it. On NETDEV_TX_BUSY it
   has not, and the caller still owns the skb, so a driver must not free it before returning busy. */
enum netdev_tx {
	NETDEV_TX_OK = 0x00,
	NETDEV_TX_BUSY = 0x10,
};
typedef enum netdev_tx netdev_tx_t;

#define NET_XMIT_SUCCESS 0x00
#define NET_XMIT_DROP 0x01
#define NET_XMIT_CN 0x02
/* Covers the NET_XMIT_ codes but not NETDEV_TX_BUSY: 0x10 & 0x0f is 0. */
#define NET_XMIT_MASK 0x0f
#define NET_RX_SUCCESS 0
#define NET_RX_DROP 1

#define MAX_ADDR_LEN 32
#define NET_NAME_UNKNOWN 0
#define NET_NAME_ENUM 1
#define NET_NAME_PREDICTABLE 2
#define NET_NAME_USER 3
#define NET_ADDR_PERM 0
#define NET_ADDR_RANDOM 1
#define NET_ADDR_STOLEN 2
#define NET_ADDR_SET 3

struct net_device_stats {
	unsigned long rx_packets;
	unsigned long tx_packets;
	unsigned long rx_bytes;
	unsigned long tx_bytes;
	unsigned long rx_errors;
	unsigned long tx_errors;
	unsigned long rx_dropped;
	unsigned long tx_dropped;
	unsigned long multicast;
	unsigned long collisions;
	unsigned long rx_length_errors;
	unsigned long rx_over_errors;
	unsigned long rx_crc_errors;
	unsigned long rx_frame_errors;
	unsigned long rx_fifo_errors;
	unsigned long rx_missed_errors;
	unsigned long tx_aborted_errors;
	unsigned long tx_carrier_errors;
	unsigned long tx_fifo_errors;
	unsigned long tx_heartbeat_errors;
	unsigned long tx_window_errors;
	unsigned long rx_compressed;
	unsigned long tx_compressed;
};

/* The driver's table of callbacks. A device holds only a const pointer to it, so one table can
   serve many devices and must outlive them; state for a single device belongs in its private area. */
struct net_device_ops {
	int (*ndo_init)(struct net_device *dev);
	void (*ndo_uninit)(struct net_device *dev);
	int (*ndo_open)(struct net_device *dev);
	int (*ndo_stop)(struct net_device *dev);
	netdev_tx_t (*ndo_start_xmit)(struct sk_buff *skb, struct net_device *dev);
	int (*ndo_set_mac_address)(struct net_device *dev, void *addr);
	int (*ndo_validate_addr)(struct net_device *dev);
	int (*ndo_change_mtu)(struct net_device *dev, int new_mtu);
	struct net_device_stats *(*ndo_get_stats)(struct net_device *dev);
	/* The platform kernel hands a frame of its dual-stack path to the device. */
	int (*ndo_dualstack_rcv)(struct sk_buff *skb, struct net_device *dev);
};

struct header_ops {
	int (*create)(struct sk_buff *skb, struct net_device *dev, unsigned short type,
		      const void *daddr, const void *saddr, unsigned int len);
	int (*parse)(const struct sk_buff *skb, unsigned char *haddr);
	int (*cache)(const void *neigh, void *hh, __be16 type);
};

/* Bit __QUEUE_STATE_DRV_XOFF of state is set while the driver wants no more frames. The constant
   is a bit number, not a mask, so it has to be shifted: 1UL << 0 gives 1. */
struct netdev_queue {
	unsigned long state;
	unsigned long trans_start;
};
#define __QUEUE_STATE_DRV_XOFF 0

enum { NETREG_UNINITIALIZED = 0, NETREG_REGISTERED, NETREG_UNREGISTERING, NETREG_UNREGISTERED };

/* One network interface. The driver's private data lies in the same allocation, behind this
   struct, so a device must come from alloc_netdev_mqs and not be declared as a variable or
   embedded in another struct when netdev_priv is used. */
struct net_device {
	char name[IFNAMSIZ];
	unsigned long state;
	struct list_head dev_list;
	int ifindex;
	struct net_device_stats stats;
	unsigned int flags;
	unsigned int priv_flags;
	const struct net_device_ops *netdev_ops;
	const struct header_ops *header_ops;
	unsigned short gflags;
	unsigned short type;
	unsigned short hard_header_len;
	unsigned short needed_headroom;
	unsigned short needed_tailroom;
	unsigned int mtu;
	unsigned int min_mtu;
	unsigned int max_mtu;
	unsigned char addr_len;
	unsigned char addr_assign_type;
	unsigned char name_assign_type;
	unsigned char perm_addr[MAX_ADDR_LEN];
	/* This is a pointer, not an array: it must point to at least addr_len bytes before the address
	   setters below are used. */
	unsigned char *dev_addr;
	unsigned char broadcast[MAX_ADDR_LEN];
	unsigned long tx_queue_len;
	unsigned int num_tx_queues;
	unsigned int real_num_tx_queues;
	unsigned int num_rx_queues;
	struct netdev_queue uk_txq;
	/* When set, the core frees the device once unregistering is done, so the driver must not call
	   free_netdev after that as well. */
	bool needs_free_netdev;
	void (*priv_destructor)(struct net_device *dev);
	struct net *nd_net;
	int reg_state;
	atomic_t uk_refcnt;
	unsigned char uk_addr[MAX_ADDR_LEN];
	const void *uk_owner;
	unsigned int uk_priv_size;
	bool uk_up;
	bool uk_free_pending;      /* freed while references were held */
	unsigned int uk_mtu_changes[16];   /* as the notifier chain heard them */
	unsigned int uk_mtu_nchanges;
};

#define NETDEV_ALIGN 32
/* Finds the private area by rounding the struct size up to a multiple of 32: a struct of 1000
   bytes would put it at offset 1024. The allocator has to use the same rounding. The area has no
   separate lifetime; it goes when the device is freed. */
static inline void *netdev_priv(const struct net_device *dev)
{
	return (char *)dev + ALIGN(sizeof(struct net_device), NETDEV_ALIGN);
}
/* Evaluates both arguments and records nothing, so the net device gets no link to its parent. */
#define SET_NETDEV_DEV(net, pdev) do { (void)(net); (void)(pdev); } while (0)

struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *),
				    unsigned int txqs, unsigned int rxqs);
/* Asks for one transmit and one receive queue, which fits the single uk_txq in the struct. */
#define alloc_netdev(sizeof_priv, name, name_assign_type, setup) \
	alloc_netdev_mqs(sizeof_priv, name, name_assign_type, setup, 1, 1)
void free_netdev(struct net_device *dev);
int register_netdev(struct net_device *dev);
void unregister_netdev(struct net_device *dev);
/* By kernel convention the register_netdevice and unregister_netdevice forms expect the caller to
   hold the RTNL lock, while register_netdev and unregister_netdev take it themselves. */
int register_netdevice(struct net_device *dev);
void unregister_netdevice(struct net_device *dev);
int dev_set_mtu(struct net_device *dev, int new_mtu);
/* The lookups without leading underscores return the device with a reference held, which the
   caller must drop with dev_put. The underscore forms take none, so their result is good only
   while something else keeps the device alive. */
struct net_device *dev_get_by_name(struct net *net, const char *name);
struct net_device *__dev_get_by_name(struct net *net, const char *name);
struct net_device *dev_get_by_index(struct net *net, int ifindex);
struct net_device *__dev_get_by_index(struct net *net, int ifindex);
void dev_hold(struct net_device *dev);
void dev_put(struct net_device *dev);
static inline struct net *dev_net(const struct net_device *dev) { return dev->nd_net; }
static inline void dev_net_set(struct net_device *dev, struct net *net) { dev->nd_net = net; }

static inline void dev_addr_set(struct net_device *dev, const u8 *addr)
{
	/* Copies addr_len bytes, so addr must be at least that long and addr_len must already be set;
	   with addr_len 0 nothing is copied. eth_hw_addr_set copies ETH_ALEN bytes whatever addr_len
	   says. */
	memcpy(dev->dev_addr, addr, dev->addr_len);
}
static inline void eth_hw_addr_set(struct net_device *dev, const u8 *addr)
{
	memcpy(dev->dev_addr, addr, ETH_ALEN);
}

/* The single transmit queue. */
static inline void netif_start_queue(struct net_device *dev)
{
	/* The change is atomic because one thread may stop the queue while another wakes it; a plain
	   read, change and write could lose one of the updates or disturb other bits of state. */
	__atomic_and_fetch(&dev->uk_txq.state, ~(1UL << __QUEUE_STATE_DRV_XOFF), __ATOMIC_SEQ_CST);
}
/* Waking is the same as starting here: it clears the stop bit and does not itself push out waiting
   frames. */
static inline void netif_wake_queue(struct net_device *dev) { netif_start_queue(dev); }
static inline void netif_stop_queue(struct net_device *dev)
{
	__atomic_or_fetch(&dev->uk_txq.state, 1UL << __QUEUE_STATE_DRV_XOFF, __ATOMIC_SEQ_CST);
}
static inline bool netif_queue_stopped(const struct net_device *dev)
{
	/* Sequentially consistent like the two writers, so a driver can stop the queue, look again for
	   free space, and wake the queue if some has appeared, without missing a change made by
	   another thread. */
	return __atomic_load_n(&dev->uk_txq.state, __ATOMIC_SEQ_CST) & (1UL << __QUEUE_STATE_DRV_XOFF);
}
static inline void netif_trans_update(struct net_device *dev)
{
	dev->uk_txq.trans_start = jiffies;
}
/* Reports the uk_up flag, not whether the transmit queue is stopped: a running device may have a
   stopped queue. */
static inline bool netif_running(const struct net_device *dev) { return dev->uk_up; }
/* Both carrier calls do nothing, so link state is not recorded. */
static inline void netif_carrier_on(struct net_device *dev) { (void)dev; }
static inline void netif_carrier_off(struct net_device *dev) { (void)dev; }

/* Both receive calls take over the skb whatever they return, so anything needed from it, such as
   its length for the counters, must be read beforehand. */
int netif_rx(struct sk_buff *skb);
int netif_receive_skb(struct sk_buff *skb);

static inline int dev_hard_header(struct sk_buff *skb, struct net_device *dev,
				  unsigned short type, const void *daddr,
				  const void *saddr, unsigned int len)
{
	/* A device without a create hook needs no link-layer header, so the skb stays untouched and 0
	   is returned. Otherwise the hook's result is passed on unchanged, errors included. */
	if (!dev->header_ops || !dev->header_ops->create)
		return 0;
	return dev->header_ops->create(skb, dev, type, daddr, saddr, len);
}
/* Rounds down to a multiple of 16 and then adds 16, so the result always exceeds the header need:
   14 gives 16, 18 gives 32, and an exact 16 gives 32. */
#define LL_RESERVED_SPACE(dev) \
	((((dev)->hard_header_len + (dev)->needed_headroom) & ~(16 - 1)) + 16)
#endif
