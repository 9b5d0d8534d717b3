/*
 * Network devices and namespaces: allocation with a name template, the
 * Ethernet set-up and header operations, registration under rtnl with
 * reference counts, dev_set_mtu with the stack's record of MTU changes,
 * and the harness's `ip link` view of them.
 */
#include "net_internal.h"
#include <asm/unaligned.h>
#include <linux/etherdevice.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <linux/mutex.h>
#include <linux/rcupdate.h>
#include <net/ip.h>

/* Devices of both namespaces share one list under devs_lock, while rtnl serialises registration,
   removal and MTU changes. A device is allocated with defaults, adjusted by its setup function,
   then named, numbered and listed by registration; after that, lookups find it by namespace plus
   name or index. The uk_netdev_ functions look a device up this way and drive it through its
   netdev_ops, building a socket buffer for each frame they send or deliver. Reference counts
   decide when the memory goes: a free requested while references remain is carried out by the last
   dev_put. */
struct net init_net = { .uk_index = UK_NET_INIT, .uk_name = "init_net" };
static struct net second_net = { .uk_index = UK_NET_SECOND, .uk_name = "second" };

/* An unknown index gives NULL, which callers use as their validity check. */
struct net *ukk_net_by_index(int ns)
{
	return ns == UK_NET_SECOND ? &second_net : ns == UK_NET_INIT ? &init_net : NULL;
}

/* Guards the list, the choice of names and next_ifindex. Where rtnl is needed too, it is taken
   first. */
static volatile int devs_lock;
static LIST_HEAD(devs);
/* One counter serves both namespaces and never steps back, so an ifindex is not reused after a
   device goes. */
static int next_ifindex = 2;    /* 1 is the loopback device's */

/* ---- rtnl ---- */
static DEFINE_MUTEX(rtnl_mutex);

void rtnl_lock(void) { mutex_lock(&rtnl_mutex); }
void rtnl_unlock(void) { mutex_unlock(&rtnl_mutex); }
int rtnl_is_locked(void) { return mutex_is_locked(&rtnl_mutex); }

/* A locked mutex alone is not enough: another thread may hold it, so the owner is compared as
   well. */
static bool rtnl_held_here(void)
{
	return mutex_is_locked(&rtnl_mutex) && rtnl_mutex.owner == uk_current_pid();
}

/* This just reports; the calling function carries on without the lock. */
static void assert_rtnl(const char *what)
{
	if (!rtnl_held_here())
		uk_report("RTNL: assertion failed: %s called without rtnl_lock", what);
}

/* ---- lookup ---- */
static struct net_device *find_locked(struct net *net, const char *name, int ifindex)
{
	struct net_device *dev;

	list_for_each_entry(dev, &devs, dev_list) {
		if (dev->nd_net != net)
			continue;
		/* A non-NULL name selects the search by name and ifindex is then ignored, which is why
		   name lookups can pass 0. */
		if (name ? !strcmp(dev->name, name) : dev->ifindex == ifindex)
			return dev;
	}
	return NULL;
}

static struct net_device *find(struct net *net, const char *name, int ifindex, bool hold)
{
	struct net_device *dev;

	ukk_raw_lock(&devs_lock);
	dev = find_locked(net, name, ifindex);
	/* The reference is taken before devs_lock is dropped, so the device cannot be unlinked between
	   being found and being counted. */
	if (dev && hold)
		atomic_inc(&dev->uk_refcnt);
	ukk_raw_unlock(&devs_lock);
	return dev;
}

struct net_device *dev_get_by_name(struct net *net, const char *name) { return find(net, name, 0, true); }
/* The variants with leading underscores take no reference, so their result must not be given to
   dev_put. */
struct net_device *__dev_get_by_name(struct net *net, const char *name) { return find(net, name, 0, false); }
struct net_device *dev_get_by_index(struct net *net, int ifindex) { return find(net, NULL, ifindex, true); }
struct net_device *__dev_get_by_index(struct net *net, int ifindex) { return find(net, NULL, ifindex, false); }
void dev_hold(struct net_device *dev)
{
	if (dev)
		atomic_inc(&dev->uk_refcnt);
}

