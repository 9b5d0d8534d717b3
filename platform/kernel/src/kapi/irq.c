/* Interrupt requests and ACPI GSI registration. */
#include "internal.h"
#include <linux/interrupt.h>
#include <linux/acpi.h>

/* Passes interrupt requests and GSI registration on to the uk_ layer, adding sleep checks where a
   call may wait. A request needs a primary handler and no thread function. */
int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_fn,
			 unsigned long flags, const char *name, void *dev)
{
	might_sleep();
	if (!handler || thread_fn) {
		WARN(1, "request_threaded_irq: threaded handlers are not provided\n");
		return -EINVAL;
	}
	return uk_irq_request(irq, (int (*)(int, void *))handler, flags, name, dev);
}

const void *free_irq(unsigned int irq, void *dev_id)
{
	might_sleep();
	return uk_irq_free(irq, dev_id);
}

void disable_irq(unsigned int irq)
{
	might_sleep();
	uk_irq_disable(irq, 1);
}

/* Passes 0 where disable_irq passes 1, and has no sleep check. */
void disable_irq_nosync(unsigned int irq) { uk_irq_disable(irq, 0); }
void enable_irq(unsigned int irq) { uk_irq_enable(irq); }

void synchronize_irq(unsigned int irq)
{
	might_sleep();
	uk_irq_synchronize(irq);
}

int acpi_register_gsi(struct device *dev, u32 gsi, int triggering, int polarity)
{
	(void)dev;
	/* Both settings shrink to yes or no: a trigger other than ACPI_LEVEL_SENSITIVE is passed as 0. */
	return uk_gsi_register(gsi, triggering == ACPI_LEVEL_SENSITIVE, polarity == ACPI_ACTIVE_LOW);
}

void acpi_unregister_gsi(u32 gsi) { uk_gsi_unregister(gsi); }
