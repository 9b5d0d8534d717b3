/*
 * Gives the hardware type numbers that identify a device's link layer.
 */
#ifndef _LINUX_IF_ARP_H
#define _LINUX_IF_ARP_H
#include <linux/netdevice.h>
#define ARPHRD_ETHER 1
#define ARPHRD_LOOPBACK 772
#define ARPHRD_IPGRE 778
#define ARPHRD_NONE 0xFFFE
#endif
