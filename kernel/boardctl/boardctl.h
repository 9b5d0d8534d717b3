/* SPDX-License-Identifier: GPL-2.0 */
/*
 * boardctl: the board CPLD driver.  Module-wide state, the register map and
 * the interfaces between the driver's files.
 */
#ifndef BOARDCTL_H
#define BOARDCTL_H

#include <linux/types.h>
#include <linux/bits.h>
#include <linux/device.h>
#include <linux/interrupt.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>
#include <linux/mutex.h>
#include <linux/wait.h>
#include <linux/notifier.h>
#include <linux/miscdevice.h>

#include "pelvo_log.h"

#define CPLD_NAME "cpld"
#define CPLD_PHYS_BASE 0xFED40000UL
#define CPLD_WINDOW_SIZE 0xD00
#define CPLD_AUX_BASE 0xFED40100UL
#define CPLD_AUX_SIZE 0x100
#define CPLD_MISC_MINOR 13
#define CPLD_GSI_MORLA_CARD 11
#define CPLD_GSI_MORLA_LOCAL 5
#define CPLD_NUM_RESOURCES 9
#define CPLD_RES_IRQ_LOCAL 1
#define CPLD_RES_IRQ_CARD 3
#define CPLD_EVENT_POOL_SIZE 32

/* Register offsets in the window; every register is 32 bits. */
#define CPLD_CP_RESET_REASON 0x04
#define CPLD_CP_MAGIC_COOKIE 0x08
#define CPLD_CP_STATUS 0x0C
#define CPLD_CP_RESET_CONTROL 0x10
#define CPLD_CP_LED_CONTROL 0x14
#define CPLD_CP_DEBUG_CONTROL 0x18
#define CPLD_RP_RESET_CONTROL 0x1C
#define CPLD_RP_LED_CONTROL 0x20
#define CPLD_RP_LOCINT_STATUS 0x24
#define CPLD_RP_LOCINT_MASK 0x28
#define CPLD_RP_CHASINT_STATUS 0x2C
#define CPLD_RP_CHASINT_MASK 0x30
#define CPLD_RP_CARDINT_STATUS 0x34
#define CPLD_RP_CARDINT_MASK 0x38
#define CPLD_RP_DHRAINT_STATUS 0x3C
#define CPLD_RP_DHRAINT_MASK 0x40
#define CPLD_RP_CHASMGMT_CONTROL 0x44
#define CPLD_RP_ALARM_CONTROL 0x48
#define CPLD_RP_BRINDLE_EVFC_TEST 0x4C
#define CPLD_RP_CONTROL_0 0x58
#define CPLD_RP_CONTROL_1 0x5C
#define CPLD_CP_BOARD_TYPE 0x80
#define CPLD_CP_VERSION 0x84
#define CPLD_FP_STAT_CNTRL2 0x90
#define CPLD_LPC_CFG_STAT_CNTRL 0xB0
#define CPLD_FAN_INT_STATUS 0x100
#define CPLD_FAN_INT_MASK 0x104
#define CPLD_FAN01_RPM_STAT 0x108
#define CPLD_FAN_CTRL 0x110
#define CPLD_MISC_FUNC 0x148
#define CPLD_MISC_INT_STATUS 0x200
#define CPLD_MISC_INT_MASK 0x204
#define CPLD_RESET_PUSH_BTN_STAT 0x218
#define CPLD_CC_CP_STATUS 0x400
#define CPLD_CC_CP_RESET_CONTROL 0x404
#define CPLD_CC_CP_INT_STATUS 0x408
#define CPLD_CC_CP_INT_MASK 0x40C
#define CPLD_FP_CP_STATUS 0x600
#define CPLD_FP_CP_RESET_CONTROL 0x604
#define CPLD_FP_CP_INT_STATUS 0x608
#define CPLD_FP_CP_INT_MASK 0x60C
#define CPLD_VANTR_RESET_CONTROL 0x208
#define CPLD_FP_RESET 0x610
#define CPLD_FP_LED 0x614
#define CPLD_FP_ECSR 0x618
#define CPLD_FP_CONTROL 0x61C
#define CPLD_FP_TRIGGER_MAP 0x620
#define CPLD_FP_QPE_BASE 0x624

/* Board classes (cp_board_type AND 0xF0). */
#define CPLD_CLASS_RP 0x10
#define CPLD_CLASS_FP 0x20
#define CPLD_CLASS_CC 0x30
#define CPLD_CLASS_40 0x40
#define CPLD_CLASS_LC 0x50
#define CPLD_BOARD_TYPE_UNREADABLE 0xBADDACE5U

/* The register accessors: every register access goes through these. */
struct cpld_accessors {
	u32 (*read)(void __iomem *addr);
	void (*write)(void __iomem *addr, u32 value);
};

extern void __iomem *cpld_iomem;
extern spinlock_t cpld_lock;
extern struct mutex cpld_ioctl_mutex;
extern spinlock_t cpld_global_irq_lock;
extern wait_queue_head_t cpld_user_sleep_q;
extern struct resource cpld_resource[CPLD_NUM_RESOURCES];
/* Exported for the other board drivers; nothing here sets or reads it. */
extern void *cpld_external_region_0;

/* The register primitives (cpld_regio.c): one 32-bit read or write at
 * addr in the window, no lock taken. */
u32 cpld_read(void __iomem *addr);
void cpld_write(void __iomem *addr, u32 value);
#define CPLD_REG(off) (cpld_iomem + (off))