void dev_put(struct net_device *dev)
{
	int left;

	if (!dev)
		return;
	left = atomic_dec_return(&dev->uk_refcnt);
	/* The count goes back to 0 after an excess put, so that a later dev_hold starts from a correct
	   value. */
	if (left < 0) {
		uk_report("dev_put of %s without a reference", dev->name);
		atomic_set(&dev->uk_refcnt, 0);
	} else if (!left && dev->uk_free_pending) {
		uk_free(dev, NULL);
	}
}

/* No reference is taken. An unknown namespace or a NULL name gives NULL, the same as a name that
   is not found. */
struct net_device *ukk_dev_find(const char *name, int ns)
{
	struct net *net = ukk_net_by_index(ns);

	return net && name ? find(net, name, 0, false) : NULL;
}

struct net_device *ukk_first_plain_dev(struct net *net)
{
	struct net_device *dev, *found = NULL;

	ukk_raw_lock(&devs_lock);
	list_for_each_entry(dev, &devs, dev_list) {
		/* A NULL uk_owner marks the devices made by uk_netdev_add_plain. */
		if (dev->nd_net == net && !dev->uk_owner)
			found = dev;    /* the list is newest first: keep the oldest */
	}
	ukk_raw_unlock(&devs_lock);
	return found;
}

/* ---- allocation and registration ---- */
struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *),
				    unsigned int txqs, unsigned int rxqs)
{
	struct net_device *dev;
	size_t size;

	/* The length limit applies to the template as written, "%d" included, and leaves room for the
	   terminating zero. */
	if (sizeof_priv < 0 || txqs < 1 || rxqs < 1 || strlen(name) >= IFNAMSIZ)
		return NULL;
	/* The driver's private area follows the structure in the same allocation, and rounding the
	   structure's size up keeps that area aligned. */
	size = ALIGN(sizeof(struct net_device), NETDEV_ALIGN) + sizeof_priv;
	dev = uk_alloc(size, UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP | UK_ALLOC_ZERO, UK_CALLER);
	if (!dev)
		return NULL;
	strscpy(dev->name, name, IFNAMSIZ);
	INIT_LIST_HEAD(&dev->dev_list);
	/* The address pointer refers to storage inside the device, so setup functions can fill it in
	   straight away. */
	dev->dev_addr = dev->uk_addr;
	/* A device for another namespace has to be moved before it is registered, as
	   uk_netdev_add_plain does. */
	dev->nd_net = &init_net;
	dev->num_tx_queues = txqs;
	dev->real_num_tx_queues = txqs;
	dev->num_rx_queues = rxqs;
	dev->priv_flags = IFF_XMIT_DST_RELEASE | IFF_XMIT_DST_RELEASE_PERM;
	dev->name_assign_type = name_assign_type;
	dev->uk_owner = UK_CALLER;
	dev->uk_priv_size = sizeof_priv;
	/* Setup runs last so that its values win over the defaults above. */
	setup(dev);
	return dev;
}

/* The MTU range becomes 68 to 1500, so a driver that supports larger frames has to raise max_mtu
   itself before dev_set_mtu will accept them. */
void ether_setup(struct net_device *dev)
{
	dev->header_ops = &eth_header_ops;
	dev->type = ARPHRD_ETHER;
	dev->hard_header_len = ETH_HLEN;
	dev->mtu = ETH_DATA_LEN;
	dev->min_mtu = ETH_MIN_MTU;
	dev->max_mtu = ETH_DATA_LEN;
	dev->addr_len = ETH_ALEN;
	dev->tx_queue_len = 1000;
	dev->flags = IFF_BROADCAST | IFF_MULTICAST;
	/* The flag is added with OR to keep the destination-release flags set at allocation. */
	dev->priv_flags |= IFF_TX_SKB_SHARING;
	eth_broadcast_addr(dev->broadcast);
}

