#ifndef _LINUX_NET_H
#define _LINUX_NET_H
#include <linux/types.h>
/* One shared limit for network messages: 10 every 5 seconds. */
int net_ratelimit(void);
#endif
