/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What boardctl calls in the redundancy module, which is loaded before it.
 * cpld_softirq_fastswitch is called from hard-irq context.
 */
#ifndef CPLD_REDUNDANCY_H
#define CPLD_REDUNDANCY_H

#include <linux/types.h>

void cpld_ha_switchover_event(void);
void cpld_ha_call_all_fastswitch_callbacks(u32 link, u32 card);
void cpld_softirq_fastswitch(u32 card, u32 dhra);

#endif /* CPLD_REDUNDANCY_H */