/* The name stays the literal template "eth%d" until registration puts a number in it. */
struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs, unsigned int rxqs)
{
	return alloc_netdev_mqs(sizeof_priv, "eth%d", NET_NAME_ENUM, ether_setup, txqs, rxqs);
}

void free_netdev(struct net_device *dev)
{
	if (!dev)
		return;
	/* Freeing now would leave a dangling entry in the device list, so the request is reported and
	   dropped. */
	if (dev->reg_state == NETREG_REGISTERED) {
		uk_report("free_netdev of %s while it is registered", dev->name);
		return;
	}
	/* The kernel would still be waiting for the holders: the last
	 * dev_put frees it. */
	if (atomic_read(&dev->uk_refcnt) > 0) {
		dev->uk_free_pending = true;
		return;
	}
	uk_free(dev, UK_CALLER);
}

/* "name%d": the lowest number not taken in the namespace. */
static int choose_name(struct net_device *dev)
{
	/* The caller holds devs_lock until the device is listed; otherwise two devices could pick the
	   same name. */
	char name[IFNAMSIZ];
	const char *p = strchr(dev->name, '%');
	int i;

	if (!p) {
		if (find_locked(dev->nd_net, dev->name, 0))
			return -EEXIST;
		return 0;
	}
	/* The name serves as the format string below with one integer argument, so exactly one "%d" is
	   accepted and any other conversion is refused. */
	if (p[1] != 'd' || strchr(p + 2, '%'))
		return -EINVAL;
	/* With eth0 and eth2 taken, i = 1 is the first free number and the device becomes eth1. */
	for (i = 0; i < 32768; i++) {
		snprintf(name, sizeof(name), dev->name, i);
		if (!find_locked(dev->nd_net, name, 0)) {
			strscpy(dev->name, name, IFNAMSIZ);
			return 0;
		}
	}
	return -ENFILE;
}

int register_netdevice(struct net_device *dev)
{
	int err;

	assert_rtnl("register_netdevice");
	/* Unregistering leaves a different state behind, so a device can be registered just once in
	   its life. */
	if (dev->reg_state != NETREG_UNINITIALIZED)
		return -EINVAL;
	/* The driver's hook runs before a name is chosen, so it may still see a template such as
	   "eth%d", and it runs outside devs_lock. */
	if (dev->netdev_ops && dev->netdev_ops->ndo_init) {
		err = dev->netdev_ops->ndo_init(dev);
		/* A positive value from the driver becomes -EIO, so callers can rely on errors being
		   negative. */
		if (err)
			return err > 0 ? -EIO : err;
	}
	/* A device set up with no transmit queue runs without a queueing
	 * discipline; its queue length reads as the default. */
	if (!dev->tx_queue_len) {
		dev->priv_flags |= IFF_NO_QUEUE;
		dev->tx_queue_len = 1000;
	}
	/* Name, index, state and list entry change under one hold of the lock, so a lookup never finds
	   a half-registered device. */
	ukk_raw_lock(&devs_lock);
	err = choose_name(dev);
	if (!err) {
		dev->ifindex = next_ifindex++;
		dev->reg_state = NETREG_REGISTERED;
		list_add(&dev->dev_list, &devs);
	}
	ukk_raw_unlock(&devs_lock);
	/* This undoes ndo_init when the name could not be given. A failure of ndo_init itself returned
	   earlier and gets no ndo_uninit. */
	if (err && dev->netdev_ops && dev->netdev_ops->ndo_uninit)
		dev->netdev_ops->ndo_uninit(dev);
	return err;
}

int register_netdev(struct net_device *dev)
{
	int err;

	rtnl_lock();
	err = register_netdevice(dev);
	rtnl_unlock();
	return err;
}

static void dev_close(struct net_device *dev)
{
	/* A device that is already down is left alone, so ndo_stop runs once for each time the device
	   was up. */
	if (!dev->uk_up)
		return;
	if (dev->netdev_ops && dev->netdev_ops->ndo_stop)
		dev->netdev_ops->ndo_stop(dev);
	dev->uk_up = false;
	dev->flags &= ~(IFF_UP | IFF_RUNNING);
}

