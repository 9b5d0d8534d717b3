/*
 * The few interface differences between the kernels our modules build
 * against: Linux 5.15 (the appliance's, and the stand-in's) and the newer
 * kernel whose headers the compile check uses.
 */
#ifndef KCOMPAT_H
#define KCOMPAT_H

#include <linux/version.h>

/* 5.17 renamed PDE_DATA to pde_data. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 17, 0)
#define PDE_DATA(inode) pde_data(inode)
#endif

/* 6.4 dropped the owner argument of class_create. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define kcompat_class_create(owner, name) class_create(name)
#else
#define kcompat_class_create(owner, name) class_create(owner, name)
#endif

#endif /* KCOMPAT_H */
