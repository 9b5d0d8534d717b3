#ifndef __LINUX_STRINGIFY_H
#define __LINUX_STRINGIFY_H
#include <linux/compiler.h>
#endif
