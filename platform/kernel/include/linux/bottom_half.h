/*
 * Declares the pair that brackets code excluding bottom halves.
 */
#ifndef _LINUX_BH_H
#define _LINUX_BH_H
void local_bh_disable(void);
void local_bh_enable(void);
#endif