void unregister_netdevice(struct net_device *dev)
{
	int refs;

	assert_rtnl("unregister_netdevice");
	if (dev->reg_state != NETREG_REGISTERED) {
		uk_report("unregister_netdevice of %s, which is not registered", dev->name);
		return;
	}
	/* The device is stopped while it is still listed and registered, before lookups lose sight of
	   it. */
	dev_close(dev);
	ukk_raw_lock(&devs_lock);
	list_del_init(&dev->dev_list);
	dev->reg_state = NETREG_UNREGISTERED;
	ukk_raw_unlock(&devs_lock);
	/* The kernel waits here, logging, until every reference is dropped. */
	refs = atomic_read(&dev->uk_refcnt);
	/* Here the count is reported and the teardown goes on without waiting; free_netdev later
	   leaves the memory to the last dev_put if references remain. */
	if (refs)
		uk_report("unregister_netdevice: waiting for %s to become free. Usage count = %d",
			  dev->name, refs);
	if (dev->netdev_ops && dev->netdev_ops->ndo_uninit)
		dev->netdev_ops->ndo_uninit(dev);
	/* The destructor may use the private area, so it must run before the device is freed. */
	if (dev->priv_destructor)
		dev->priv_destructor(dev);
	/* With this flag set the device may be gone on return, and the caller must neither touch it
	   nor free it again. */
	if (dev->needs_free_netdev)
		free_netdev(dev);
}

void unregister_netdev(struct net_device *dev)
{
	rtnl_lock();
	unregister_netdevice(dev);
	rtnl_unlock();
}

int dev_set_mtu(struct net_device *dev, int new_mtu)
{
	int err = 0;

	assert_rtnl("dev_set_mtu");
	/* Setting the current value succeeds without calling the driver and adds nothing to the record
	   of changes. */
	if (new_mtu == (int)dev->mtu)
		return 0;
	/* A max_mtu of 0 means no upper limit. */
	if (new_mtu < 0 || new_mtu < (int)dev->min_mtu || (dev->max_mtu && new_mtu > (int)dev->max_mtu))
		return -EINVAL;
	/* A driver with its own hook must store the new value in dev->mtu itself; nothing here does it
	   afterwards. */
	if (dev->netdev_ops && dev->netdev_ops->ndo_change_mtu)
		err = dev->netdev_ops->ndo_change_mtu(dev, new_mtu);
	else
		dev->mtu = new_mtu;
	if (err)
		return err;
	/* The value is read back from the device, so the record shows what the driver really set. Once
	   the array is full, the counter still rises but values are no longer stored. */
	if (dev->uk_mtu_nchanges < ARRAY_SIZE(dev->uk_mtu_changes))
		dev->uk_mtu_changes[dev->uk_mtu_nchanges] = dev->mtu;
	dev->uk_mtu_nchanges++;
	return 0;
}

/* ---- Ethernet ---- */
int eth_header(struct sk_buff *skb, struct net_device *dev, unsigned short type,
	       const void *daddr, const void *saddr, unsigned int len)
{
	/* The header goes into the headroom, so the buffer needs 14 free bytes in front of its data. */
	struct ethhdr *eth = (struct ethhdr *)skb_push(skb, ETH_HLEN);

	/* For the two 802.3 types this field carries the payload length instead of a protocol number. */
	if (type != ETH_P_802_3 && type != ETH_P_802_2)
		eth->h_proto = htons(type);
	else
		eth->h_proto = htons(len);
	if (!saddr)
		saddr = dev->dev_addr;
	memcpy(eth->h_source, saddr, ETH_ALEN);
	if (daddr) {
		memcpy(eth->h_dest, daddr, ETH_ALEN);
		return ETH_HLEN;
	}
	if (dev->flags & (IFF_LOOPBACK | IFF_NOARP)) {
		eth_zero_addr(eth->h_dest);
		return ETH_HLEN;
	}
	/* The negative length tells the caller that the header is in place but its destination address
	   has not been filled in. */
	return -ETH_HLEN;
}

