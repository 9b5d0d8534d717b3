/* Execution context of the running thread, laid out as the kernel's
 * preempt count (stand-in: one count per thread). */
#ifndef _LINUX_PREEMPT_H
#define _LINUX_PREEMPT_H
#include <linux/types.h>

#define PREEMPT_OFFSET 0x1
#define SOFTIRQ_OFFSET 0x100
/* Disabling softirqs adds 0x200, which leaves bit 0x100 to mean that a softirq is actually being
   served. in_serving_softirq tests only that bit, while in_softirq is true in both cases. */
#define SOFTIRQ_DISABLE_OFFSET (2 * SOFTIRQ_OFFSET)
#define HARDIRQ_OFFSET 0x10000
#define NMI_OFFSET 0x100000
/* The fields sit side by side: bits 0-7 count preemption, 8-15 softirqs, 16-19 hard interrupts and
   20-23 NMIs, so nesting can be counted by adding each field's offset. */
#define PREEMPT_MASK 0xff
#define SOFTIRQ_MASK 0xff00
#define HARDIRQ_MASK 0xf0000
#define NMI_MASK 0xf00000

int *uk_preempt_count_ptr(void);
int uk_irqs_disabled(void);
#define preempt_count() (*uk_preempt_count_ptr())
#define preempt_count_add(n) (*uk_preempt_count_ptr() += (n))
#define preempt_count_sub(n) (*uk_preempt_count_ptr() -= (n))
/* The barriers on the inner side of each change keep the compiler from moving protected memory
   accesses out of the section. */
#define preempt_disable() do { preempt_count_add(1); barrier(); } while (0)
#define preempt_enable() do { barrier(); preempt_count_sub(1); } while (0)
#define preempt_enable_no_resched() preempt_enable()

#define hardirq_count() (preempt_count() & HARDIRQ_MASK)
#define softirq_count() (preempt_count() & SOFTIRQ_MASK)
#define irq_count() (preempt_count() & (HARDIRQ_MASK | SOFTIRQ_MASK | NMI_MASK))
#define in_irq() (hardirq_count())
#define in_hardirq() (hardirq_count())
#define in_softirq() (softirq_count())
#define in_serving_softirq() (softirq_count() & SOFTIRQ_OFFSET)
#define in_interrupt() (irq_count())
#define in_nmi() (preempt_count() & NMI_MASK)
/* With softirqs merely disabled the count is 0x200, so in_task and in_interrupt are both true. */
#define in_task() (!(preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_OFFSET)))
/* Looks at the count alone; interrupts being disabled does not show here. */
#define in_atomic() (preempt_count() != 0)
#endif
