/*
 * Lets one context wait until another reports an event, through a done count and a wait queue.
 * Initialize it before any wait or complete call.
 */
#ifndef _LINUX_COMPLETION_H
#define _LINUX_COMPLETION_H
#include <linux/wait.h>
struct completion {
	unsigned int done;
	wait_queue_head_t wait;
};
#define COMPLETION_INITIALIZER(work) \
	{ 0, __WAIT_QUEUE_HEAD_INITIALIZER((work).wait) }
#define DECLARE_COMPLETION(work) struct completion work = COMPLETION_INITIALIZER(work)
#define init_completion(x) \
	do { (x)->done = 0; init_waitqueue_head(&(x)->wait); } while (0)
/* Resets only the count and leaves the wait queue as it is, so it needs an already initialized
   completion. */
#define reinit_completion(x) ((x)->done = 0)
void complete(struct completion *x);
void complete_all(struct completion *x);
void wait_for_completion(struct completion *x);
unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout);
int wait_for_completion_interruptible(struct completion *x);
bool try_wait_for_completion(struct completion *x);
bool completion_done(struct completion *x);
#endif