int eth_header_parse(const struct sk_buff *skb, unsigned char *haddr)
{
	const struct ethhdr *eth = (const struct ethhdr *)skb_mac_header(skb);

	memcpy(haddr, eth->h_source, ETH_ALEN);
	return ETH_ALEN;
}

static int eth_header_cache(const void *neigh, void *hh, __be16 type)
{
	(void)neigh;
	(void)hh;
	(void)type;
	return 0;
}

const struct header_ops eth_header_ops = {
	.create = eth_header,
	.parse = eth_header_parse,
	.cache = eth_header_cache,
};

int eth_mac_addr(struct net_device *dev, void *p)
{
	struct sockaddr *addr = p;

	/* A running device refuses a new address unless its driver has declared live changes
	   acceptable. */
	if (!(dev->priv_flags & IFF_LIVE_ADDR_CHANGE) && netif_running(dev))
		return -EBUSY;
	if (!is_valid_ether_addr((const u8 *)addr->sa_data))
		return -EADDRNOTAVAIL;
	eth_hw_addr_set(dev, (const u8 *)addr->sa_data);
	dev->addr_assign_type = NET_ADDR_SET;
	return 0;
}

int eth_validate_addr(struct net_device *dev)
{
	return is_valid_ether_addr(dev->dev_addr) ? 0 : -EADDRNOTAVAIL;
}

__be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev)
{
	const struct ethhdr *eth;
	unsigned short sap_buf;
	unsigned short *sap;

	if (!ukk_skb_ok(skb, "eth_type_trans"))
		return 0;
	skb->dev = dev;
	skb_reset_mac_header(skb);
	if (skb_headlen(skb) < ETH_HLEN) {
		uk_report("eth_type_trans on a frame of %u bytes: the kernel reads a 14-byte "
			  "Ethernet header past its end", skb_headlen(skb));
		/* The short frame is left unpulled, so its data pointer and length are unchanged. */
		return htons(ETH_P_802_2);
	}
	eth = (const struct ethhdr *)skb->data;
	/* Only the data pointer moves; the header bytes stay in the buffer, so eth remains usable
	   below. */
	__skb_pull(skb, ETH_HLEN);
	/* A frame sent to the device's own address matches neither branch and keeps the pkt_type it
	   came with. */
	if (is_multicast_ether_addr(eth->h_dest))
		skb->pkt_type = is_broadcast_ether_addr(eth->h_dest) ? PACKET_BROADCAST
								      : PACKET_MULTICAST;
	else if (!ether_addr_equal(eth->h_dest, dev->dev_addr))
		skb->pkt_type = PACKET_OTHERHOST;
	/* Values from 0x0600 up are protocol numbers and smaller ones are lengths: 0x0800 is returned
	   as it stands, while 0x0040 means 64 bytes of payload and goes on to the checks below. */
	if (ntohs(eth->h_proto) >= ETH_P_802_3_MIN)
		return eth->h_proto;
	/* The 802.3 frame's first two bytes, wherever they lie and however
	 * aligned. */
	sap = skb_header_pointer(skb, 0, sizeof(sap_buf), &sap_buf);
	/* Offset 0 is now the payload, since the header has been pulled. Both bytes are equal, so byte
	   order does not matter in the comparison. */
	if (sap && get_unaligned(sap) == 0xFFFF)
		return htons(ETH_P_802_3);
	return htons(ETH_P_802_2);
}

