/*
 * Private interface between the two halves of the kernel stand-in:
 *   - the core (C++, src/core): threads, execution context, memory, virtual
 *     time, work queues, interrupt lines, MMIO windows, the file table and
 *     the module loader;
 *   - the kernel-API layer (C, src/kapi): the functions whose semantics touch
 *     kernel structures (struct file, struct device, seq_file, ...), compiled
 *     against the kernel-style headers like a module.
 * Only plain C types cross it, so both a C++ compiler and a freestanding C
 * compiler read it.  uk_* names live in the core, ukk_* in the layer.
 */
#ifndef UK_ABI_H
#define UK_ABI_H

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef __SIZE_TYPE__ uk_size_t;
#ifdef __cplusplus
#define UK_NX noexcept
#else
#define UK_NX
#endif

/* ---- reports and log (core) ---- */
void uk_report(const char *fmt, ...) UK_NX __attribute__((format(printf, 1, 2)));
void uk_fatal(const char *fmt, ...) UK_NX __attribute__((format(printf, 1, 2), noreturn));
void uk_log_append(int level, const char *text, uk_size_t len);
int uk_vsnprintf(char *buf, uk_size_t size, const char *fmt, __builtin_va_list ap);

/* ---- execution context of the calling thread (core) ---- */
int *uk_preempt_count_ptr(void);
int uk_irqs_disabled(void);
unsigned long uk_irq_save(void);            /* disables, returns previous state */
void uk_irq_restore(unsigned long flags);   /* may deliver pending interrupts */
void uk_bh_enable(void);                    /* runs deferred timers when allowed */
void uk_might_sleep(const char *what, const char *file, int line);
/* As uk_might_sleep, naming the calling code instead of a source line. */
void uk_might_sleep_code(const char *what, const void *caller);
int uk_current_pid(void);
const char *uk_current_comm(void);
int uk_capable(int cap);
unsigned int uk_current_euid(void);

/* Lock tracking: key identifies the lock class, lock the instance. */
enum { UK_LOCK_SPIN = 0, UK_LOCK_RWREAD = 1, UK_LOCK_RWWRITE = 2, UK_LOCK_MUTEX = 3 };
void uk_lock_acquire(const void *lock, const void *key, const char *name, int kind);
void uk_lock_release(const void *lock);
void uk_cpu_relax(void);
/* Blocking on a 32-bit word (mutexes, completions, wait queues). */
void uk_word_wait(volatile int *word, int old);
void uk_word_wake(volatile int *word);
/* Wait queues: every wake bumps the queue's sequence and a global one. */
void uk_waitq_wake(volatile int *seq);
/* Waits until *seq != old, or until jiffies passes deadline when has_deadline. */
void uk_waitq_wait(volatile int *seq, int old, int has_deadline, unsigned long deadline);
void uk_rcu_read_lock(void);
void uk_rcu_read_unlock(void);
void uk_synchronize_rcu(void);

/* ---- memory (core) ---- */
enum { UK_ALLOC_MAY_SLEEP = 1, UK_ALLOC_ZERO = 2, UK_ALLOC_TRACK = 4 };
void *uk_alloc(uk_size_t size, int flags, const void *caller);
void uk_free(const void *p, const void *caller);
uk_size_t uk_alloc_size(const void *p);
/* Untracked memory for the layer's own bookkeeping. */
void *uk_internal_alloc(uk_size_t size);
void uk_internal_free(void *p);
/* Bytes kernel code must not touch: poisoned, the AddressSanitizer builds
 * stop the first access; unpoisoned, usable again (both do nothing in the
 * other builds).  The raw copy and comparison see poisoned bytes too, for
 * the stand-in's own checks; uk_mem_same_raw gives 1 when equal. */
void uk_mem_poison(const void *p, uk_size_t n);
void uk_mem_unpoison(const void *p, uk_size_t n);
void uk_mem_copy_raw(void *to, const void *from, uk_size_t n);
int uk_mem_same_raw(const void *a, const void *b, uk_size_t n);

/* ---- user memory (core) ---- */
/* Number of bytes from p that can be read (writing 0) or written (writing 1)
 * before the first fault. */
uk_size_t uk_user_accessible(const void *p, uk_size_t n, int writing);

/* ---- time (core) ---- */
extern volatile unsigned long jiffies;
unsigned long long uk_clock_ns(void);
void uk_clock_advance_ns(unsigned long long ns, int may_run_timers);
int uk_timer_arm(void *timer, unsigned long expires, void (*fire)(void *timer),
		  const void *code);
int uk_timer_cancel(void *timer, int sync);
int uk_timer_pending(const void *timer);
void uk_random_bytes(void *buf, uk_size_t len);

/* ---- work queues (core) ---- */
void *uk_wq_create(const char *name, int max_active);
void uk_wq_destroy(void *wq);
void uk_wq_flush(void *wq);
void *uk_system_wq(void);
int uk_work_queue(void *wq, void *work, void (*run)(void *work), const void *code);
int uk_work_cancel(void *work);     /* waits for a running instance */
int uk_work_flush(void *work);
int uk_work_pending(const void *work);

