/*
 * Empties the init and exit section markers, so marked code and data stay in ordinary sections.
 */
#ifndef _LINUX_INIT_H
#define _LINUX_INIT_H
#include <linux/compiler.h>
#define __init
#define __exit
#define __initdata
#define __exitdata
#define __initconst
#define __ro_after_init
/* Keeps the exit function's pointer instead of replacing it with NULL. */
#define __exit_p(x) x
typedef int (*initcall_t)(void);
typedef void (*exitcall_t)(void);
#endif
