/* Work queues (stand-in): each queue has its own worker thread, which runs
 * the items in process context. */
#ifndef _LINUX_WORKQUEUE_H
#define _LINUX_WORKQUEUE_H
#include <linux/types.h>
#include <linux/timer.h>
#include <linux/list.h>

struct work_struct;
/* The function gets only the item, so it reaches its own data through container_of on the
   structure that embeds it. */
typedef void (*work_func_t)(struct work_struct *work);
struct work_struct {
	unsigned long data;
	struct list_head entry;
	work_func_t func;
};
struct workqueue_struct;
/* An item with a timer in front of it. The work function still receives a pointer to the inner
   work and gets back here with to_delayed_work. */
struct delayed_work {
	struct work_struct work;
	struct timer_list timer;
	struct workqueue_struct *wq;
};
/* An entry that points at itself is an empty list node, which marks an item that is on no list. */
#define __WORK_INITIALIZER(n, f) { .data = 0, .entry = { &(n).entry, &(n).entry }, .func = (f) }
#define DECLARE_WORK(n, f) struct work_struct n = __WORK_INITIALIZER(n, f)
/* Resets the list links without looking at them, so it must not be used on an item that is still
   queued. */
#define INIT_WORK(_work, _func) \
	do { (_work)->data = 0; INIT_LIST_HEAD(&(_work)->entry); \
	     (_work)->func = (_func); } while (0)
void __uk_init_delayed_work(struct delayed_work *dwork, work_func_t func);
#define INIT_DELAYED_WORK(_work, _func) __uk_init_delayed_work((_work), (_func))
/* Valid only for a work that is embedded in a delayed_work; for a plain work_struct the computed
   pointer is meaningless. */
#define to_delayed_work(w) container_of(w, struct delayed_work, work)

extern struct workqueue_struct *system_wq;
#define WQ_UNBOUND (1 << 1)
#define WQ_FREEZABLE (1 << 2)
#define WQ_MEM_RECLAIM (1 << 3)
#define WQ_HIGHPRI (1 << 4)
struct workqueue_struct *alloc_workqueue(const char *fmt, unsigned int flags,
					 int max_active, ...) __printf(1, 4);
/* A max_active of 1 lets one item run at a time, which gives the queue its order. */
#define alloc_ordered_workqueue(fmt, flags, args...) \
	alloc_workqueue(fmt, WQ_UNBOUND | (flags), 1, ##args)
/* The name goes through "%s", so a percent sign in it is not taken as a format. */
#define create_workqueue(name) alloc_workqueue("%s", WQ_MEM_RECLAIM, 1, (name))
#define create_singlethread_workqueue(name) alloc_ordered_workqueue("%s", WQ_MEM_RECLAIM, name)
void destroy_workqueue(struct workqueue_struct *wq);
bool queue_work(struct workqueue_struct *wq, struct work_struct *work);
bool queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
			unsigned long delay);
bool mod_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
		      unsigned long delay);
void flush_workqueue(struct workqueue_struct *wq);
bool flush_work(struct work_struct *work);
bool flush_delayed_work(struct delayed_work *dwork);
bool cancel_work_sync(struct work_struct *work);
bool cancel_delayed_work(struct delayed_work *dwork);
bool cancel_delayed_work_sync(struct delayed_work *dwork);
bool work_pending(const struct work_struct *work);
/* A delayed item waits in two stages, first on its timer and then on the queue, and either one
   counts as pending. The argument is evaluated twice. */
#define delayed_work_pending(w) (work_pending(&(w)->work) || timer_pending(&(w)->timer))
static inline bool schedule_work(struct work_struct *work)
{
	return queue_work(system_wq, work);
}
static inline bool schedule_delayed_work(struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work(system_wq, dwork, delay);
}
/* Waits on the queue that schedule_work shares among all its callers, so the time it takes depends
   on their items too. */
static inline void flush_scheduled_work(void) { flush_workqueue(system_wq); }
#endif
