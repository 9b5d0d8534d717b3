/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Fixed values the board CPLD and everything that talks to it agree on.
 * Plain C with no includes: the driver, the CPLD model and any reader of
 * the registers outside the driver use this one header.
 */
#ifndef CPLD_CONSTANTS_H
#define CPLD_CONSTANTS_H

/* Signature in bits 8-27 of every cookie the driver writes to cp_magic_cookie. */
#define CPLD_COOKIE_SIGNATURE 0xC5A1EU

/* bypass_reboot_notification holding this value turns the panic and reboot
 * action into a message only. */
#define CPLD_BYPASS_REBOOT_VALUE 0xB1A5FEEDU

/* Bits 16-31 of a guarded write to rp_chasmgmt_control (a chassis control
 * command with argument bit 10 set). */
#define CPLD_CHASSIS_CONTROL_GUARD 0x5AC3U

#endif /* CPLD_CONSTANTS_H */
