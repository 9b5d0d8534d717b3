// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel: the tunnel device ha_net0 and its GRE path.
 *
 * A frame sent on ha_net0 is copied once, with 24 more bytes of headroom
 * than it had (so the outer headers leave the frame's own reserve in
 * front of them), loses its Ethernet header, is sealed when sealing is on,
 * and leaves as an IPv4 packet with a basic GRE header to the peer, routed
 * out of the next device.  A GRE packet from the peer that arrives in the
 * initial namespace is delivered on ha_net0, opened first when sealing is
 * on.  The tunnel lives in the initial namespace only.
 */
#include <linux/kernel.h>
#include <linux/err.h>
#include <linux/etherdevice.h>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/net.h>
#include <linux/netdevice.h>
#include <linux/skbuff.h>
#include <net/ip.h>
#include <net/net_namespace.h>
#include <net/protocol.h>
#include <net/route.h>
#include <asm/unaligned.h>

#include "ferrel.h"

struct net_device *ferrel_dev;
int ferrel_debug_enable;

static bool ferrel_gre_registered;

#define FERREL_DUMP_LINE 16

void ferrel_dump_packet(const u8 *bytes, unsigned int len)
{
	char line[FERREL_DUMP_LINE * 3 + 1];
	unsigned int i, n;

	if (!READ_ONCE(ferrel_debug_enable))
		return;
	for (i = 0; i < len; i += FERREL_DUMP_LINE) {
		char *o = line;

		for (n = i; n < len && n < i + FERREL_DUMP_LINE; n++)
			o += scnprintf(o, line + sizeof(line) - o, "%02x ", bytes[n]);
		printk(KERN_DEBUG "FERREL: %s\n", line);
	}
}

/* Dumps what a debug line may show of a packet: its linear bytes, and at
 * most FERREL_DUMP_MAX of them. */
static void ferrel_dump_skb(const struct sk_buff *skb)
{
	ferrel_dump_packet(skb->data, min_t(unsigned int, skb_headlen(skb), FERREL_DUMP_MAX));
}

static struct ferrel_ifdrv_priv *ferrel_priv(struct net_device *dev)
{
	return netdev_priv(dev);
}

/* Seals the payload at data in place into the reserved tailroom and
 * extends the frame; false when the frame is refused (logged). */
static bool ferrel_seal(struct sk_buff *skb)
{
	int tailroom = skb_tailroom(skb), len = skb->len, sealed = 0, ret;

	/* The trailer is written behind the payload: the room is checked
	 * before a byte of it is. */
	if (tailroom < FERREL_KOVA_MAX_GROWTH) {
		pr_err("FERREL: wrong tailroom %d", tailroom);
		return false;
	}
	ret = ferrel_encrypt_inplace(skb->data, len, &sealed);
	if (ret) {
		pr_warn("FERREL: encrypt failed %d, len=%d\n", ret, len);
		ferrel_dump_skb(skb);
		return false;
	}
	if (sealed < len || sealed - len > tailroom) {
		pr_err("FERREL: wrong tailroom %d", tailroom);
		return false;
	}
	skb_put(skb, sealed - len);
	return true;
}

/* Puts the GRE and IPv4 headers in front of the payload.  Where they fall
 * depends on the frame's headroom and need not be 4-byte aligned: the GRE
 * fields go in with the unaligned accessors, the IPv4 header is composed
 * aside and copied in. */
static void ferrel_push_headers(struct sk_buff *skb, __be32 saddr, __be32 daddr, __be16 proto)
{
	const struct iphdr hdr = {
		.version = 4,
		.ihl = sizeof(hdr) >> 2,
		.frag_off = htons(IP_DF),
		.ttl = 255,
		.protocol = IPPROTO_GRE,
		.saddr = saddr,
		.daddr = daddr,
	};
	u8 *gre = skb_push(skb, FERREL_GRE_HLEN);

	put_unaligned(0, (__be16 *)gre);
	put_unaligned(proto, (__be16 *)(gre + 2));
	memcpy(skb_push(skb, sizeof(hdr)), &hdr, sizeof(hdr));
	skb_reset_network_header(skb);
}

/* Routes the outer packet from saddr to daddr in the initial namespace and
 * hands it to the IPv4 output; the frame is the stack's from here on. */
