/* Interrupt handlers run in hard-irq context with interrupts disabled. */
#ifndef _LINUX_INTERRUPT_H
#define _LINUX_INTERRUPT_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/irqreturn.h>
#include <linux/hardirq.h>
#include <linux/irqflags.h>
#include <linux/bottom_half.h>

#define IRQF_TRIGGER_NONE 0x00000000
#define IRQF_TRIGGER_RISING 0x00000001
#define IRQF_TRIGGER_FALLING 0x00000002
#define IRQF_TRIGGER_HIGH 0x00000004
#define IRQF_TRIGGER_LOW 0x00000008
/* Sharers of a line need distinct, non-null dev values, as free_irq finds the handler to remove by
   that pointer. */
#define IRQF_SHARED 0x00000080
#define IRQF_ONESHOT 0x00002000
#define IRQF_NO_SUSPEND 0x00004000
typedef irqreturn_t (*irq_handler_t)(int, void *);
/* The hard handler runs first and returns IRQ_WAKE_THREAD to have thread_fn do the rest where it
   may sleep. */
int request_threaded_irq(unsigned int irq, irq_handler_t handler,
			 irq_handler_t thread_fn, unsigned long flags,
			 const char *name, void *dev);
static inline int __must_check request_irq(unsigned int irq, irq_handler_t handler,
					   unsigned long flags, const char *name, void *dev)
{
	/* With no thread function the handler must finish the work itself. */
	return request_threaded_irq(irq, handler, NULL, flags, name, dev);
}
/* Pass the same dev_id as at request time. */
const void *free_irq(unsigned int irq, void *dev_id);
void disable_irq(unsigned int irq);
/* Returns without waiting for a running handler, so a handler can use it on its own line;
   disable_irq there would wait for itself. */
void disable_irq_nosync(unsigned int irq);
void enable_irq(unsigned int irq);
void synchronize_irq(unsigned int irq);
#endif
