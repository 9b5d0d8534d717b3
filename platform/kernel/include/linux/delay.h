/* Delays in virtual time: busy waits advance the clock without sleeping;
 * sleeps check that sleeping is allowed and let due timers run. */
#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H
#include <linux/kernel.h>
void udelay(unsigned long usecs);
void ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
void usleep_range(unsigned long min, unsigned long max);
void ssleep(unsigned int seconds);
#endif