/* ---- interrupt lines (core) ---- */
int uk_gsi_register(unsigned int gsi, int level_triggered, int active_low);
void uk_gsi_unregister(unsigned int gsi);
int uk_irq_request(unsigned int irq, int (*handler)(int irq, void *dev),
		   unsigned long flags, const char *name, void *dev);
const char *uk_irq_free(unsigned int irq, void *dev);
void uk_irq_disable(unsigned int irq, int sync);
void uk_irq_enable(unsigned int irq);
void uk_irq_synchronize(unsigned int irq);

/* ---- MMIO (core) ---- */
void *uk_ioremap(unsigned long long phys, uk_size_t size, const void *caller);
void uk_iounmap(volatile void *addr);
unsigned long long uk_mmio_read(const volatile void *addr, int width);
void uk_mmio_write(volatile void *addr, unsigned long long value, int width);

/* ---- modules (core) ---- */
/* Called from constructors while the loader runs dlopen. */
void uk_module_attach(void *this_module, int (*init)(void), void (*exit)(void));
void uk_module_param(const char *name, unsigned int perm, void *param);
int uk_module_get(void *this_module);
void uk_module_put(void *this_module);
const char *uk_module_name(const void *this_module);
int uk_module_of_code(const void *code, char *name, uk_size_t size);

/* ---- file table (core) ---- */
enum {
	UK_NODE_CHRDEV = 1,  /* obj = devt */
	UK_NODE_SYSFS = 2,   /* obj = layer's attribute record */
	UK_NODE_PROC = 3,    /* obj = struct proc_dir_entry */
	UK_NODE_SYSCTL = 4,  /* obj = layer's sysctl record */
	UK_NODE_PARAM = 5,   /* obj = layer's parameter record */
	UK_NODE_DIR = 6
};
int uk_node_add(const char *path, int kind, void *obj, unsigned int mode,
		const void *code);
int uk_node_remove(const char *path);
int uk_node_exists(const char *path);
/* Removes the directory node path when nothing lies beneath it. */
void uk_node_remove_dir_if_empty(const char *path);
/* Removes every node whose path starts with prefix. */
void uk_node_remove_tree(const char *prefix);

/* ---- host files opened from kernel code (core) ---- */
/* Opens path (absolute, kernel view) under the test's file root; gives a
 * host descriptor or -errno and the file's type and mode in *i_mode.  The
 * file belongs to the module of caller until uk_host_file_close. */
int uk_host_file_open(const char *path, int flags, unsigned int mode, unsigned int *i_mode,
		      const void *caller);
void uk_host_file_close(int fd);
/* The layer's own record of the open file, released with the descriptor
 * when the module unloads without closing it. */
void uk_host_file_set_record(int fd, void *record);
/* flock(2) on the descriptor: type 0 shared, 1 exclusive, 2 unlock; 0 or
 * -errno (-EAGAIN for a conflict when wait is 0). */
int uk_host_file_flock(int fd, int type, int wait);

/* ---- the layer's side (kapi) ---- */
struct uk_poll_wait { volatile int *seq[4]; int old[4]; int n; };
int ukk_file_open(int kind, void *obj, unsigned int mode, int flags, void **file);
long ukk_file_read(void *file, char *buf, uk_size_t n);
long ukk_file_write(void *file, const char *buf, uk_size_t n);
long ukk_file_ioctl(void *file, unsigned int cmd, unsigned long arg, int compat);
unsigned int ukk_file_poll(void *file, struct uk_poll_wait *wait);
long long ukk_file_llseek(void *file, long long off, int whence);
int ukk_file_release(void *file);
int ukk_param_set(void *param, const char *val);
void ukk_param_remove(void *param);
int ukk_chrdev_open(unsigned int devt, int flags, void **file);
void ukk_panic(const char *msg);
void ukk_reboot(unsigned long code);
/* At unload: walks the layer's registries for entries owned by the module
 * (in_module tells whether an address lies in it), describes each through
 * emit and unlinks it. */
void ukk_leftovers(int (*in_module)(const void *addr, void *ctx), void *ctx,
		   void (*emit)(const char *text, void *ctx), void *emit_ctx);
int ukk_mtd_count(void);
int ukk_mtd_info(int index, char *name, uk_size_t name_size,
		 unsigned long long *size, unsigned int *erasesize);
int ukk_mtd_read(int index, unsigned long long from, uk_size_t len,
		 uk_size_t *retlen, unsigned char *buf);
int ukk_mtd_write(int index, unsigned long long to, uk_size_t len,
		  uk_size_t *retlen, const unsigned char *buf);
int ukk_mtd_erase(int index, unsigned long long addr, unsigned long long len,
		  unsigned long long *fail_addr);
long ukk_mtdchar_write(int index, unsigned long long pos, const unsigned char *buf,
		       uk_size_t len, unsigned int max_calls);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
#endif /* UK_ABI_H */
