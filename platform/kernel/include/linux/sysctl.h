/* sysctl tables under /proc/sys (stand-in, 5.15 handler signatures). */
#ifndef _LINUX_SYSCTL_H
#define _LINUX_SYSCTL_H
#include <linux/types.h>
struct ctl_table;
struct ctl_table_header;
typedef int proc_handler(struct ctl_table *ctl, int write, void *buffer,
			 size_t *lenp, loff_t *ppos);
/* One entry of a table, which ends with an entry whose procname is NULL. The handler moves the
   value between data and the caller's buffer. */
struct ctl_table {
	const char *procname;
	void *data;
	/* Size of data in bytes, so an int handled by proc_dointvec needs sizeof(int). */
	int maxlen;
	umode_t mode;
	struct ctl_table *child;
	proc_handler *proc_handler;
	/* For the minmax handlers, extra1 points to the lowest value allowed and extra2 to the
	   highest; NULL leaves that side open. */
	void *extra1;
	void *extra2;
};
extern const int sysctl_vals[];
/* Bounds are passed by address, so common ones point into a shared array. The cast drops const to
   fit the extra fields, and the values must not be written through it. */
#define SYSCTL_ZERO ((void *)&sysctl_vals[0])
#define SYSCTL_ONE ((void *)&sysctl_vals[1])
#define SYSCTL_INT_MAX ((void *)&sysctl_vals[2])
int proc_dointvec(struct ctl_table *, int, void *, size_t *, loff_t *);
int proc_dointvec_minmax(struct ctl_table *, int, void *, size_t *, loff_t *);
int proc_douintvec(struct ctl_table *, int, void *, size_t *, loff_t *);
int proc_douintvec_minmax(struct ctl_table *, int, void *, size_t *, loff_t *);
int proc_dostring(struct ctl_table *, int, void *, size_t *, loff_t *);
struct ctl_table_header *register_sysctl(const char *path, struct ctl_table *table);
struct ctl_table_header *register_sysctl_table(struct ctl_table *table);
void unregister_sysctl_table(struct ctl_table_header *table);
#endif
