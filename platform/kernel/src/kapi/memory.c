/* kmalloc and friends, slab caches, memory pools and device-managed memory. */
#include "internal.h"
#include <linux/mempool.h>
#include <linux/wait.h>

/* Sends module allocations to uk_alloc along with the address of the calling code, after
   alloc_flags has turned the gfp mask into tracking, sleeping and zeroing flags. Public functions
   read UK_CALLER themselves, because in a shared helper it would point back into this layer. Slab
   caches, memory pools and device-managed memory are built on the same path. The lists of caches
   and device records each have a spinlock, and their entries come from the layer's own untracked
   memory. */
static int alloc_flags(gfp_t gfp)
{
	int f = UK_ALLOC_TRACK;

	if (gfpflags_allow_blocking(gfp))
		f |= UK_ALLOC_MAY_SLEEP;
	if (gfp & __GFP_ZERO)
		f |= UK_ALLOC_ZERO;
	return f;
}

static void *do_alloc(size_t size, gfp_t gfp, const void *caller)
{
	return uk_alloc(size, alloc_flags(gfp), caller);
}

void *kmalloc(size_t size, gfp_t flags) { return do_alloc(size, flags, UK_CALLER); }
void *kzalloc(size_t size, gfp_t flags) { return do_alloc(size, flags | __GFP_ZERO, UK_CALLER); }

void *kmalloc_array(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;

	/* Without this check 2^61 items of 16 bytes would wrap to 0 on 64-bit and give a block far too
	   small. */
	if (check_mul_overflow(n, size, &bytes))
		return NULL;
	return do_alloc(bytes, flags, UK_CALLER);
}

void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;

	if (check_mul_overflow(n, size, &bytes))
		return NULL;
	return do_alloc(bytes, flags | __GFP_ZERO, UK_CALLER);
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	size_t old = ZERO_OR_NULL_PTR(p) ? 0 : uk_alloc_size(p);
	void *n;

	if (!new_size) {
		kfree(p);
		/* ZERO_SIZE_PTR is not NULL, so callers can tell this from a failed allocation. */
		return ZERO_SIZE_PTR;
	}
	/* Shrinking keeps the block: a 64-byte one asked down to 40 is returned as it is. */
	if (new_size <= old && old)
		return (void *)p;
	n = do_alloc(new_size, flags, UK_CALLER);
	/* The old block is left alone on failure and still belongs to the caller. */
	if (!n)
		return NULL;
	if (old)
		memcpy(n, p, old);
	uk_free(p, UK_CALLER);
	return n;
}

void kfree(const void *objp) { uk_free(objp, UK_CALLER); }

void kfree_sensitive(const void *objp)
{
	size_t n = ZERO_OR_NULL_PTR(objp) ? 0 : uk_alloc_size(objp);

	/* memzero_explicit is used because a compiler may drop a plain memset on memory about to be
	   freed. */
	if (n)
		memzero_explicit((void *)objp, n);
	uk_free(objp, UK_CALLER);
}

size_t ksize(const void *objp) { return ZERO_OR_NULL_PTR(objp) ? 0 : uk_alloc_size(objp); }

void *vmalloc(unsigned long size)
{
	return uk_alloc(size, UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP, UK_CALLER);
}

void *vzalloc(unsigned long size)
{
	return uk_alloc(size, UK_ALLOC_TRACK | UK_ALLOC_MAY_SLEEP | UK_ALLOC_ZERO, UK_CALLER);
}

void vfree(const void *addr) { uk_free(addr, UK_CALLER); }
void *kvmalloc(size_t size, gfp_t flags) { return do_alloc(size, flags, UK_CALLER); }
void *kvzalloc(size_t size, gfp_t flags) { return do_alloc(size, flags | __GFP_ZERO, UK_CALLER); }
void kvfree(const void *addr) { uk_free(addr, UK_CALLER); }

char *kstrdup(const char *s, gfp_t gfp)
{
	size_t n;
	char *p;

	if (!s)
		return NULL;
	n = strlen(s) + 1;
	p = do_alloc(n, gfp, UK_CALLER);
	if (p)
		memcpy(p, s, n);
	return p;
}

char *kstrndup(const char *s, size_t max, gfp_t gfp)
{
	size_t n;
	char *p;

	if (!s)
		return NULL;
	/* s needs no terminator within the first max bytes. For "abcdef" with max 3, four bytes are
	   allocated and hold "abc" and the terminator. */
	n = strnlen(s, max);
	p = do_alloc(n + 1, gfp, UK_CALLER);
	if (p) {
		memcpy(p, s, n);
		p[n] = '\0';
	}
	return p;
}

void *kmemdup(const void *src, size_t len, gfp_t gfp)
{
	void *p = do_alloc(len, gfp, UK_CALLER);

	if (p)
		memcpy(p, src, len);
	return p;
}

