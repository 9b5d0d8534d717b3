/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Logging shared by the board drivers: the pelvo_drv_log_level parameter
 * (0 errors, 1 information, 2 debugging), errors at KERN_ERR with the
 * "%s (line %d): " prefix, traces at KERN_INFO with "%s: " from level 2.
 *
 * Each driver says PELVO_LOG_LEVEL_PARAM() once, in one of its files.
 */
#ifndef PELVO_LOG_H
#define PELVO_LOG_H

#include <linux/kernel.h>
#include <linux/moduleparam.h>
#include <linux/printk.h>

extern int pelvo_drv_log_level;

#define PELVO_LOG_LEVEL_PARAM()						\
	int pelvo_drv_log_level;					\
	module_param(pelvo_drv_log_level, int, 0644);			\
	MODULE_PARM_DESC(pelvo_drv_log_level,				\
			 "Debug Loglevel:dflt-0, info-1, debug-2")

#define PELVO_LOG_ERRORS 0
#define PELVO_LOG_INFO 1
#define PELVO_LOG_DEBUG 2

/* An error reported under the name of fn. */
#define pelvo_err_as(fn, fmt, ...)					\
	do {								\
		if (READ_ONCE(pelvo_drv_log_level) >= PELVO_LOG_ERRORS)	\
			printk(KERN_ERR "%s (line %d): " fmt, fn, __LINE__, \
			       ##__VA_ARGS__);				\
	} while (0)

/* A trace under the name of fn, at the debugging level. */
#define pelvo_trace_as(fn, fmt, ...)					\
	do {								\
		if (READ_ONCE(pelvo_drv_log_level) >= PELVO_LOG_DEBUG)	\
			printk(KERN_INFO "%s: " fmt, fn, ##__VA_ARGS__); \
	} while (0)

/* A line at the information level. */
#define pelvo_info_as(fn, fmt, ...)					\
	do {								\
		if (READ_ONCE(pelvo_drv_log_level) >= PELVO_LOG_INFO)	\
			printk(KERN_INFO "%s: " fmt, fn, ##__VA_ARGS__); \
	} while (0)

#define pelvo_err(fmt, ...) pelvo_err_as(__func__, fmt, ##__VA_ARGS__)
#define pelvo_trace(fmt, ...) pelvo_trace_as(__func__, fmt, ##__VA_ARGS__)

#endif /* PELVO_LOG_H */
