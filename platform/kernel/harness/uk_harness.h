/*
 * Test harness of the kernel stand-in: what a test process does in place of
 * user space and the hardware (load and unload modules, open device nodes,
 * read sysfs and proc files, raise interrupts, move virtual time, inject
 * faults) and what it reads back (the kernel log and the stand-in's reports).
 *
 * Plain C, includable from C++; it never includes the kernel-style headers.
 * Functions returning int give 0 or a negative errno unless stated.
 */
#ifndef UK_HARNESS_H
#define UK_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include "c_api.h"

C_API_BEGIN
#pragma GCC visibility push(default)

/* ---- modules ---- */
/* Loads the module at path (its name is the file name without ".so"), with
 * "name=value" parameters separated by blanks; runs its init.  Gives init's
 * error, -EEXIST when loaded, -ENOENT when the object cannot be loaded. */
int uk_insmod(const char *path, const char *params) C_NOEXCEPT;
/* Unloads: -EAGAIN (EWOULDBLOCK) while a file of the module is open or
 * another holds it, -EBUSY when it has init but no exit, -ENOENT when not
 * loaded.  Leftovers of the module (memory, timers,
 * work, interrupt handlers, device nodes, mappings) are reported. */
int uk_rmmod(const char *name) C_NOEXCEPT;
int uk_module_loaded(const char *name) C_NOEXCEPT;
int uk_module_refcount(const char *name) C_NOEXCEPT;
/* Address of an exported symbol of a loaded module, or NULL. */
void *uk_module_symbol(const char *name, const char *symbol) C_NOEXCEPT;

/* ---- reports: sleeping in atomic context, lock misuse, leaks, WARN ... ---- */
size_t uk_report_count(void) C_NOEXCEPT;
/* Copies report i (0 = oldest) into buf; gives its full length or -1. */
int uk_report_get(size_t i, char *buf, size_t size) C_NOEXCEPT;
/* Removes the reports containing text; gives how many there were. */
size_t uk_report_take(const char *text) C_NOEXCEPT;
void uk_report_clear(void) C_NOEXCEPT;

/* Locks (spinlocks, reader-writer locks, mutexes) the calling thread has
 * taken so far; a path that must take none leaves it unchanged. */
unsigned long uk_lock_acquisitions(void) C_NOEXCEPT;
/* 1 when a lock named a was ever taken while one named b was held, or b
 * while a was held (the names are the locks' variables, as lockdep shows
 * them), else 0. */
int uk_locks_nested(const char *a, const char *b) C_NOEXCEPT;

/* ---- kernel log ---- */
/* Number of log lines containing text (any level when level < 0). */
size_t uk_log_count(const char *text, int level) C_NOEXCEPT;
/* The whole log as "<level>text" lines into buf; gives the full length. */
size_t uk_log_dump(char *buf, size_t size) C_NOEXCEPT;
void uk_log_clear(void) C_NOEXCEPT;

/* ---- the calling thread's credentials (all capabilities, uid 0 by default) ---- */
void uk_set_capabilities(uint64_t mask) C_NOEXCEPT;
void uk_set_uid(unsigned int uid) C_NOEXCEPT;
#define UK_CAP_SYS_ADMIN 21
#define UK_CAP_NET_ADMIN 12
#define UK_ALL_CAPABILITIES (~(uint64_t)0)

/* ---- memory ---- */
/* The nth kmalloc-family call from now (1 = the next) fails; 0 disables. */
void uk_fail_alloc_nth(unsigned long nth) C_NOEXCEPT;
/* Every kmalloc-family call from the nth from now on fails (1 = the next),
 * until called again with 0. */
void uk_fail_alloc_from(unsigned long nth) C_NOEXCEPT;
/* Number of allocations made so far (for sweeps). */
unsigned long uk_alloc_calls(void) C_NOEXCEPT;
size_t uk_alloc_outstanding(void) C_NOEXCEPT;
/* Marks host memory as unmapped user memory: user copies fault there. */
void uk_user_poison(const void *p, size_t n) C_NOEXCEPT;
void uk_user_unpoison_all(void) C_NOEXCEPT;

/* ---- virtual time ---- */
unsigned long uk_jiffies(void) C_NOEXCEPT;
/* Jiffies a second: the build's CONFIG_HZ (250 unless set otherwise). */
unsigned int uk_hz(void) C_NOEXCEPT;
/* Moves time on by n jiffies (1000 / uk_hz() ms each), running due timers in
 * softirq context on the calling thread. */
void uk_advance_jiffies(unsigned long n) C_NOEXCEPT;
uint64_t uk_clock_now_ns(void) C_NOEXCEPT;
void uk_random_seed(uint64_t seed) C_NOEXCEPT;

/* ---- work ---- */
/* Waits until the system work queue is idle. */
void uk_flush_system_wq(void) C_NOEXCEPT;

/* ---- files kernel code opens by path (filp_open) ---- */
/* The host directory that stands for the root of those paths: the kernel's
 * "/tmp/x" is dir/tmp/x.  NULL or "" (the default) makes every such open
 * fail with -ENOENT. */
int uk_set_file_root(const char *dir) C_NOEXCEPT;