/* Failure comes back as an error pointer and not as NULL, so callers must test with IS_ERR. */
void *memdup_user(const void __user *src, size_t len)
{
	void *p = do_alloc(len, GFP_KERNEL, UK_CALLER);

	if (!p)
		return ERR_PTR(-ENOMEM);
	if (copy_from_user(p, src, len)) {
		uk_free(p, UK_CALLER);
		return ERR_PTR(-EFAULT);
	}
	return p;
}

/* Slab caches: kmalloc underneath, with a count of live objects. */
struct kmem_cache {
	char *name;
	unsigned int size;
	void (*ctor)(void *);
	/* Changed atomically and without caches_lock. */
	int live;
	/* Address of the code that created the cache; the unload scan uses it to match caches to a
	   module. */
	const void *owner;
	struct kmem_cache *next;
};
static DEFINE_SPINLOCK(caches_lock);
static struct kmem_cache *caches;

struct kmem_cache *kmem_cache_create(const char *name, unsigned int size,
				     unsigned int align, unsigned int flags,
				     void (*ctor)(void *))
{
	struct kmem_cache *s, *c;

	(void)align;
	(void)flags;
	might_sleep();
	s = ukk_zalloc(sizeof(*s));
	s->name = ukk_strdup(name);
	s->size = size;
	s->ctor = ctor;
	s->owner = UK_CALLER;
	spin_lock(&caches_lock);
	/* A duplicate name is logged, yet the new cache is still created and linked. */
	for (c = caches; c; c = c->next)
		if (!strcmp(c->name, name))
			printk(KERN_WARNING "kmem_cache_create: duplicate cache %s\n", name);
	s->next = caches;
	caches = s;
	spin_unlock(&caches_lock);
	return s;
}

void kmem_cache_destroy(struct kmem_cache *s)
{
	struct kmem_cache **pp;

	if (!s)
		return;
	might_sleep();
	/* Remaining objects are reported but not freed, and the cache record goes away regardless. */
	if (s->live)
		uk_report("kmem_cache_destroy %s: Slab cache still has objects (%d)", s->name, s->live);
	spin_lock(&caches_lock);
	for (pp = &caches; *pp; pp = &(*pp)->next) {
		if (*pp == s) {
			*pp = s->next;
			break;
		}
	}
	spin_unlock(&caches_lock);
	ukk_free(s->name);
	ukk_free(s);
}

static void *cache_alloc(struct kmem_cache *s, gfp_t flags, const void *caller)
{
	void *p = do_alloc(s->size, flags, caller);

	if (p) {
		__atomic_add_fetch(&s->live, 1, __ATOMIC_RELAXED);
		/* The constructor runs on each allocation, after zeroing, so what it writes stays even
		   with __GFP_ZERO. */
		if (s->ctor)
			s->ctor(p);
	}
	return p;
}

void *kmem_cache_alloc(struct kmem_cache *s, gfp_t flags) { return cache_alloc(s, flags, UK_CALLER); }
void *kmem_cache_zalloc(struct kmem_cache *s, gfp_t flags)
{
	return cache_alloc(s, flags | __GFP_ZERO, UK_CALLER);
}

void kmem_cache_free(struct kmem_cache *s, void *objp)
{
	if (!objp)
		return;
	__atomic_sub_fetch(&s->live, 1, __ATOMIC_RELAXED);
	uk_free(objp, UK_CALLER);
}

/* Memory pools: the allocator is tried without waiting, then the reserve;
 * a blocking request waits for an element to come back. */
mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn,
			  void *pool_data)
{
	mempool_t *pool;

	might_sleep();
	pool = do_alloc(sizeof(*pool), GFP_KERNEL | __GFP_ZERO, UK_CALLER);
	if (!pool)
		return NULL;
	spin_lock_init(&pool->lock);
	init_waitqueue_head(&pool->wait);
	pool->min_nr = min_nr;
	pool->pool_data = pool_data;
	pool->alloc = alloc_fn;
	pool->free = free_fn;
	/* With min_nr 0 one slot is still requested, so the size is not zero. */
	pool->elements = do_alloc(sizeof(void *) * (min_nr ? min_nr : 1), GFP_KERNEL, UK_CALLER);
	if (!pool->elements)
		goto fail;
	while (pool->curr_nr < min_nr) {
		void *e = alloc_fn(GFP_KERNEL, pool_data);

		if (!e)
			goto fail;
		pool->elements[pool->curr_nr++] = e;
	}
	return pool;
fail:
	/* Works on a half-filled pool: if the third of four elements fails, curr_nr is 2 and those two
	   are released. */
	mempool_destroy(pool);
	return NULL;
}

/* Releases the reserve only; elements still out with users are not touched. No lock is taken, so
   the pool must be idle. */
void mempool_destroy(mempool_t *pool)
{
	if (!pool)
		return;
	while (pool->curr_nr)
		pool->free(pool->elements[--pool->curr_nr], pool->pool_data);
	uk_free(pool->elements, UK_CALLER);
	uk_free(pool, UK_CALLER);
}