/* ---- leftovers ---- */
void ukk_netdev_leftovers(struct ukk_scan *s)
{
	struct net_device *dev, *tmp;

	ukk_raw_lock(&devs_lock);
	/* The safe form of the loop is needed because entries are unlinked on the way. No driver
	   callback runs and the devices are not freed. */
	list_for_each_entry_safe(dev, tmp, &devs, dev_list) {
		if (!ukk_owned(s, dev->uk_owner))
			continue;
		ukk_scan_emit(s, "network device %s still registered", dev->name);
		list_del_init(&dev->dev_list);
		dev->reg_state = NETREG_UNREGISTERED;
	}
	ukk_raw_unlock(&devs_lock);
}

/* ---- the harness's view ---- */
int uk_netdev_get(const char *name, int ns, struct uk_netdev_info *info)
{
	struct net_device *dev = ukk_dev_find(name, ns);

	if (!dev)
		return -ENODEV;
	memset(info, 0, sizeof(*info));
	info->ifindex = dev->ifindex;
	info->ns = ns;
	info->flags = dev->flags;
	info->priv_flags = dev->priv_flags;
	info->mtu = dev->mtu;
	info->min_mtu = dev->min_mtu;
	info->max_mtu = dev->max_mtu;
	info->type = dev->type;
	info->hard_header_len = dev->hard_header_len;
	info->addr_len = dev->addr_len;
	info->addr_assign_type = dev->addr_assign_type;
	memcpy(info->dev_addr, dev->dev_addr, 6);
	memcpy(info->broadcast, dev->broadcast, 6);
	info->tx_queue_len = dev->tx_queue_len;
	info->up = dev->uk_up;
	info->queue_stopped = netif_queue_stopped(dev);
	info->refcount = atomic_read(&dev->uk_refcnt);
	/* The comparison is by function address, so a driver that wraps eth_header in its own function
	   reads as false. */
	info->header_create_is_eth = dev->header_ops && dev->header_ops->create == eth_header;
	info->header_parse_is_eth = dev->header_ops && dev->header_ops->parse == eth_header_parse;
	info->has_header_cache = dev->header_ops && dev->header_ops->cache;
	info->trans_start = dev->uk_txq.trans_start;
	return 0;
}

int uk_netdev_stats(const char *name, int ns, struct uk_netdev_counters *out)
{
	struct net_device *dev = ukk_dev_find(name, ns);
	const struct net_device_stats *st;

	if (!dev)
		return -ENODEV;
	/* A driver's own statistics hook takes precedence over the counters kept in the device. */
	st = dev->netdev_ops && dev->netdev_ops->ndo_get_stats ? dev->netdev_ops->ndo_get_stats(dev)
							       : &dev->stats;
	out->rx_packets = st->rx_packets;
	out->tx_packets = st->tx_packets;
	out->rx_bytes = st->rx_bytes;
	out->tx_bytes = st->tx_bytes;
	out->rx_errors = st->rx_errors;
	out->tx_errors = st->tx_errors;
	out->rx_dropped = st->rx_dropped;
	out->tx_dropped = st->tx_dropped;
	return 0;
}

int uk_netdev_up(const char *name, int ns)
{
	struct net_device *dev;
	int err = 0;

	rtnl_lock();
	dev = ukk_dev_find(name, ns);
	if (!dev)
		err = -ENODEV;
	else if (!dev->uk_up && dev->netdev_ops && dev->netdev_ops->ndo_open)
		err = dev->netdev_ops->ndo_open(dev);
	/* A failed ndo_open leaves the device down. For a device already up, the open hook was skipped
	   and this just sets the same state again. */
	if (dev && !err) {
		dev->uk_up = true;
		dev->flags |= IFF_UP | IFF_RUNNING;
	}
	rtnl_unlock();
	return err;
}

int uk_netdev_down(const char *name, int ns)
{
	struct net_device *dev;

	rtnl_lock();
	dev = ukk_dev_find(name, ns);
	if (dev)
		dev_close(dev);
	rtnl_unlock();
	/* The pointer serves only as a found marker here, as rtnl is no longer held. */
	return dev ? 0 : -ENODEV;
}

