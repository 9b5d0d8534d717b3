/* Timers, work items, wait queues and completions over the core's clock,
 * worker threads and wake-ups. */
#include "internal.h"
#include <linux/timer.h>
#include <linux/workqueue.h>
#include <linux/wait.h>
#include <linux/completion.h>

/* Adapter for the core, which passes timers as void pointers; the timer's own function gets the
   timer_list back. */
static void timer_fire(void *t)
{
	struct timer_list *timer = t;

	timer->function(timer);
}

void timer_setup(struct timer_list *timer, void (*func)(struct timer_list *), unsigned int flags)
{
	INIT_HLIST_NODE(&timer->entry);
	timer->function = func;
	timer->flags = flags;
	timer->expires = 0;
}

static void check_setup(struct timer_list *timer)
{
	if (!timer->function)
		WARN(1, "timer %p armed without timer_setup\n", timer);
}

/* Sets a new expiry whether or not the timer is pending. As timer_fire is the same for all timers,
   the caller's function is passed along as the code address. */
int mod_timer(struct timer_list *timer, unsigned long expires)
{
	check_setup(timer);
	timer->expires = expires;
	return uk_timer_arm(timer, expires, timer_fire, (const void *)timer->function);
}

/* Unlike mod_timer, this refuses a timer that is already pending: it warns and leaves the expiry
   as it was. */
void add_timer(struct timer_list *timer)
{
	if (WARN_ON(uk_timer_pending(timer)))
		return;
	mod_timer(timer, timer->expires);
}

int del_timer(struct timer_list *timer) { return uk_timer_cancel(timer, 0); }

int del_timer_sync(struct timer_list *timer)
{
	/* Waiting for a running callback from hard-irq context is accepted only for timers set up with
	   TIMER_IRQSAFE. */
	if (in_hardirq() && !(timer->flags & TIMER_IRQSAFE))
		WARN(1, "del_timer_sync in hard-irq context\n");
	return uk_timer_cancel(timer, 1);
}

int timer_pending(const struct timer_list *timer) { return uk_timer_pending(timer); }

/* Work. */
struct workqueue_struct *system_wq;

/* NULL and system_wq both stand for the core's shared queue, which is looked up on each call. */
static void *core_queue(struct workqueue_struct *wq)
{
	if (!wq || wq == system_wq)
		return uk_system_wq();
	return wq;
}

static void work_run(void *w)
{
	struct work_struct *work = w;

	work->func(work);
}

/* flags has no effect here; only the formatted name and max_active reach the core. */
struct workqueue_struct *alloc_workqueue(const char *fmt, unsigned int flags, int max_active, ...)
{
	char name[32];
	va_list ap;

	(void)flags;
	might_sleep();
	va_start(ap, max_active);
	uk_vsnprintf(name, sizeof(name), fmt, ap);
	va_end(ap);
	return uk_wq_create(name, max_active);
}

void destroy_workqueue(struct workqueue_struct *wq)
{
	might_sleep();
	/* The shared queue is never destroyed, since other users depend on it. */
	if (wq && wq != system_wq)
		uk_wq_destroy(wq);
}

bool queue_work(struct workqueue_struct *wq, struct work_struct *work)
{
	if (!work->func) {
		WARN(1, "work %p queued without INIT_WORK\n", work);
		return false;
	}
	return uk_work_queue(core_queue(wq), work, work_run, (const void *)work->func);
}

void flush_workqueue(struct workqueue_struct *wq)
{
	might_sleep();
	uk_wq_flush(core_queue(wq));
}

bool flush_work(struct work_struct *work)
{
	might_sleep();
	return uk_work_flush(work);
}

bool cancel_work_sync(struct work_struct *work)
{
	might_sleep();
	return uk_work_cancel(work);
}

bool work_pending(const struct work_struct *work) { return uk_work_pending(work); }

/* Second half of queue_delayed_work: once the delay is over, the work goes to the queue remembered
   in dwork->wq. */
static void delayed_work_timer_fn(struct timer_list *t)
{
	struct delayed_work *dwork = from_timer(dwork, t, timer);

	queue_work(dwork->wq, &dwork->work);
}

void __uk_init_delayed_work(struct delayed_work *dwork, work_func_t func)
{
	INIT_WORK(&dwork->work, func);
	timer_setup(&dwork->timer, delayed_work_timer_fn, TIMER_IRQSAFE);
	dwork->wq = NULL;
}

