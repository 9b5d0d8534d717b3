/*
 * Defines the generic socket address, whose sa_family tells how sa_data is to be read, and the two
 * IP families.
 */
#ifndef _LINUX_SOCKET_H
#define _LINUX_SOCKET_H
typedef unsigned short sa_family_t;
struct sockaddr {
	sa_family_t sa_family;
	char sa_data[14];
};
#define AF_INET 2
#define AF_INET6 10
#endif