/* ---- files: /dev, /sys, /proc ---- */
#define UK_O_RDONLY 0
#define UK_O_WRONLY 1
#define UK_O_RDWR 2
#define UK_O_NONBLOCK 04000
int uk_open(const char *path, int flags) C_NOEXCEPT;  /* fd >= 0 or -errno */
/* Opens a character device by number, as a node made with mknod would. */
int uk_open_devt(unsigned int major, unsigned int minor, int flags) C_NOEXCEPT;
int uk_close(int fd) C_NOEXCEPT;
long uk_read(int fd, void *buf, size_t n) C_NOEXCEPT;
long uk_write(int fd, const void *buf, size_t n) C_NOEXCEPT;
long long uk_lseek(int fd, long long off, int whence) C_NOEXCEPT;
long uk_ioctl(int fd, unsigned int cmd, unsigned long arg) C_NOEXCEPT;
long uk_compat_ioctl(int fd, unsigned int cmd, unsigned long arg) C_NOEXCEPT;
/* Poll events of fd, waiting up to timeout_ms of real time for one of
 * events; gives the mask (0 on time-out) or -errno. */
int uk_poll(int fd, unsigned int events, int timeout_ms) C_NOEXCEPT;
#define UK_POLLIN 0x0001
#define UK_POLLOUT 0x0004
#define UK_POLLERR 0x0008
#define UK_POLLRDNORM 0x0040
/* Reads a whole file into buf (NUL-terminated); gives its length or -errno. */
long uk_read_file(const char *path, char *buf, size_t size) C_NOEXCEPT;
/* Opens path for writing, writes text in one call; gives the write result. */
long uk_write_file(const char *path, const char *text) C_NOEXCEPT;
int uk_path_exists(const char *path) C_NOEXCEPT;

/* ---- interrupts ---- */
/* Raises irq once (an edge) on the calling thread in hard-irq context; gives
 * the number of handler rounds run, or -errno. */
int uk_fire_irq(unsigned int irq) C_NOEXCEPT;
/* Drives the level of a GSI's line (the board models do this).  While a
 * level-triggered line is asserted and enabled its handlers keep running. */
void uk_gsi_set_level(unsigned int gsi, int asserted) C_NOEXCEPT;
/* Irq of a registered GSI, or -1. */
int uk_gsi_irq(unsigned int gsi) C_NOEXCEPT;
/* The next acpi_register_gsi of gsi fails with err. */
void uk_fail_gsi(unsigned int gsi, int err) C_NOEXCEPT;
unsigned long uk_irq_handler_runs(unsigned int irq) C_NOEXCEPT;
/* What the last round of irq's handlers answered: 1 when one of them
 * returned IRQ_HANDLED, 0 when every one returned IRQ_NONE, -1 before the
 * first round. */
int uk_irq_last_handled(unsigned int irq) C_NOEXCEPT;
int uk_irq_handler_count(unsigned int irq) C_NOEXCEPT;

/* ---- MMIO windows (the board models register theirs) ---- */
struct uk_mmio_ops {
	uint64_t (*read)(void *ctx, uint64_t offset, int width);
	void (*write)(void *ctx, uint64_t offset, uint64_t value, int width);
};
/* With ops NULL the window is plain memory. */
int uk_mmio_window_add(uint64_t phys, uint64_t size, const struct uk_mmio_ops *ops,
		       void *ctx) C_NOEXCEPT;
void uk_mmio_window_remove(uint64_t phys) C_NOEXCEPT;
size_t uk_mmio_mappings(void) C_NOEXCEPT;

/* ---- notifier chains ---- */
/* Runs the panic notifier chain (atomic context) with the message. */
void uk_panic(const char *msg) C_NOEXCEPT;
/* Runs the reboot notifier chain with SYS_RESTART (1), SYS_HALT (2) or
 * SYS_POWER_OFF (3). */
void uk_reboot(unsigned long code) C_NOEXCEPT;

/* ---- MTD devices (/dev/mtdN numbering; partitions follow their master) ---- */
int uk_mtd_count(void) C_NOEXCEPT;
/* Name, size and erase size of device index; -ENODEV when absent. */
int uk_mtd_info(int index, char *name, size_t name_size, uint64_t *size,
		uint32_t *erasesize) C_NOEXCEPT;
int uk_mtd_read(int index, uint64_t from, size_t len, size_t *retlen, void *buf) C_NOEXCEPT;
int uk_mtd_write(int index, uint64_t to, size_t len, size_t *retlen,
		 const void *buf) C_NOEXCEPT;
int uk_mtd_erase(int index, uint64_t addr, uint64_t len, uint64_t *fail_addr) C_NOEXCEPT;
/* write(2) on /dev/mtdN as the kernel's character driver does it: calls
 * the device until everything is written or an error, at most max_calls
 * times (a driver that reports 0 bytes written keeps it looping); gives the
 * bytes written or -errno, -ELOOP when the call limit was reached. */
long uk_mtdchar_write(int index, uint64_t pos, const void *buf, size_t len,
		      unsigned int max_calls) C_NOEXCEPT;

/* ---- reports from models and tests ---- */
void uk_report(const char *fmt, ...) C_NOEXCEPT __attribute__((format(printf, 1, 2)));

#pragma GCC visibility pop
C_API_END

#endif /* UK_HARNESS_H */