bool queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
			unsigned long delay)
{
	/* Pending covers both phases, waiting for the timer and waiting in the queue. In either case
	   the earlier request stands, with its queue and delay unchanged. */
	if (work_pending(&dwork->work) || timer_pending(&dwork->timer))
		return false;
	/* Must be set before the timer is armed, because the timer function reads it. */
	dwork->wq = wq;
	if (!delay)
		return queue_work(wq, &dwork->work);
	mod_timer(&dwork->timer, jiffies + delay);
	return true;
}

bool mod_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
		      unsigned long delay)
{
	/* Whatever is pending has to be cancelled first, or queue_delayed_work would refuse the new
	   delay. The result tells whether there was anything to cancel. */
	bool was = del_timer(&dwork->timer) || uk_work_cancel(&dwork->work);

	queue_delayed_work(wq, dwork, delay);
	return was;
}

bool flush_delayed_work(struct delayed_work *dwork)
{
	/* A timer that was still pending is cut short and its work queued at once, so the flush does
	   not sit out the remaining delay. */
	if (del_timer_sync(&dwork->timer))
		queue_work(dwork->wq, &dwork->work);
	return flush_work(&dwork->work);
}

bool cancel_delayed_work(struct delayed_work *dwork)
{
	bool t = del_timer(&dwork->timer);

	return t || uk_work_cancel(&dwork->work);
}

bool cancel_delayed_work_sync(struct delayed_work *dwork)
{
	bool t;

	might_sleep();
	/* The timer goes first: if it fired after the work had been cancelled, it would queue the work
	   again. */
	t = del_timer_sync(&dwork->timer);
	/* The call stands to the left of || so that it runs even when t is true; the other way round,
	   a cancelled timer would skip the wait for running work. */
	return cancel_work_sync(&dwork->work) || t;
}

/* Wait queues. */
void __init_waitqueue_head(struct wait_queue_head *wq_head, const char *name,
			   struct lock_class_key *key)
{
	__uk_spin_lock_init(&wq_head->lock, name, key);
	/* Each wake changes seq, and a waiter sleeps only while seq still has the value it saw
	   earlier, so a wake just before the sleep is not lost. */
	wq_head->seq = 0;
}

void __wake_up(struct wait_queue_head *wq_head) { uk_waitq_wake(&wq_head->seq); }

/* Completions. */
void complete(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	/* done counts completions not yet consumed, and UINT_MAX marks complete_all. Stopping there
	   keeps that mark and prevents a wrap to 0. */
	if (x->done != UINT_MAX)
		x->done++;
	spin_unlock_irqrestore(&x->wait.lock, flags);
	/* done is raised before the wake, so a woken waiter finds it when it checks again. */
	wake_up(&x->wait);
}

void complete_all(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	/* Lets current and later waiters through, as try_wait_for_completion never decrements this
	   value. */
	x->done = UINT_MAX;
	spin_unlock_irqrestore(&x->wait.lock, flags);
	wake_up_all(&x->wait);
}

/* Consumes one completion if there is one: after two calls of complete, two callers get true and a
   third gets false. The lock keeps two callers from taking the same one. */
bool try_wait_for_completion(struct completion *x)
{
	unsigned long flags;
	bool ret = false;

	spin_lock_irqsave(&x->wait.lock, flags);
	if (x->done) {
		if (x->done != UINT_MAX)
			x->done--;
		ret = true;
	}
	spin_unlock_irqrestore(&x->wait.lock, flags);
	return ret;
}

void wait_for_completion(struct completion *x)
{
	/* The condition itself consumes the completion, so a waiter that loses the race to another
	   finds false and waits on. */
	wait_event(x->wait, try_wait_for_completion(x));
}

unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout)
{
	return wait_event_timeout(x->wait, try_wait_for_completion(x), timeout);
}

/* Waits just as wait_for_completion does, so the result is always 0 and no signal ends the wait
   early. */
int wait_for_completion_interruptible(struct completion *x)
{
	wait_for_completion(x);
	return 0;
}

/* Only looks, without the lock and without consuming, so the answer may be out of date by the time
   the caller uses it. */
bool completion_done(struct completion *x) { return READ_ONCE(x->done) != 0; }
