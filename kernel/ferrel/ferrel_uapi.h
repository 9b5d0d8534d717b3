/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The commands of /dev/ferrel and their records, as the redundancy
 * software in user space issues them.  Every record is read from the
 * address given as the ioctl argument, with exactly the size the command
 * word carries.  Shared by the module, its tests and the guest programs.
 */
#ifndef FERREL_UAPI_H
#define FERREL_UAPI_H

#include <linux/types.h>
#include <linux/ioctl.h>

#define FERREL_IOC_MAGIC 'H'

/* The sealing mode: non-zero turns sealing on; the ready byte is shown
 * in /proc/ferrel/fips_kova and used by nothing else. */
struct ferrel_kova_mode {
	__u8 mode;
	__u8 ready;
};

/* The two 16-byte session keys, K1 for AES-128-CBC, K2 for HMAC-SHA256,
 * each given by a user-space address and a length. */
struct ferrel_kova_keys {
	__u64 k1;
	__s32 k1_len;
	__u32 reserved1;
	__u64 k2;
	__s32 k2_len;
	__u32 reserved2;
};

/* This route processor's chassis number and the active one's. */
struct ferrel_system_info_rec {
	__u8 my_chassis;
	__u8 active_chassis;
};

/* Entropy handed over by user space: a user-space address and a length
 * of at most FERREL_KOVA_ENTROPY_MAX bytes. */
struct ferrel_kova_entropy {
	__u64 addr;
	__s32 len;
	__u32 reserved;
};

#define FERREL_KOVA_KEY_LEN 16
#define FERREL_KOVA_ENTROPY_MAX 1024

#define FERREL_IOCTL_KOVA_MODE _IOW(FERREL_IOC_MAGIC, 0x65, struct ferrel_kova_mode)
#define FERREL_IOCTL_KOVA_KEYS _IOW(FERREL_IOC_MAGIC, 0x66, struct ferrel_kova_keys)
#define FERREL_IOCTL_SYSTEM_INFO _IOW(FERREL_IOC_MAGIC, 0x67, struct ferrel_system_info_rec)
#define FERREL_IOCTL_KOVA_ENTROPY _IOW(FERREL_IOC_MAGIC, 0x68, struct ferrel_kova_entropy)
/* No record: the ioctl's result is the tunnel device's MTU. */
#define FERREL_IOCTL_MTU_INFO _IO(FERREL_IOC_MAGIC, 0x69)

#endif /* FERREL_UAPI_H */