static void ferrel_output(struct sk_buff *skb, struct net_device *dev, __be32 saddr,
			  __be32 daddr)
{
	struct ferrel_ifdrv_priv *priv = ferrel_priv(dev);
	struct flowi4 fl4;
	struct rtable *rt;
	unsigned int len;
	int oif = READ_ONCE(priv->tun_next_dev), err;

	if (!oif) {
		priv->stats.tx_dropped++;
		kfree_skb(skb);
		return;
	}
	memset(&fl4, 0, sizeof(fl4));
	fl4.flowi4_oif = oif;
	fl4.saddr = saddr;
	fl4.daddr = daddr;
	rt = ip_route_output_flow(&init_net, &fl4, NULL);
	if (IS_ERR(rt)) {
		pr_info("FERREL: RT error %d\n", (int)PTR_ERR(rt));
		priv->stats.tx_dropped++;
		kfree_skb(skb);
		return;
	}
	skb_dst_drop(skb);
	skb_dst_set(skb, &rt->dst);
	/* The outer packet starts with no IPv4 options state of the frame. */
	memset(IPCB(skb), 0, sizeof(*IPCB(skb)));
	len = skb->len;
	err = ip_local_out(&init_net, NULL, skb);
	if (err == NET_XMIT_SUCCESS || err == NET_XMIT_CN) {
		priv->stats.tx_packets++;
		priv->stats.tx_bytes += len;
	} else {
		pr_info("FERREL: ip_local_out send failed %d drop stats %d", err,
			(int)priv->stats.tx_dropped);
		priv->stats.tx_dropped++;
	}
}

static netdev_tx_t ferrel_ifdrv_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
	struct ferrel_ifdrv_priv *priv = ferrel_priv(dev);
	/* The mode is read once per frame: the reserved room and the
	 * decision to seal follow the same value. */
	int sealing = ferrel_kova_fips_mode();
	int tailroom = skb_tailroom(skb);
	struct sk_buff *copy;
	__be32 saddr, daddr;
	__be16 proto;

	netif_trans_update(dev);
	if (sealing)
		tailroom = max3(tailroom, READ_ONCE(encryption_tailroom), FERREL_KOVA_TAILROOM);
	copy = skb_copy_expand(skb, skb_headroom(skb) + FERREL_TUN_HLEN, tailroom, GFP_ATOMIC);
	if (!copy) {
		pr_err("FERREL: skb_copy_expand failed\n");
		priv->stats.tx_dropped++;
		dev_kfree_skb_any(skb);
		return NETDEV_TX_OK;
	}
	dev_consume_skb_any(skb);
	skb = copy;

	if (skb->len < ETH_HLEN) {
		priv->stats.tx_dropped++;
		goto free;
	}
	proto = ((const struct ethhdr *)skb->data)->h_proto;
	if (proto == htons(ETH_P_IPV6)) {
		pr_info("FERREL: IPv6 packet not supported, dropped\n");
		goto free;
	}
	skb_pull(skb, ETH_HLEN);
	if (sealing && !ferrel_seal(skb)) {
		priv->stats.tx_dropped++;
		goto free;
	}
	saddr = READ_ONCE(priv->tun_local_ip);
	daddr = READ_ONCE(priv->tun_remote_ip);
	ferrel_push_headers(skb, saddr, daddr, proto);
	ferrel_output(skb, dev, saddr, daddr);
	return NETDEV_TX_OK;
free:
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

/* Opens a sealed packet in place; false when it is refused (logged). */
static bool ferrel_open(struct sk_buff *skb)
{
	int len, plain = 0, ret;

	/* Opening writes into the packet: it must be linear, and its bytes
	 * its own, not shared with a clone (a packet socket's). */
	if (skb_linearize_cow(skb)) {
		pr_err("FERREL: IP defragment failed\n");
		return false;
	}
	len = skb->len;
	ret = ferrel_decrypt_inplace(skb->data, len, &plain);
	if (ret) {
		pr_warn("FERREL: decrypt failed %d, len=%d\n", ret, len);
		ferrel_dump_skb(skb);
		return false;
	}
	skb_trim(skb, plain);
	skb->ip_summed = CHECKSUM_NONE;
	return true;
}

static int ferrel_rcv(struct sk_buff *skb)
{
	struct net_device *dev = READ_ONCE(ferrel_dev);
	struct ferrel_ifdrv_priv *priv;
	__be16 proto;
	int ret;

	/* The handler serves every namespace; the tunnel is the initial one's. */
	if (!dev || !net_eq(dev_net(skb->dev), &init_net)) {
		kfree_skb(skb);
		return 1;
	}
	priv = ferrel_priv(dev);
	priv->stats.rx_packets++;
	priv->stats.rx_bytes += skb->len;
	if (ip_hdr(skb)->saddr != READ_ONCE(priv->tun_remote_ip))
		goto drop;
	if (!pskb_may_pull(skb, FERREL_GRE_HLEN)) {
		pr_err("FERREL: cannot pull GRE header from skb buffer\n");
		goto drop;
	}
	/* Flags and version are not examined: the header is taken as 4 bytes. */
	proto = ((const __be16 *)skb->data)[1];
	if (proto == htons(ETH_P_IPV6)) {
		pr_info("FERREL: IPv6 packet dropped\n");
		kfree_skb(skb);
		return 1;
	}
	skb_pull_rcsum(skb, FERREL_GRE_HLEN);
	skb->protocol = proto;
	if (ferrel_kova_fips_mode() && !ferrel_open(skb))
		goto drop;

	/* The inner packet starts afresh: no route, conntrack or position
	 * of the outer one. */
	skb_scrub_packet(skb, false);
	skb_reset_mac_header(skb);
	skb_reset_network_header(skb);
	skb->dev = dev;
	/* Protocol type 0 names no protocol: the packet is refused as the
	 * stack refuses one of an unknown protocol, not handed up with its
	 * protocol unset. */
	if (proto) {
		ret = netif_receive_skb(skb);
	} else {
		kfree_skb(skb);
		ret = NET_RX_DROP;
	}
	if (ret) {
		pr_err("FERREL: Rx failed - next protocol %d", get_unaligned_le16(&proto));
		priv->stats.rx_dropped++;
	}
	return ret;
drop:
	priv->stats.rx_dropped++;
	kfree_skb(skb);
	return 1;
}