/* A register read, and reg = (reg & ~clear) | set, under cpld_lock. */
u32 cpld_read_locked(unsigned int off);
void cpld_modify_locked(unsigned int off, u32 clear, u32 set);
/* A register written whole under cpld_lock, without a read first. */
void cpld_write_locked(unsigned int off, u32 value);
/* Copies n bytes of a record to the user pointer arg: 0 or -EFAULT. */
int cpld_copy_record(unsigned long arg, const void *rec, size_t n);

/* Reset-reason decoding: the code of the first listed bit set in
 * cp_reset_reason (read without the lock), 0 when none is. */
struct cpld_reason_code {
	u8 bit;
	u8 code;
};
int cpld_copy_reason_code(unsigned long arg, const struct cpld_reason_code *codes, size_t n);

/*
 * rp_dhraint_status holds causes that a written one acknowledges next to
 * state bits: every read-modify-write of it writes zeros in the causes, so
 * it acknowledges nothing it did not handle.
 */
#define CPLD_DHRA_CAUSES (BIT(0) | BIT(2) | BIT(3) | BIT(4) | BIT(5) | BIT(30))
#define CPLD_DHRA_LINK_SHIFT 8
#define CPLD_DHRA_LINK_MASK GENMASK(11, 8)
#define CPLD_DHRA_OTHER_STATE_SHIFT 16
#define CPLD_DHRA_PEER_LOCK BIT(20)
#define CPLD_DHRA_STATE_SHIFT 24
#define CPLD_DHRA_STATE_MASK GENMASK(25, 24)
#define CPLD_DHRA_OUR_LOCK BIT(28)
#define CPLD_DHRA_NONPARTICIPATE 3

/* Board identity. */
extern int brxp_bdtype;
extern int brxp_gbdtype;
extern int brxp_subtype;
extern int brxp_fp_subtype;
extern int brxp_board_vtype;
void cpld_core_read_board_identity(void);
const char *cpld_platform_type_name(void);
int cpld_core_ioctl_get_version(int convert, void __user *uptr);
int cpld_validate_qpe_dev_subdev(const char *caller, u32 qpe_id, u32 subdev);
static inline bool cpld_is_rp(void)
{
	return brxp_gbdtype == CPLD_CLASS_RP;
}

/* The entry of a handler that acts on an RP only: its trace, then -EINVAL
 * on other boards before anything is done. */
#define CPLD_RP_ONLY(trace)					\
	do {							\
		pelvo_trace("%s\n", trace);			\
		if (!cpld_is_rp())				\
			return -EINVAL;				\
	} while (0)

/* Handler table. */
typedef int (*cpld_ioctl_handler)(unsigned long arg);
void cpld_core_add_ioctl(unsigned int cmd, cpld_ioctl_handler handler);
int cpld_core_remove_ioctl(unsigned int cmd);
int cpld_core_process_ioctl(unsigned int cmd, unsigned long arg, int *found);
ssize_t cpld_show_ioctl_list(struct device *dev, struct device_attribute *attr, char *buf);
int cpld_core_init_ioctl_hash(void);
void cpld_core_fill_ioctl_table(void);
/* The handler in slot (NULL when empty) and the word it was registered with. */
cpld_ioctl_handler cpld_core_get_ioctl(unsigned int slot, unsigned int *cmd);

/* A command word and its handler, as the handler lists name them. */
struct cpld_ioctl_entry {
	unsigned int cmd;
	cpld_ioctl_handler handler;
};

/* Legacy command switch for words whose slot is empty. */
int cpld_core_legacy_ioctl(unsigned int cmd, unsigned long arg);

/* /dev/cpld. */
extern struct miscdevice cpld_miscdev;

/* Attributes. */
void cpld_core_create_attributes(struct device *dev);
void cpld_core_remove_attributes(struct device *dev);
typedef ssize_t (*cpld_reset_reason_fmt)(struct device *dev, struct device_attribute *attr,
					 char *buf);
extern cpld_reset_reason_fmt show_platform_reset_reason_str_func;
void cpld_core_cp_set_show_reset_reason_str_func(cpld_reset_reason_fmt fmt);
/* The identity attributes, defined with the identity code. */
extern struct device_attribute dev_attr_platform_type, dev_attr_board_type,
	dev_attr_board_subtype, dev_attr_board_vtype, dev_attr_board_fp_subtype;

/* Exported. */
void cpld_pkt_rdy_ctrl(int enable);

/* The platform layer (cpld_vantr.c) and the SPI PROM (cpld_units.c). */
int cpld_platform_probe(struct device *dev);
int cpld_init_platform(void);
void cpld_core_cleanup_module(void);

/* The CPLD's SPI PROM as the MTD device "cpld_morla" (cpld_spi_prom.c);
 * morla_spi_prom_mtd gives the registered device, or NULL. */
int init_morla_spi_prom_module(struct device *dev);
void cleanup_morla_spi_prom_module(void);
struct mtd_info;
struct mtd_info *morla_spi_prom_mtd(void);

/* The panic and reboot action (cpld_cp_core.c), and its RP form. */
extern u32 bypass_reboot_notification;
int cpld_core_panic_reboot(struct notifier_block *nb, unsigned long action, void *data);
int cpld_core_rp_panic_reboot(struct notifier_block *nb, unsigned long action, void *data);

#endif /* BOARDCTL_H */
