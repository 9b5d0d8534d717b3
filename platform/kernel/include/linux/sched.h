/*
 * Declares the current task, its ids and the calls that sleep or yield. Both signal tests are
 * constant 0, so a wait loop built on them ends only through its condition or its timeout.
 */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/jiffies.h>

#define TASK_RUNNING 0x0000
#define TASK_INTERRUPTIBLE 0x0001
#define TASK_UNINTERRUPTIBLE 0x0002
/* As a timeout this means sleeping with no time limit until woken. */
#define MAX_SCHEDULE_TIMEOUT LONG_MAX

struct task_struct {
	pid_t pid;
	pid_t tgid;
	char comm[TASK_COMM_LEN];
};
struct task_struct *get_current(void);
/* A function call behind a name, so each use asks again which task is running. */
#define current get_current()
static inline pid_t task_pid_nr(struct task_struct *tsk) { return tsk->pid; }
long schedule_timeout(long timeout);
long schedule_timeout_interruptible(long timeout);
long schedule_timeout_uninterruptible(long timeout);
void schedule(void);
void yield(void);
static inline int signal_pending(struct task_struct *p) { (void)p; return 0; }
static inline int fatal_signal_pending(struct task_struct *p) { (void)p; return 0; }
#include <linux/preempt.h>
#endif
