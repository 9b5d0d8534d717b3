/* Basic kernel types (stand-in). */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <linux/compiler.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
/* long long even on 64-bit, so it is printed with %llu and not %lu. */
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;
typedef u8 __u8;
typedef u16 __u16;
typedef u32 __u32;
typedef u64 __u64;
typedef s8 __s8;
typedef s16 __s16;
typedef s32 __s32;
typedef s64 __s64;
/* The byte-order types are plain integers to the compiler, so mixing orders brings no warning;
   values must be converted before use in arithmetic. */
typedef u16 __le16;
typedef u16 __be16;
typedef u32 __le32;
typedef u32 __be32;
typedef u64 __le64;
typedef u64 __be64;
typedef u16 __sum16;
/* A 32-bit running checksum that has not been folded; __sum16 is the folded 16-bit form found in
   packet headers. */
typedef u32 __wsum;

typedef __SIZE_TYPE__ size_t;
typedef long ssize_t;
/* unsigned long is as wide as a pointer in the kernel, so an address survives the round trip. */
typedef unsigned long uintptr_t;
typedef long ptrdiff_t;
typedef long long loff_t;
typedef u32 dev_t;
typedef unsigned short umode_t;
typedef unsigned int gfp_t;
typedef int pid_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef u64 phys_addr_t;
typedef phys_addr_t resource_size_t;
typedef u64 sector_t;
typedef u8 u_char;
typedef u8 uint8_t;
typedef u16 uint16_t;
typedef u32 uint32_t;
typedef u64 uint64_t;
typedef s32 int32_t;
typedef s64 int64_t;
typedef long __kernel_long_t;
typedef unsigned long __kernel_ulong_t;
typedef long time64_t;
typedef unsigned int __poll_t;
typedef unsigned long irq_hw_number_t;

typedef _Bool bool;
enum { false = 0, true = 1 };

#ifndef NULL
#define NULL ((void *)0)
#endif

/* The structure around the int keeps plain arithmetic from compiling, so users go through the
   atomic calls. */
typedef struct {
	int counter;
} atomic_t;

typedef struct {
	long long counter;
} atomic64_t;

/* A node in a circular list, and also its head; an empty list's head points to itself both ways. */
struct list_head {
	struct list_head *next, *prev;
};

/* One pointer instead of two, which halves the size of hash tables that are mostly empty buckets. */
struct hlist_head {
	struct hlist_node *first;
};

struct hlist_node {
	/* pprev holds the address of the pointer that leads here, either the previous node's next or
	   the head's first, so a node can be unlinked without knowing its head. */
	struct hlist_node *next, **pprev;
};

/* Embedded in the object it belongs to; func is handed this member and works back to the object
   around it. */
struct callback_head {
	struct callback_head *next;
	void (*func)(struct callback_head *head);
};
#define rcu_head callback_head

#endif
