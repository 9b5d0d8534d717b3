/* Kernel memory (stand-in): every allocation is tracked for leaks at module
 * unload, may be made to fail, and a blocking one checks the context. */
#ifndef _LINUX_SLAB_H
#define _LINUX_SLAB_H
#include <linux/types.h>
#include <linux/string.h>
#include <linux/gfp.h>
#include <linux/overflow.h>

#define SLAB_HWCACHE_ALIGN 0x00002000U
#define SLAB_PANIC 0x00040000U
#define SLAB_ACCOUNT 0x04000000U
/* The result of a zero-size allocation: not NULL, so it passes a failure check, but it must not be
   dereferenced. kfree accepts it. */
#define ZERO_SIZE_PTR ((void *)16)
/* One comparison covers both cases, since NULL is 0 and the marker is 16. */
#define ZERO_OR_NULL_PTR(x) ((unsigned long)(x) <= (unsigned long)ZERO_SIZE_PTR)
/* 1 shifted by 22 is 4 MiB. */
#define KMALLOC_MAX_SIZE (1UL << 22)

void *kmalloc(size_t size, gfp_t flags) __attribute__((malloc));
void *kzalloc(size_t size, gfp_t flags) __attribute__((malloc));
/* Returns NULL if n * size overflows, where a product worked out by the caller would wrap to a
   block that is too small. */
void *kmalloc_array(size_t n, size_t size, gfp_t flags);
void *kcalloc(size_t n, size_t size, gfp_t flags);
/* On failure the old block stays allocated, so don't overwrite the only pointer to it with the
   result. */
void *krealloc(const void *p, size_t new_size, gfp_t flags);
void kfree(const void *objp);
/* Clears the memory before freeing it, for keys and other secrets. */
void kfree_sensitive(const void *objp);
size_t ksize(const void *objp);
#define kzfree kfree_sensitive
void *vmalloc(unsigned long size);
void *vzalloc(unsigned long size);
void vfree(const void *addr);
/* May return memory from either kmalloc or vmalloc, so it must go back through kvfree. */
void *kvmalloc(size_t size, gfp_t flags);
void *kvzalloc(size_t size, gfp_t flags);
void kvfree(const void *addr);

struct kmem_cache;
struct kmem_cache *kmem_cache_create(const char *name, unsigned int size,
				     unsigned int align, unsigned int flags,
				     void (*ctor)(void *));
/* Every object must have been returned to the cache before this call. */
void kmem_cache_destroy(struct kmem_cache *s);
void *kmem_cache_alloc(struct kmem_cache *s, gfp_t flags);
void *kmem_cache_zalloc(struct kmem_cache *s, gfp_t flags);
void kmem_cache_free(struct kmem_cache *s, void *objp);
#endif