int uk_netdev_set_mtu(const char *name, int ns, unsigned int mtu)
{
	struct net_device *dev;
	int err;

	rtnl_lock();
	dev = ukk_dev_find(name, ns);
	/* A value above INT_MAX turns negative in the cast and falls outside the range dev_set_mtu
	   accepts. */
	err = dev ? dev_set_mtu(dev, (int)mtu) : -ENODEV;
	rtnl_unlock();
	return err;
}

size_t uk_netdev_mtu_changes(const char *name, int ns, unsigned int *mtus, size_t max)
{
	struct net_device *dev = ukk_dev_find(name, ns);
	size_t i, n;

	if (!dev)
		return 0;
	n = dev->uk_mtu_nchanges;
	for (i = 0; i < n && i < max && i < ARRAY_SIZE(dev->uk_mtu_changes); i++)
		mtus[i] = dev->uk_mtu_changes[i];
	/* The total is returned, not the number copied: after five changes with max 2, at most two
	   values are written and the result is 5. */
	return n;
}

static netdev_tx_t plain_xmit(struct sk_buff *skb, struct net_device *dev)
{
	dev->stats.tx_packets++;
	/* The length is read before the buffer is consumed, since it may not exist afterwards. */
	dev->stats.tx_bytes += skb->len;
	ukk_skb_consume(skb);
	return NETDEV_TX_OK;
}

static const struct net_device_ops plain_ops = { .ndo_start_xmit = plain_xmit };

static void plain_setup(struct net_device *dev)
{
	ether_setup(dev);
	dev->netdev_ops = &plain_ops;
	eth_hw_addr_random(dev);
}

int uk_netdev_add_plain(const char *name, int ns)
{
	struct net *net = ukk_net_by_index(ns);
	struct net_device *dev;
	int err;

	if (!net)
		return -EINVAL;
	dev = alloc_netdev(0, name, NET_NAME_USER, plain_setup);
	if (!dev)
		return -ENOMEM;
	/* Clearing the owner is what makes ukk_first_plain_dev and uk_netdev_remove_plain treat the
	   device as plain. */
	dev->uk_owner = NULL;
	/* The namespace must be set before registration, because the name is checked for duplicates
	   within it. */
	dev_net_set(dev, net);
	err = register_netdev(dev);
	if (err) {
		free_netdev(dev);
		return err;
	}
	/* The plain operations have no open hook, so the device is marked up directly. */
	dev->uk_up = true;
	dev->flags |= IFF_UP | IFF_RUNNING;
	return 0;
}

int uk_netdev_remove_plain(const char *name, int ns)
{
	struct net_device *dev = ukk_dev_find(name, ns);

	/* A device that belongs to a driver is reported as absent, so it cannot be removed by this
	   route. */
	if (!dev || dev->uk_owner)
		return -ENODEV;
	unregister_netdev(dev);
	free_netdev(dev);
	return 0;
}

/* When the original is to be kept, the driver gets a clone and orig holds the first buffer. A
   failed clone returns NULL with orig still set, and the caller then has to release orig. */
static struct sk_buff *handover(struct sk_buff *skb, const struct uk_frame_opts *opts,
				struct sk_buff **orig)
{
	*orig = NULL;
	if (!opts || !opts->keep_original)
		return skb;
	*orig = skb;
	return skb_clone(skb, GFP_ATOMIC);
}