static int ferrel_err(struct sk_buff *skb, u32 info)
{
	struct net_device *dev = READ_ONCE(ferrel_dev);

	if (!net_eq(dev_net(skb->dev), &init_net))
		return 0;
	if (net_ratelimit())
		pr_info("FERREL: received error packet on ha_net0");
	if (dev)
		ferrel_priv(dev)->stats.rx_errors++;
	ferrel_dump_skb(skb);
	return 0;
}

static const struct net_protocol net_gre_protocol = {
	.handler = ferrel_rcv,
	.err_handler = ferrel_err,
};

int ferrel_gre_init(void)
{
	pr_info("ferrel GRE over IPv4 demultiplexor driver\n");
	if (inet_add_protocol(&net_gre_protocol, IPPROTO_GRE) < 0) {
		pr_err("FERREL: can't add protocol\n");
		return -EAGAIN;
	}
	ferrel_gre_registered = true;
	return 0;
}

void ferrel_gre_exit(void)
{
	if (!ferrel_gre_registered)
		return;
	inet_del_protocol(&net_gre_protocol, IPPROTO_GRE);
	ferrel_gre_registered = false;
}

static int ferrel_ifdrv_open(struct net_device *dev)
{
	netif_start_queue(dev);
	return 0;
}

static int ferrel_ifdrv_stop(struct net_device *dev)
{
	netif_stop_queue(dev);
	return 0;
}

static int ferrel_ifdrv_change_mtu(struct net_device *dev, int new_mtu)
{
	dev->mtu = new_mtu;
	return 0;
}

static struct net_device_stats *ferrel_net_get_stats(struct net_device *dev)
{
	return &ferrel_priv(dev)->stats;
}

static const struct net_device_ops ferrel_ifdrv_ops = {
	.ndo_open = ferrel_ifdrv_open,
	.ndo_stop = ferrel_ifdrv_stop,
	.ndo_start_xmit = ferrel_ifdrv_start_xmit,
	.ndo_set_mac_address = eth_mac_addr,
	.ndo_change_mtu = ferrel_ifdrv_change_mtu,
	.ndo_get_stats = ferrel_net_get_stats,
};

static void ferrel_ifdrv_if_init(struct net_device *dev)
{
	ether_setup(dev);
	eth_hw_addr_random(dev);
	dev->netdev_ops = &ferrel_ifdrv_ops;
}

int ferrel_ifdrv_create_iface(void)
{
	struct net_device *dev;

	dev = alloc_netdev(sizeof(struct ferrel_ifdrv_priv), FERREL_IFNAME_PREFIX "%d",
			   NET_NAME_UNKNOWN, ferrel_ifdrv_if_init);
	if (!dev)
		return -ENOMEM;
	dev->flags = IFF_POINTOPOINT | IFF_NOARP;
	dev->mtu = FERREL_TUN_MTU;
	if (register_netdev(dev)) {
		pr_err("FERREL: Error registering Net Device %s%d\n", FERREL_IFNAME_PREFIX, 0);
		free_netdev(dev);
		ferrel_dev = NULL;
		return -ENODEV;
	}
	WRITE_ONCE(ferrel_dev, dev);
	pr_info("FERREL: Net Device %s%d Registered Successfully\n", FERREL_IFNAME_PREFIX, 0);
	return 0;
}

void ferrel_ifdrv_remove_iface(void)
{
	struct net_device *dev = ferrel_dev;

	pr_info("FERREL NETIF Device Removal");
	if (!dev)
		return;
	unregister_netdev(dev);
	WRITE_ONCE(ferrel_dev, NULL);
	free_netdev(dev);
}

long ferrel_ioctl_ifdrv_mtu_info(void)
{
	struct net_device *dev = READ_ONCE(ferrel_dev);

	return dev ? (long)READ_ONCE(dev->mtu) : -EFAULT;
}