void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask)
{
	unsigned long flags;
	void *e;

	might_sleep_if(gfp_mask & __GFP_DIRECT_RECLAIM);
	for (;;) {
		/* The reclaim and I/O bits are removed so that the allocator fails quickly and the reserve
		   gets its turn. */
		e = pool->alloc(gfp_mask & ~(__GFP_DIRECT_RECLAIM | __GFP_IO), pool->pool_data);
		if (e)
			return e;
		spin_lock_irqsave(&pool->lock, flags);
		if (pool->curr_nr) {
			e = pool->elements[--pool->curr_nr];
			spin_unlock_irqrestore(&pool->lock, flags);
			return e;
		}
		spin_unlock_irqrestore(&pool->lock, flags);
		if (!(gfp_mask & __GFP_DIRECT_RECLAIM))
			return NULL;
		/* The lock is dropped before sleeping. After waking the loop starts again, as another
		   waiter may have taken the element. */
		wait_event(pool->wait, READ_ONCE(pool->curr_nr) > 0);
	}
}

void mempool_free(void *element, mempool_t *pool)
{
	unsigned long flags;

	if (!element)
		return;
	if (READ_ONCE(pool->curr_nr) < pool->min_nr) {
		spin_lock_irqsave(&pool->lock, flags);
		/* The first test was made without the lock, so it is repeated here to keep curr_nr within
		   min_nr and the array. With min_nr 4 and 3 in reserve, two frees at once store one
		   element and pass the other to pool->free. */
		if (pool->curr_nr < pool->min_nr) {
			pool->elements[pool->curr_nr++] = element;
			spin_unlock_irqrestore(&pool->lock, flags);
			wake_up(&pool->wait);
			return;
		}
		spin_unlock_irqrestore(&pool->lock, flags);
	}
	pool->free(element, pool->pool_data);
}

void *mempool_alloc_slab(gfp_t gfp_mask, void *pool_data)
{
	/* The cache's creator is given as the caller, since this function is called through the pool's
	   pointer and the return address would lie in the pool code. */
	return cache_alloc(pool_data, gfp_mask, ((struct kmem_cache *)pool_data)->owner);
}

void mempool_free_slab(void *element, void *pool_data) { kmem_cache_free(pool_data, element); }

void *mempool_kmalloc(gfp_t gfp_mask, void *pool_data)
{
	/* pool_data is the size itself, carried in a pointer. */
	return do_alloc((size_t)pool_data, gfp_mask, UK_CALLER);
}

void mempool_kfree(void *element, void *pool_data)
{
	(void)pool_data;
	uk_free(element, UK_CALLER);
}

void ukk_memory_leftovers(struct ukk_scan *s)
{
	struct kmem_cache **pp = &caches;

	spin_lock(&caches_lock);
	while (*pp) {
		struct kmem_cache *c = *pp;

		if (ukk_owned(s, c->owner)) {
			/* emit runs under caches_lock, so it must not create or destroy a cache. Unlinking the
			   entry keeps a later scan from reporting it again. */
			ukk_scan_emit(s, "slab cache %s never destroyed", c->name);
			*pp = c->next;
		} else {
			pp = &c->next;
		}
	}
	spin_unlock(&caches_lock);
}

/* Device-managed memory, released when the driver lets go of the device. */
struct devres {
	struct device *dev;
	void *p;
	struct devres *next;
};
static DEFINE_SPINLOCK(devres_lock);
static struct devres *devres_list;

void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp)
{
	void *p = do_alloc(size, gfp, UK_CALLER);
	struct devres *r;

	if (!p)
		return NULL;
	r = ukk_zalloc(sizeof(*r));
	r->dev = dev;
	r->p = p;
	spin_lock(&devres_lock);
	r->next = devres_list;
	devres_list = r;
	spin_unlock(&devres_lock);
	return p;
}

void devm_kfree(struct device *dev, const void *p)
{
	struct devres **pp, *r = NULL;

	spin_lock(&devres_lock);
	for (pp = &devres_list; *pp; pp = &(*pp)->next) {
		/* Device and address must both match, so one device cannot free another's memory. */
		if ((*pp)->dev == dev && (*pp)->p == p) {
			r = *pp;
			*pp = r->next;
			break;
		}
	}
	spin_unlock(&devres_lock);
	if (!r) {
		WARN(1, "devm_kfree of memory the device does not own\n");
		return;
	}
	uk_free(r->p, UK_CALLER);
	ukk_free(r);
}

void ukk_devres_release_all(struct device *dev)
{
	struct devres **pp = &devres_list, *r;

	spin_lock(&devres_lock);
	while (*pp) {
		r = *pp;
		/* New records go in at the head, so a device's memory is freed newest first. After an
		   unlink pp stays put, as it already leads to the next record. */
		if (r->dev == dev) {
			*pp = r->next;
			uk_free(r->p, NULL);
			ukk_free(r);
		} else {
			pp = &r->next;
		}
	}
	spin_unlock(&devres_lock);
}
