/* SPDX-License-Identifier: GPL-2.0 */
/*
 * boardctl: the ioctl handlers and their lists.  Each handler takes the raw
 * ioctl argument (a value or a user pointer, as its command defines) and
 * runs with cpld_ioctl_mutex held.
 */
#ifndef CPLD_HANDLERS_H
#define CPLD_HANDLERS_H

#include <linux/device.h>

/* CP core (cpld_cp_core.c). */
int cpld_core_ioctl_get_reset_reason(unsigned long arg);
/* Like the other handlers, runs after the entry checks when called through /dev/cpld: the caller
   holds CAP_SYS_ADMIN, and a command with direction bits has had its address range tested. A
   handler given a user pointer must still use the copying helpers and return -EFAULT when they
   fail. */
int cpld_core_ioctl_get_magic_cookie(unsigned long arg);
int cpld_core_ioctl_set_magic_cookie(unsigned long arg);
int cpld_core_ioctl_get_status(unsigned long arg);
int cpld_core_ioctl_control_status(unsigned long arg);
int cpld_core_ioctl_control_enable(unsigned long arg);
int cpld_core_ioctl_control_disable(unsigned long arg);
int cpld_core_ioctl_led_status(unsigned long arg);
int cpld_core_ioctl_front_led_set(unsigned long arg);
int cpld_core_ioctl_debug_led_set(unsigned long arg);
int cpld_core_ioctl_power_led_set(unsigned long arg);
int cpld_core_ioctl_debug_status(unsigned long arg);
int cpld_core_ioctl_debug_out_set(unsigned long arg);
int cpld_ioctl_rp_get_control_status(unsigned long arg);

/* RP block (cpld_rp.c). */
int cpld_ioctl_rp_reset_status(unsigned long arg);
int cpld_ioctl_rp_reset_enable(unsigned long arg);
int cpld_ioctl_rp_reset_disable(unsigned long arg);
int cpld_ioctl_rp_led_status(unsigned long arg);
int cpld_ioctl_rp_led_on(unsigned long arg);
int cpld_ioctl_rp_led_on_yellow(unsigned long arg);
int cpld_ioctl_rp_led_off(unsigned long arg);
int cpld_ioctl_rp_chassis_control_status(unsigned long arg);
int cpld_ioctl_rp_chassis_control_enable(unsigned long arg);
int cpld_ioctl_rp_chassis_control_disable(unsigned long arg);
int cpld_ioctl_rp_alarm_control_status(unsigned long arg);
int cpld_ioctl_rp_alarm_control_enable(unsigned long arg);
int cpld_ioctl_rp_alarm_control_disable(unsigned long arg);
int cpld_ioctl_rp_brindle_evfc_status(unsigned long arg);
int cpld_ioctl_rp_reset_status_ds3100(unsigned long arg);
int cpld_ioctl_rp_reset_enable_ds3100(unsigned long arg);
int cpld_ioctl_rp_reset_disable_ds3100(unsigned long arg);
int cpld_ioctl_reg_usb_control(unsigned long arg);
int cpld_ioctl_rp_ha_switchover(unsigned long arg);

/* RP redundancy (DHRA) state and the backplane lock (cpld_rp_dhra.c). */
int cpld_ioctl_rp_dhra_link_state_set(unsigned long arg);
int cpld_ioctl_rp_dhra_state(unsigned long arg);
int cpld_ioctl_rp_dhra_backplane_lock_state(unsigned long arg);
int cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state(unsigned long arg);

/* RP functions that no handler list installs, for platform variants. */
void cpld_core_rp_usb_led_onoff(int on, int unused, int prev_state, int new_state);
void cpld_core_set_other_rp_state(int state);
int cpld_core_get_other_rp_state(void);
int cpld_core_rp_is_xchas(void);
int cpld_core_rp_init_module(void);
int cpld_core_rp_remove(void);
void cpld_core_rp_cleanup_module(void);

