/* SPDX-License-Identifier: GPL-2.0 */
/*
 * boardctl: the ioctl handlers of the CP core and RP blocks.  Each takes the
 * raw ioctl argument (a value or a user pointer, as its command defines)
 * and runs with cpld_ioctl_mutex held.
 */
#ifndef CPLD_HANDLERS_H
#define CPLD_HANDLERS_H

/* CP core (cpld_cp_core.c). */
int cpld_core_ioctl_get_reset_reason(unsigned long arg);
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

#endif /* CPLD_HANDLERS_H */
