/* The current task, capabilities, virtual-time delays and sleeps. */
#include "internal.h"
#include <linux/sched.h>
#include <linux/delay.h>
#include <linux/ktime.h>
#include <linux/capability.h>
#include <linux/random.h>

/* Describes the calling thread as a task and maps kernel delays onto a virtual clock. Both sleeps
   and busy waits advance that clock, with a last argument of 1 for sleeps and 0 for busy waits.
   Sleeping calls first run might_sleep, and the time getters read the same clock, so they see each
   delay. */
struct task_struct *get_current(void)
{
	static __thread struct task_struct task;

	/* A pid of 0 marks the thread's copy as unfilled; once set, later name changes are not picked
	   up. */
	if (!task.pid) {
		task.pid = uk_current_pid();
		task.tgid = task.pid;
		strscpy(task.comm, uk_current_comm(), sizeof(task.comm));
	}
	return &task;
}

bool capable(int cap) { return uk_capable(cap); }

static void sleep_jiffies(unsigned long j)
{
	uk_clock_advance_ns((unsigned long long)j * (NSEC_PER_SEC / HZ), 1);
}

/* Busy waits: time passes, nothing sleeps. */
void ndelay(unsigned long nsecs) { uk_clock_advance_ns(nsecs, 0); }
void udelay(unsigned long usecs) { uk_clock_advance_ns((unsigned long long)usecs * 1000, 0); }
void mdelay(unsigned long msecs) { uk_clock_advance_ns((unsigned long long)msecs * 1000000, 0); }

/* As in the kernel, msleep sleeps at least one jiffy more than asked. */
void msleep(unsigned int msecs)
{
	might_sleep();
	/* At HZ 1000, msleep(10) becomes 11 jiffies, or 11 ms. */
	sleep_jiffies(msecs_to_jiffies(msecs) + 1);
}

unsigned long msleep_interruptible(unsigned int msecs)
{
	msleep(msecs);
	return 0;
}

void ssleep(unsigned int seconds) { msleep(seconds * 1000); }

void usleep_range(unsigned long min, unsigned long max)
{
	(void)max;
	might_sleep();
	uk_clock_advance_ns((unsigned long long)min * 1000, 1);
}

long schedule_timeout(long timeout)
{
	might_sleep();
	/* Zero, negative and MAX_SCHEDULE_TIMEOUT values leave the clock alone. The result is 0 in
	   every case, meaning no time remains. */
	if (timeout > 0 && timeout != MAX_SCHEDULE_TIMEOUT)
		sleep_jiffies(timeout);
	return 0;
}

long schedule_timeout_interruptible(long timeout) { return schedule_timeout(timeout); }
long schedule_timeout_uninterruptible(long timeout) { return schedule_timeout(timeout); }
void schedule(void) { might_sleep(); uk_cpu_relax(); }
void yield(void) { might_sleep(); uk_cpu_relax(); }

u64 get_jiffies_64(void) { return jiffies; }
ktime_t ktime_get(void) { return (ktime_t)uk_clock_ns(); }
u64 ktime_get_seconds(void) { return uk_clock_ns() / NSEC_PER_SEC; }
time64_t ktime_get_real_seconds(void) { return 1700000000 + (time64_t)(uk_clock_ns() / NSEC_PER_SEC); }

void get_random_bytes(void *buf, size_t nbytes) { uk_random_bytes(buf, nbytes); }

u32 get_random_u32(void)
{
	u32 v;

	uk_random_bytes(&v, sizeof(v));
	return v;
}
