/*
 * Gives network drivers their Ethernet helpers: allocating a device, building and parsing the link
 * header, and testing or making hardware addresses. The inline address helpers work on plain
 * buffers of ETH_ALEN bytes, so a caller must supply six readable or writable bytes. A random
 * address passes through eth_random_addr and then eth_hw_addr_set to reach the device.
 */
#ifndef _LINUX_ETHERDEVICE_H
#define _LINUX_ETHERDEVICE_H
#include <linux/netdevice.h>
#include <linux/if_ether.h>
#include <linux/random.h>
#include <linux/socket.h>

void ether_setup(struct net_device *dev);
struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs, unsigned int rxqs);
/* The private area is sized in bytes; this form asks for one transmit and one receive queue. */
#define alloc_etherdev(sizeof_priv) alloc_etherdev_mqs(sizeof_priv, 1, 1)
__be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev);
int eth_header(struct sk_buff *skb, struct net_device *dev, unsigned short type,
	       const void *daddr, const void *saddr, unsigned int len);
int eth_header_parse(const struct sk_buff *skb, unsigned char *haddr);
int eth_mac_addr(struct net_device *dev, void *p);
int eth_validate_addr(struct net_device *dev);
extern const struct header_ops eth_header_ops;

static inline bool is_zero_ether_addr(const u8 *addr)
{
	static const u8 zero[ETH_ALEN];

	return !memcmp(addr, zero, ETH_ALEN);
}
/* The lowest bit of the first byte marks a group address, so broadcast counts as multicast too. */
static inline bool is_multicast_ether_addr(const u8 *addr) { return addr[0] & 0x01; }
static inline bool is_broadcast_ether_addr(const u8 *addr)
{
	/* ANDing the bytes leaves 0xff just when all six are 0xff; a single cleared bit anywhere
	   changes the result. */
	return (addr[0] & addr[1] & addr[2] & addr[3] & addr[4] & addr[5]) == 0xff;
}
static inline bool is_valid_ether_addr(const u8 *addr)
{
	return !is_multicast_ether_addr(addr) && !is_zero_ether_addr(addr);
}
static inline void eth_random_addr(u8 *addr)
{
	get_random_bytes(addr, ETH_ALEN);
	/* Clearing bit 0 makes the address unicast and setting bit 1 marks it locally administered:
	   0x35 becomes 0x34, then 0x36. The set bit also rules out an all-zero result, so
	   is_valid_ether_addr accepts it. */
	addr[0] &= 0xfe;
	addr[0] |= 0x02;
}
static inline void eth_broadcast_addr(u8 *addr) { memset(addr, 0xff, ETH_ALEN); }
static inline void eth_zero_addr(u8 *addr) { memset(addr, 0x00, ETH_ALEN); }
static inline void eth_hw_addr_random(struct net_device *dev)
{
	u8 addr[ETH_ALEN];

	/* Records that the address was generated, not read from the hardware. */
	dev->addr_assign_type = NET_ADDR_RANDOM;
	eth_random_addr(addr);
	eth_hw_addr_set(dev, addr);
}
static inline bool ether_addr_equal(const u8 *a, const u8 *b) { return !memcmp(a, b, ETH_ALEN); }
static inline void ether_addr_copy(u8 *dst, const u8 *src) { memcpy(dst, src, ETH_ALEN); }
#endif
