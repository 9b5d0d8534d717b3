/*
 * Declares the kernel's random number calls; prandom_u32 is just another name for get_random_u32.
 */
#ifndef _LINUX_RANDOM_H
#define _LINUX_RANDOM_H
#include <linux/types.h>
void get_random_bytes(void *buf, size_t nbytes);
u32 get_random_u32(void);
#define prandom_u32() get_random_u32()
#endif
