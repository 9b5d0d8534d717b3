/*
 * Packs a device number: the major above 20 minor bits.
 */
#ifndef _LINUX_KDEV_T_H
#define _LINUX_KDEV_T_H
#define MINORBITS 20
#define MINORMASK ((1U << MINORBITS) - 1)
#define MAJOR(dev) ((unsigned int)((dev) >> MINORBITS))
#define MINOR(dev) ((unsigned int)((dev) & MINORMASK))
/* The minor must fit in 20 bits, or it would spill into the major. */
#define MKDEV(ma, mi) (((ma) << MINORBITS) | (mi))
#endif
