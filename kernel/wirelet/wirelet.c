// SPDX-License-Identifier: GPL-2.0
/*
 * wirelet: a network device that joins the stack to the platform kernel's
 * dual-stack UDP path.  Frames sent on it go to inet_dualstack_handler as
 * UDP; frames the platform kernel hands to its extra receive hook get a
 * fresh, zero Ethernet header and enter the stack as received on it.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/etherdevice.h>
#include <linux/if_arp.h>
#include <linux/in.h>
#include <linux/netdevice.h>
#include <linux/skbuff.h>

#include "dualstack.h"

static struct net_device *wirelet_dev;

static netdev_tx_t wirelet_xmit(struct sk_buff *skb, struct net_device *dev)
{
	unsigned int len;

	skb_orphan(skb);
	/* eth_type_trans reads a whole Ethernet header. */
	if (!pskb_may_pull(skb, ETH_HLEN)) {
		dev->stats.tx_errors++;
		dev_kfree_skb_any(skb);
		return NETDEV_TX_OK;
	}
	skb->protocol = eth_type_trans(skb, dev);
	skb->dev = dev;
	len = skb->len;
	if (inet_dualstack_handler(IPPROTO_UDP, skb) == 0) {
		dev->stats.tx_packets++;
		dev->stats.tx_bytes += len;
	} else {
		dev->stats.tx_errors++;
	}
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

/* The frame's IP version: 6 is labelled IPv6, anything else IPv4. */
static __be16 wirelet_proto(const struct sk_buff *skb)
{
	u8 first;
	const u8 *p = skb_header_pointer(skb, 0, 1, &first);

	return p && (*p >> 4) == 6 ? htons(ETH_P_IPV6) : htons(ETH_P_IP);
}

static int wirelet_rcv(struct sk_buff *skb, struct net_device *dev)
{
	struct ethhdr *eth;
	int mac_off;
	__be16 proto;

	/* The header is written in place: it must lie in the buffer, and the
	 * bytes must be ours, not shared with a clone. */
	if (!skb_mac_header_was_set(skb))
		goto drop;
	mac_off = skb_mac_offset(skb);
	if (mac_off + ETH_HLEN > (int)skb_headlen(skb))
		goto drop;
	if (skb_cow_head(skb, mac_off < 0 ? -mac_off : 0))
		goto drop;
	proto = wirelet_proto(skb);
	eth = (struct ethhdr *)skb_mac_header(skb);
	eth_zero_addr(eth->h_dest);
	eth_zero_addr(eth->h_source);
	eth->h_proto = proto;
	skb->protocol = proto;
	skb->pkt_type = PACKET_HOST;
	dev->stats.rx_bytes += skb->len;
	dev->stats.rx_packets++;
	local_bh_disable();
	netif_rx(skb);
	local_bh_enable();
	return 0;
drop:
	dev->stats.rx_dropped++;
	kfree_skb(skb);
	return 0;
}

static const struct header_ops wirelet_header_ops = {
	.create = eth_header,
	.parse = eth_header_parse,
};

static const struct net_device_ops wirelet_net_device_ops = {
	.ndo_start_xmit = wirelet_xmit,
	DUALSTACK_NDO_RCV(wirelet_rcv)
};

static void wirelet_setup(struct net_device *dev)
{
	dev->priv_flags |= IFF_ISATAP;
	dev->header_ops = &wirelet_header_ops;
	dev->hard_header_len = ETH_HLEN;
	dev->addr_len = ETH_ALEN;
	dev->mtu = ETH_DATA_LEN;
	dev->tx_queue_len = 0;
	dev->type = ARPHRD_ETHER;
	memset(dev->broadcast, 0xff, ETH_ALEN);
	dev->flags = IFF_BROADCAST | IFF_NOARP | IFF_MULTICAST;
	dev->netdev_ops = &wirelet_net_device_ops;
}

static int __init wirelet_init(void)
{
	int err;

	wirelet_dev = alloc_netdev(0, "wirelet", NET_NAME_UNKNOWN, wirelet_setup);
	if (!wirelet_dev)
		return -ENOMEM;
	err = register_netdev(wirelet_dev);
	if (err)
		goto free;
	err = dualstack_rcv_attach(wirelet_dev, wirelet_rcv);
	if (err) {
		unregister_netdev(wirelet_dev);
		goto free;
	}
	return 0;
free:
	free_netdev(wirelet_dev);
	wirelet_dev = NULL;
	return err;
}

static void __exit wirelet_exit(void)
{
	if (!wirelet_dev)
		return;
	dualstack_rcv_detach(wirelet_dev);
	unregister_netdev(wirelet_dev);
	free_netdev(wirelet_dev);
	wirelet_dev = NULL;
}

module_init(wirelet_init);
module_exit(wirelet_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("PELVO Wirelet driver");
MODULE_VERSION("1.0");