/* Interrupt events and the RP interrupt registers (cpld_irq_ioctl.c). */
int cpld_ioctl_rp_irq_status(unsigned long arg);
int cpld_core_ioctl_irq_consume(unsigned long arg);
int cpld_ioctl_rp_local_interrupt_status(unsigned long arg);
int cpld_ioctl_rp_local_interrupt_mask_status(unsigned long arg);
int cpld_ioctl_rp_local_interrupt_enable(unsigned long arg);
int cpld_ioctl_rp_local_interrupt_disable(unsigned long arg);
int cpld_ioctl_rp_local_interrupt_clear(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_status(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_mask_status(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_clear(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_enable(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_disable(unsigned long arg);
int cpld_ioctl_rp_card_interrupt_status(unsigned long arg);
int cpld_ioctl_rp_card_interrupt_mask_status(unsigned long arg);
int cpld_ioctl_rp_card_interrupt_clear(unsigned long arg);
int cpld_ioctl_rp_card_interrupt_enable(unsigned long arg);
int cpld_ioctl_rp_card_interrupt_disable(unsigned long arg);
int cpld_ioctl_rp_dhra_interrupt_status(unsigned long arg);
int cpld_ioctl_rp_dhra_interrupt_mask_status(unsigned long arg);
int cpld_ioctl_rp_dhra_interrupt_clear(unsigned long arg);
int cpld_ioctl_rp_dhra_interrupt_enable(unsigned long arg);
int cpld_ioctl_rp_dhra_interrupt_disable(unsigned long arg);
int cpld_ioctl_rp_pelvo_modular_card_interrupt_status(unsigned long arg);

/* CC and FP blocks (cpld_fru.c). */
int cpld_virtual_fru_int_status(unsigned long arg, unsigned int reg);
/* Here arg is a value: bits 0, 1 and 2 acknowledge register bits 0, 1 and 3, and other bits have
   no effect. reg has to be an interrupt status register, since the whole word is written without a
   read; a mask register given here would lose its settings. */
int cpld_virtual_fru_int_clear(unsigned long arg, unsigned int reg);
/* Here reg has to be the mask register that belongs to the block, and arg bits 0 to 6 name the
   sources to let through. This block has no command that masks a source again. */
int cpld_virtual_fru_int_enable(unsigned long arg, unsigned int reg);
/* arg is a user pointer to the status record; byte 1 holds 0, 1 or 0xFF, and 0xFF means that the
   register gives no valid state. */
int cpld_virtual_cc_int_status(unsigned long arg);
/* arg is a value; 0 names no cause and so acknowledges nothing. The result is 0 in either case. */
int cpld_virtual_cc_int_clear(unsigned long arg);
int cpld_virtual_cc_int_enable(unsigned long arg);
int cpld_virtual_fp_int_status(unsigned long arg);
int cpld_virtual_fp_int_clear(unsigned long arg);
int cpld_virtual_fp_int_enable(unsigned long arg);
/* Fills the record at the user pointer arg. Its byte positions differ from the argument bits of
   the enable and disable commands: register bit 12 is byte 10 here but argument bit 12 there. */
int cpld_ioctl_fp_reset_status(unsigned long arg);
/* arg is a bit mask given by value, in which bits 0 to 9 and 12 to 14 count. Several resets can be
   asserted in one call. */
int cpld_ioctl_fp_reset_enable(unsigned long arg);
int cpld_ioctl_fp_reset_disable(unsigned long arg);
int cpld_ioctl_fp_led_status(unsigned long arg);
/* Adds to what is already lit: turning on one LED leaves the other alone, so switching from one to
   the other takes an off command too. */
int cpld_ioctl_fp_led_on(unsigned long arg);
int cpld_ioctl_fp_led_off(unsigned long arg);
/* Byte 5 of the record can be used directly as an index into cpld_qpe_ecsr_cmd_strs. */
int cpld_ioctl_fp_ecsr_status(unsigned long arg);
int cpld_ioctl_fp_control_status(unsigned long arg);
int cpld_ioctl_fp_control_enable(unsigned long arg);
int cpld_ioctl_fp_control_disable(unsigned long arg);
/* arg points to a 32-bit word in user space, whereas the matching set command takes the new word
   itself as arg. */
int cpld_ioctl_fp_get_trigger_map(unsigned long arg);
int cpld_ioctl_fp_set_trigger_map(unsigned long arg);
/* Copies the register out as an unmasked 32-bit word through the user pointer arg. */
int cpld_ioctl_fp_get_qpe_base(unsigned long arg);
int cpld_ioctl_fp_set_qpe_base(unsigned long arg);
/* Has one entry for each value of a 3-bit code, so a code taken from the ECSR record cannot run
   past the end. */
extern const char *const cpld_qpe_ecsr_cmd_strs[8];

/* The vantr platform (cpld_vantr.c). */
int cpld_ioctl_rp_led_status_vantr(unsigned long arg);
int cpld_core_ioctl_led_status_vantr(unsigned long arg);
int cpld_core_ioctl_front_led_set_vantr(unsigned long arg);
int cpld_core_ioctl_ha_led_get(unsigned long arg);
int cpld_core_ioctl_ha_led_set(unsigned long arg);
int cpld_ioctl_rp_alarm_control_status_vantr(unsigned long arg);
int cpld_ioctl_rp_alarm_control_enable_vantr(unsigned long arg);
int cpld_ioctl_rp_alarm_control_disable_vantr(unsigned long arg);
int cpld_ioctl_rp_preset_enable(unsigned long arg);
int cpld_ioctl_rp_preset_disable(unsigned long arg);
/* Takes a flag and returns nothing, so despite its name it does not have the signature of the
   ioctl handlers around it. */
void cpld_ioctl_vantr_rp_reset_control_set(int flag);
/* Has the signature of a sysfs show method: it fills buf, which is one page long, and returns the
   number of bytes written. */
ssize_t cpld_vantr_show_reset_reason_str(struct device *dev, struct device_attribute *attr,
					 char *buf);

/* The handler lists (cpld_ioctl_lists.c), which the table fill runs in
 * order, and the FP list, which nothing runs. */
void cpld_core_subscribe_ioctls(void);
void cpld_core_subscribe_non_rp_ioctls(void);
void cpld_ioctl_rp_subscribe_ioctls(void);
void cpld_core_usb_subscribe_ioctls(void);
void cpld_virtual_fp_subscribe_ioctls(void);
void cpld_virtual_cc_subscribe_ioctls(void);
void cpld_core_remove_legacy_ioctls(void);
void cpld_platform_subscribe_ioctl(void);
void cpld_core_remove_platform_ioctls(void);
void cpld_ioctl_fp_subscribe_ioctls(void);

#endif /* CPLD_HANDLERS_H */