long uk_netdev_xmit(const char *name, int ns, const void *frame, size_t len,
		    const struct uk_frame_opts *opts)
{
	struct net_device *dev = ukk_dev_find(name, ns);
	struct sk_buff *skb, *orig;
	netdev_tx_t ret;

	if (!dev || !dev->netdev_ops || !dev->netdev_ops->ndo_start_xmit)
		return -ENODEV;
	if (!dev->uk_up)
		return -ENETDOWN;
	if (netif_queue_stopped(dev))
		return -EBUSY;
	skb = ukk_skb_build(frame, len, opts);
	if (!skb)
		return -ENOMEM;
	skb->dev = dev;
	skb_reset_mac_header(skb);
	/* A frame too short for an Ethernet header is still sent, but with no protocol or network
	   header position set from it. */
	if (len >= ETH_HLEN) {
		skb->protocol = ((const struct ethhdr *)frame)->h_proto;
		skb_set_network_header(skb, ETH_HLEN);
	}
	/* The sending IPv4 layer leaves its options state in the control
	 * buffer (a routed packet's flags, an option length). */
	IPCB(skb)->opt.optlen = 4;
	IPCB(skb)->flags = IPSKB_FORWARDED;
	skb = handover(skb, opts, &orig);
	if (!skb) {
		ukk_skb_consume(orig);
		return -ENOMEM;
	}
	/* The driver's transmit function is entered with bottom halves off and inside an RCU read
	   section, as on the network stack's own transmit path. */
	local_bh_disable();
	rcu_read_lock();
	/* This must precede the call, since the driver may already have freed the buffer when it
	   returns. */
	ukk_skb_give(skb, dev->netdev_ops->ndo_start_xmit);
	ret = dev->netdev_ops->ndo_start_xmit(skb, dev);
	rcu_read_unlock();
	local_bh_enable();
	/* A busy result means the driver did not take the buffer, so it still has to be released here. */
	if (ret == NETDEV_TX_BUSY)
		ukk_skb_consume(skb);   /* the stack would queue it again */
	if (orig)
		ukk_skb_keep_original(orig, 0);
	return ret;
}

/* The hook with the link-layer header position at mac_offset from the data
 * (0 or in front of it), or 14 bytes before it (unset when the headroom is
 * below 14) when default_mac is set. */
static long hook_rx(const char *name, int ns, const void *pkt, size_t len,
		    const struct uk_frame_opts *opts, bool default_mac, long mac_offset)
{
	/* The default headroom of 32 bytes is enough for the 14-byte link-layer header position. */
	static const struct uk_frame_opts defaults = { .headroom = 32 };
	struct net_device *dev = ukk_dev_find(name, ns);
	struct sk_buff *skb, *orig;
	long ret;

	if (!dev)
		return -ENODEV;
	if (!dev->netdev_ops || !dev->netdev_ops->ndo_dualstack_rcv)
		return -EOPNOTSUPP;
	if (!opts)
		opts = &defaults;
	/* The platform kernel's positions lie in the headroom or at the data
	 * (the stack takes none beyond it). */
	if (!default_mac && (mac_offset < -(long)opts->headroom || mac_offset > 0))
		return -EINVAL;
	skb = ukk_skb_build(pkt, len, opts);
	if (!skb)
		return -ENOMEM;
	skb->dev = dev;
	/* The packet starts at its network header, and any link-layer header lies in front of the
	   data. */
	skb_reset_network_header(skb);
	/* With 32 bytes of headroom an offset of -14 is accepted and points 14 bytes before the data,
	   while -40 was already refused above. */
	if (!default_mac)
		skb_set_mac_header(skb, (int)mac_offset);
	else if (opts->headroom >= ETH_HLEN)
		skb_set_mac_header(skb, -ETH_HLEN);
	skb = handover(skb, opts, &orig);
	if (!skb) {
		ukk_skb_consume(orig);
		return -ENOMEM;
	}
	ukk_skb_give(skb, dev->netdev_ops->ndo_dualstack_rcv);
	ret = dev->netdev_ops->ndo_dualstack_rcv(skb, dev);
	if (orig)
		ukk_skb_keep_original(orig, 0);
	return ret;
}

long uk_netdev_hook_rx(const char *name, int ns, const void *pkt, size_t len,
		       const struct uk_frame_opts *opts)
{
	return hook_rx(name, ns, pkt, len, opts, true, 0);
}

/* Unlike uk_netdev_hook_rx, the caller picks the link-layer position, and one outside the headroom
   gives -EINVAL. */
long uk_netdev_hook_rx_at(const char *name, int ns, const void *pkt, size_t len,
			  const struct uk_frame_opts *opts, long mac_offset)
{
	return hook_rx(name, ns, pkt, len, opts, false, mac_offset);
}
