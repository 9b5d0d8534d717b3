/*
 * Saves, disables and restores local interrupts.
 */
#ifndef _LINUX_IRQFLAGS_H
#define _LINUX_IRQFLAGS_H
#include <linux/types.h>
unsigned long uk_irq_save(void);
void uk_irq_restore(unsigned long flags);
/* A macro, so that it can assign to the caller's variable; pass that same value to
   local_irq_restore, which keeps nested sections correct. */
#define local_irq_save(flags) do { (flags) = uk_irq_save(); } while (0)
#define local_irq_restore(flags) uk_irq_restore(flags)
#define local_irq_disable() ((void)uk_irq_save())
#define UK_IRQ_FLAGS_ENABLED 0x200UL
#define local_irq_enable() uk_irq_restore(UK_IRQ_FLAGS_ENABLED)
#define irqs_disabled() uk_irqs_disabled()
#endif
