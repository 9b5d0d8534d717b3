/* The user interface of the sample module: ioctls on /dev/uksample. */
#ifndef UKSAMPLE_IOCTL_H
#define UKSAMPLE_IOCTL_H

#include <linux/ioctl.h>
#include <linux/types.h>

struct uksample_echo {
	__u32 in;
	__u32 out;		/* in + the module's "level" parameter */
};

struct uksample_copy {
	__u64 src;		/* user address to copy from */
	__u32 len;		/* at most sizeof(data) */
	__u32 missed;		/* what copy_from_user reported as not copied */
	__u8 data[64];		/* the kernel buffer after the copy */
};

struct uksample_stats {
	__u32 irqs;
	__u32 irqs_in_hardirq;
	__u32 timers;
	__u32 timers_in_softirq;
	__u32 works;
	__u32 works_in_task;
	__u32 panics;
	__u32 reboots;
};

#define UKSAMPLE_IOC_ECHO _IOWR('u', 1, struct uksample_echo)
#define UKSAMPLE_IOC_ARM_TIMER _IOW('u', 2, __u32)	/* milliseconds */
#define UKSAMPLE_IOC_QUEUE_WORK _IO('u', 3)
#define UKSAMPLE_IOC_STATS _IOR('u', 4, struct uksample_stats)
#define UKSAMPLE_IOC_COPY _IOWR('u', 5, struct uksample_copy)

/* Registers of the sample device's window. */
#define UKSAMPLE_REG_ID 0x00		/* read-only identity */
#define UKSAMPLE_REG_SCRATCH 0x04	/* read-write */
#define UKSAMPLE_REG_STATUS 0x08	/* interrupt causes, write one to clear */
#define UKSAMPLE_REG_MASK 0x0c		/* a set bit masks the cause */

#endif
