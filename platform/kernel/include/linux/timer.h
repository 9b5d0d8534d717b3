/* Kernel timers on virtual jiffies; they run in softirq context. */
#ifndef _LINUX_TIMER_H
#define _LINUX_TIMER_H
#include <linux/types.h>
#include <linux/jiffies.h>
#include <linux/container_of.h>

struct timer_list {
	struct hlist_node entry;
	/* An absolute time in jiffies, not a delay, so callers add their delay to the current jiffies. */
	unsigned long expires;
	/* Receives the timer itself; from_timer gets from there to the structure that holds it. */
	void (*function)(struct timer_list *);
	u32 flags;
};
#define TIMER_DEFERRABLE 0x00080000
#define TIMER_PINNED 0x00100000
#define TIMER_IRQSAFE 0x00200000
void timer_setup(struct timer_list *timer, void (*func)(struct timer_list *),
		 unsigned int flags);
/* var supplies only its type, so it may be the very pointer being initialised. */
#define from_timer(var, callback_timer, timer_fieldname) \
	container_of(callback_timer, typeof(*var), timer_fieldname)
#define DEFINE_TIMER(_name, _function) \
	struct timer_list _name = { .function = (_function) }
void add_timer(struct timer_list *timer);
/* Starts the timer if it is idle and moves it if it is pending; returns 1 if it was pending, else
   0. */
int mod_timer(struct timer_list *timer, unsigned long expires);
int del_timer(struct timer_list *timer);
/* Also waits for a running handler to finish, so the caller must not hold a lock that the handler
   takes. */
int del_timer_sync(struct timer_list *timer);
int timer_pending(const struct timer_list *timer);
#endif
