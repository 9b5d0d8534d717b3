/*
 * Defines the interface name size and the public and private device flag bits.
 */
#ifndef _LINUX_IF_H
#define _LINUX_IF_H
/* Counts the terminating NUL, so a name has at most 15 characters. */
#define IFNAMSIZ 16
#define IFF_UP 0x1
#define IFF_BROADCAST 0x2
#define IFF_DEBUG 0x4
#define IFF_LOOPBACK 0x8
#define IFF_POINTOPOINT 0x10
#define IFF_NOTRAILERS 0x20
#define IFF_RUNNING 0x40
#define IFF_NOARP 0x80
#define IFF_PROMISC 0x100
#define IFF_ALLMULTI 0x200
#define IFF_MASTER 0x400
#define IFF_SLAVE 0x800
#define IFF_MULTICAST 0x1000
/* Private flags (dev->priv_flags). */
#define IFF_802_1Q_VLAN 0x1
/* The same value as the public IFF_BROADCAST: the two flag sets overlap and must be tested against
   their own word. */
#define IFF_EBRIDGE 0x2
#define IFF_BONDING 0x4
#define IFF_ISATAP 0x8
#define IFF_WAN_HDLC 0x10
#define IFF_XMIT_DST_RELEASE 0x20
#define IFF_TX_SKB_SHARING 0x800
#define IFF_LIVE_ADDR_CHANGE 0x100000
#define IFF_XMIT_DST_RELEASE_PERM 0x20000
#define IFF_NO_QUEUE 0x80000
#endif
