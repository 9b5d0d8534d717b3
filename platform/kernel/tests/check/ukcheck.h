/* The scenarios ukcheck exports (see ukcheck.c). */
#ifndef UKCHECK_H
#define UKCHECK_H

int ukcheck_lock_inversion(void);
int ukcheck_irq_unsafe_lock(int gsi);
int ukcheck_irq_hold(int gsi);
/* Gives back a line left held by ukcheck_irq_unsafe_lock, ukcheck_irq_hold or
   ukcheck_irq_answering; irq is what that call returned for the same gsi. */
void ukcheck_irq_release(int gsi, int irq);
int ukcheck_irq_answering(int gsi);
void ukcheck_irq_answer(int handled);
/* Returns the handler's run count since load, or -EBUSY if it had run before interrupts came back
   on. */
int ukcheck_irq_while_disabled(unsigned long phys, int gsi);
long ukcheck_copy_huge(const void __user *src, unsigned long n);
int ukcheck_static_device(void);
int ukcheck_misc_register(void);
int ukcheck_misc_opened_minor(void);
void ukcheck_misc_deregister(void);
int ukcheck_pool_create(int min_nr);
void *ukcheck_pool_alloc(void);
void ukcheck_pool_free(void *element);
int ukcheck_pool_reserve(void);
void ukcheck_pool_destroy(void);
/* The file goes into one static slot that the next three calls use, so they need a successful open
   first. */
int ukcheck_file_open(const char *path, int create, int nofollow);
unsigned int ukcheck_file_mode(void);
int ukcheck_file_lock(int type, int wait);
void ukcheck_file_close(void);
int ukcheck_mtd_register(int stall_writes);
int ukcheck_mtd_peek(unsigned int offset);
void ukcheck_mtd_unregister(void);
int ukcheck_format(char *out, size_t size, int which);
int ukcheck_proc_big(void);
void ukcheck_proc_remove(void);

#endif
