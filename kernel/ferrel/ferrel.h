/* SPDX-License-Identifier: GPL-2.0 */
/*
 * ferrel: the redundancy tunnel between the two route processors.  What
 * the module's parts (the tunnel device and its GRE path, its /proc files,
 * the secure sessions and the control device) share.
 */
#ifndef FERREL_H
#define FERREL_H

#include <linux/types.h>
#include <linux/compiler.h>
#include <linux/netdevice.h>
#include <linux/printk.h>

#include "ferrel_uapi.h"

#define FERREL_NAME "ferrel"
#define FERREL_IFNAME_PREFIX "ha_net"

/* Outer headers: a 20-byte IPv4 header and a basic 4-byte GRE header. */
#define FERREL_GRE_HLEN 4
#define FERREL_TUN_HLEN (20 + FERREL_GRE_HLEN)
#define FERREL_TUN_MTU (1500 - FERREL_TUN_HLEN)

/* Sealing adds 64 to 79 bytes behind the payload; transmit reserves at
 * least 80 while sealing is on, and the MTU reduction is 80. */
#define FERREL_KOVA_MAX_GROWTH 79
#define FERREL_KOVA_TAILROOM 80

/* Text buffers of the /proc files: 15 characters and a NUL. */
#define FERREL_PROC_BUF_LEN 16

/* Debug dumps show at most this many bytes of a packet. */
#define FERREL_DUMP_MAX 256

/* Private area of the tunnel device. */
struct ferrel_ifdrv_priv {
	struct net_device_stats stats;
	__be32 tun_local_ip;
	__be32 tun_remote_ip;
	int tun_next_dev;       /* interface index; no reference is held */
};

extern int ferrel_debug_enable;
extern struct net_device *ferrel_dev;
extern int encryption_tailroom;

/* Level-7 lines appear only while the debug flag is set. */
#define ferrel_dbg(fmt, ...) \
	do { \
		if (READ_ONCE(ferrel_debug_enable)) \
			printk(KERN_DEBUG fmt, ##__VA_ARGS__); \
	} while (0)

/* The tunnel device and its GRE path (ferrel_ifdrv.c). */
int ferrel_ifdrv_create_iface(void);
void ferrel_ifdrv_remove_iface(void);
int ferrel_gre_init(void);
void ferrel_gre_exit(void);
long ferrel_ioctl_ifdrv_mtu_info(void);
void ferrel_dump_packet(const u8 *bytes, unsigned int len);

/* The tunnel's /proc files (ferrel_ifdrv_proc.c). */
struct proc_dir_entry;
int ferrel_ifdrv_proc_fs_create(struct proc_dir_entry *dir);
void ferrel_ifdrv_proc_fs_remove(struct proc_dir_entry *dir);

/* Sealing and opening in place (ferrel_kova.c): 0 or a result code. */
int ferrel_encrypt_inplace(u8 *buf, int len, int *sealed_len);
int ferrel_decrypt_inplace(u8 *buf, int len, int *plain_len);

/* Key, chassis and entropy commands, session state (ferrel_kova_keys.c). */
int ferrel_kova_key_info(const struct ferrel_kova_keys *rec);
int ferrel_system_info(const struct ferrel_system_info_rec *rec);
int ferrel_kova_entropy_info(const struct ferrel_kova_entropy *rec);
void ferrel_kova_state_prepare(void);
void ferrel_kova_state_reset(void);
void ferrel_kova_state_release(void);

/* The sealing mode, fips_kova and the MTU reduction (ferrel_kova_mode.c). */
int ferrel_kova_fips_mode(void);
int ferrel_kova_mode_update(u8 mode, u8 ready);
int ferrel_reduce_mtu(int reduction);
int ferrel_kova_subsystem_init(struct proc_dir_entry *dir);
void ferrel_kova_subsystem_exit(struct proc_dir_entry *dir);

#endif /* FERREL_H */
