/*
 * Socket buffers with the kernel's pointer rules, and the buffer tracker:
 * every buffer is registered; a redzone after end catches bytes written
 * past it; a snapshot of data that became shared with a clone catches
 * writes into it; freed buffers stay in a quarantine so a use after free
 * or a double free is seen; at unload the buffers a module still holds
 * are reported as leaks.  In the AddressSanitizer builds the bytes from
 * tail to the redzone's end are poisoned, so reading past the linear data
 * stops there (see shadow_sync).
 */
#include "net_internal.h"
#include <net/dst.h>
#include <linux/mm.h>

/* Tells a live buffer from a quarantined one and from memory that is no sk_buff at all; ukk_skb_ok
   tests it before anything else. */
#define UK_SKB_LIVE 0x4c626b73U
#define UK_SKB_DEAD 0x44626b73U
/* These bytes are allocated behind end and are not counted in it, so the room calculations never
   offer them. */
#define UK_SKB_REDZONE 64
#define UK_SKB_REDZONE_BYTE 0xfc
#define UK_SKB_QUARANTINE 512

/* Guards the list of live buffers, its count and the quarantine ring. */
static volatile int registry_lock;
static struct sk_buff *all_skbs;
static size_t live_skbs;
static struct sk_buff *quarantine[UK_SKB_QUARANTINE];
static unsigned int quarantine_next;

static int alloc_flags(gfp_t gfp)
{
	return gfpflags_allow_blocking(gfp) ? UK_ALLOC_MAY_SLEEP : 0;
}

static void registry_add(struct sk_buff *skb)
{
	ukk_raw_lock(&registry_lock);
	skb->uk_all_prev = NULL;
	skb->uk_all_next = all_skbs;
	if (all_skbs)
		all_skbs->uk_all_prev = skb;
	all_skbs = skb;
	live_skbs++;
	ukk_raw_unlock(&registry_lock);
}

static void registry_del(struct sk_buff *skb)
{
	ukk_raw_lock(&registry_lock);
	if (skb->uk_all_prev)
		skb->uk_all_prev->uk_all_next = skb->uk_all_next;
	else
		all_skbs = skb->uk_all_next;
	if (skb->uk_all_next)
		skb->uk_all_next->uk_all_prev = skb->uk_all_prev;
	live_skbs--;
	ukk_raw_unlock(&registry_lock);
}

/* A freed sk_buff keeps its memory (marked dead) for a while. */
static void quarantine_put(struct sk_buff *skb)
{
	struct sk_buff *old;

	skb->uk_magic = UK_SKB_DEAD;
	ukk_raw_lock(&registry_lock);
	/* The ring gives back its oldest entry, so the memory of a freed sk_buff is released once 512
	   more have been put in. Until then a late use still finds the dead mark. */
	old = quarantine[quarantine_next];
	quarantine[quarantine_next] = skb;
	quarantine_next = (quarantine_next + 1) % UK_SKB_QUARANTINE;
	ukk_raw_unlock(&registry_lock);
	if (old)
		uk_free(old, NULL);
}

static const char *owner_name(const void *code, char *buf, size_t size)
{
	if (!code || !uk_module_of_code(code, buf, size))
		strscpy(buf, "the stack", size);
	return buf;
}

static const unsigned char redzone_pattern[UK_SKB_REDZONE] = {
	[0 ... UK_SKB_REDZONE - 1] = UK_SKB_REDZONE_BYTE
};

/*
 * What kernel code may touch of the head: the bytes before tail (the
 * headroom too, where a module pushes, or reads a link-layer header the
 * stack left in front of data).  The tailroom and the redzone are poisoned,
 * in the AddressSanitizer builds, while the data is the buffer's own; a
 * head shared with a clone keeps its tailroom as it was, since the other
 * buffer's tail may lie further on.  Called wherever the kernel API moves
 * tail; skb_tailroom opens the tailroom to the module that asked for it
 * (the kernel lets it write there before skb_put).
 */
static void shadow_sync(const struct sk_buff *skb)
{
	uk_mem_unpoison(skb->head, skb->tail);
	if (atomic_read(&skb_shinfo(skb)->dataref) == 1)
		uk_mem_poison(skb->head + skb->tail, skb->end - skb->tail + UK_SKB_REDZONE);
	else
		uk_mem_poison(skb->head + skb->end, UK_SKB_REDZONE);
}

void uk_skb_tail_set(const struct sk_buff *skb) { shadow_sync(skb); }

void uk_skb_tailroom_asked(const struct sk_buff *skb)
{
	uk_mem_unpoison(skb_tail_pointer(skb), skb->end - skb->tail);
}

/* The head goes back to the allocator with every byte usable. */
static void free_head(unsigned char *head, unsigned int end)
{
	/* The redzone and perhaps the tailroom are still poisoned, and the allocator may touch them. */
	uk_mem_unpoison(head, (size_t)end + UK_SKB_REDZONE);
	uk_free(head, NULL);
}

static void fill_redzone(struct sk_buff *skb)
{
	uk_mem_copy_raw(skb->head + skb->end, redzone_pattern, UK_SKB_REDZONE);
}

static void check_redzone(const struct sk_buff *skb, const char *what)
{
	unsigned char z[UK_SKB_REDZONE];
	int i;

	/* Copied to a local array with the raw helper because the redzone is poisoned for ordinary
	   reads. */
	uk_mem_copy_raw(z, skb->head + skb->end, UK_SKB_REDZONE);
	for (i = 0; i < UK_SKB_REDZONE; i++) {
		if (z[i] != UK_SKB_REDZONE_BYTE) {
			uk_report("sk_buff: a byte was written past end (end + %d) before %s", i, what);
			/* Restoring the pattern means one overrun is reported once, not at each later check. */
			fill_redzone((struct sk_buff *)skb);
			return;
		}
	}
}

static void take_snapshot(struct sk_buff *skb)
{
	struct skb_shared_info *sh = skb_shinfo(skb);

	/* Covers the head from its first byte to end, so writes into the headroom or tailroom of
	   shared data are noticed as well. */
	sh->uk_snapshot_len = skb->end;
	sh->uk_snapshot = ukk_zalloc(skb->end ? skb->end : 1);
	uk_mem_copy_raw(sh->uk_snapshot, skb->head, skb->end);
}

static void check_shared(const struct sk_buff *skb, const char *what)
{
	struct skb_shared_info *sh = skb_shinfo(skb);

	if (!sh->uk_snapshot)
		return;
	if (!uk_mem_same_raw(sh->uk_snapshot, skb->head, sh->uk_snapshot_len)) {
		uk_report("sk_buff: data shared with a clone was written (seen at %s)", what);
		/* The snapshot takes over the changed bytes, so the same write is not reported again at
		   the next call. */
		uk_mem_copy_raw(sh->uk_snapshot, skb->head, sh->uk_snapshot_len);
	}
}

/* Returns false only for a null, dead or unrecognised pointer, where the caller must back out.
   Redzone and shared-data findings are reported, but the buffer is still usable and the call goes
   on. */
bool ukk_skb_ok(const struct sk_buff *skb, const char *what)
{
	if (!skb)
		return false;
	if (skb->uk_magic == UK_SKB_DEAD) {
		uk_report("sk_buff: use after free in %s", what);
		return false;
	}
	if (skb->uk_magic != UK_SKB_LIVE) {
		uk_report("sk_buff: %s on something that is not an sk_buff (%p)", what, skb);
		return false;
	}
	check_redzone(skb, what);
	check_shared(skb, what);
	return true;
}

void uk_skb_check(const struct sk_buff *skb, const char *what) { ukk_skb_ok(skb, what); }

static void describe_skb(const struct sk_buff *skb, char *buf, size_t size)
{
	snprintf(buf, size, "len:%u head:%px data:%px tail:%#x end:%#x dev:%s", skb->len,
		 skb->head, skb->data, skb->tail, skb->end, skb->dev ? skb->dev->name : "<NULL>");
}

void uk_skb_under_panic(struct sk_buff *skb, unsigned int len, const char *what)
{
	char d[160];

	describe_skb(skb, d, sizeof(d));
	uk_fatal("skbuff: skb_under_panic: %s put:%u %s", what, len, d);
}

void uk_skb_over_panic(struct sk_buff *skb, unsigned int len, const char *what)
{
	char d[160];

	describe_skb(skb, d, sizeof(d));
	uk_fatal("skbuff: skb_over_panic: %s put:%u %s", what, len, d);
}

static struct sk_buff *new_skb(unsigned int size, gfp_t gfp, const void *owner)
{
	struct sk_buff *skb;
	unsigned char *head;

	skb = uk_alloc(sizeof(*skb), alloc_flags(gfp), owner);
	if (!skb)
		return NULL;
	head = uk_alloc((size_t)size + UK_SKB_REDZONE, alloc_flags(gfp), owner);
	if (!head) {
		/* The head could not be had, so the struct allocated before it is given back and the
		   caller sees a plain failure. */
		uk_free(skb, owner);
		return NULL;
	}
	memset(skb, 0, sizeof(*skb));
	skb->uk_shinfo = ukk_zalloc(sizeof(*skb->uk_shinfo));
	atomic_set(&skb->uk_shinfo->dataref, 1);
	skb->head = head;
	skb->data = head;
	skb->tail = 0;
	skb->end = size;
	skb->truesize = size + sizeof(*skb);
	/* All ones marks a position as not set, since zero is a valid offset from head. */
	skb->mac_header = (typeof(skb->mac_header))~0U;
	skb->transport_header = (typeof(skb->transport_header))~0U;
	refcount_set(&skb->users, 1);
	skb->uk_magic = UK_SKB_LIVE;
	skb->uk_owner = owner;
	fill_redzone(skb);
	/* With tail still 0 this poisons the entire new buffer. Code that moves tail by hand must call
	   shadow_sync again before it writes the data. */
	shadow_sync(skb);
	registry_add(skb);
	return skb;
}

struct sk_buff *alloc_skb(unsigned int size, gfp_t priority)
{
	return new_skb(size, priority, UK_CALLER);
}

/* ---- pages ---- */
struct page *alloc_pages(gfp_t gfp, unsigned int order)
{
	struct page *page;
	void *addr = uk_alloc(PAGE_SIZE << order, alloc_flags(gfp) | ((gfp & __GFP_ZERO) ? UK_ALLOC_ZERO : 0),
			      UK_CALLER);

	if (!addr)
		return NULL;
	page = ukk_zalloc(sizeof(*page));
	page->uk_addr = addr;
	/* The first reference belongs to the caller. A buffer that takes the page as a fragment takes
	   that reference over and drops it in release_data. */
	page->uk_refs = 1;
	return page;
}

void get_page(struct page *page) { __atomic_add_fetch(&page->uk_refs, 1, __ATOMIC_SEQ_CST); }

void put_page(struct page *page)
{
	if (__atomic_sub_fetch(&page->uk_refs, 1, __ATOMIC_SEQ_CST))
		return;
	uk_free(page->uk_addr, NULL);
	ukk_free(page);
}

void skb_add_rx_frag(struct sk_buff *skb, int i, struct page *page, int off, int size,
		     unsigned int truesize)
{
	if (!ukk_skb_ok(skb, "skb_add_rx_frag"))
		return;
	skb_fill_page_desc(skb, i, page, off, size);
	skb->len += size;
	skb->data_len += size;
	skb->truesize += truesize;
}

/* ---- release ---- */
static void release_data(struct sk_buff *skb)
{
	struct skb_shared_info *sh = skb_shinfo(skb);
	int i, left;

	check_redzone(skb, "freeing the data");
	left = atomic_sub_return(1, &sh->dataref);
	/* One holder is left and may write to the data from now on, so the bytes are compared a last
	   time and the snapshot is dropped. */
	if (left == 1 && sh->uk_snapshot) {
		check_shared(skb, "the release of a clone");
		ukk_free(sh->uk_snapshot);
		sh->uk_snapshot = NULL;
	}
	if (left)
		return;
	/* Only the last holder gets here; the pages, the shared info and the head belong to all clones
	   together. */
	for (i = 0; i < sh->nr_frags; i++)
		put_page(sh->frags[i].bv_page);
	ukk_free(sh->uk_snapshot);
	ukk_free(sh);
	free_head(skb->head, skb->end);
}

/* The destructor runs first, while the socket and the data are still in place; the data goes last.
   The struct itself stays allocated, for the quarantine. */
static void release_all(struct sk_buff *skb)
{
	if (skb->destructor) {
		WARN_ON(in_hardirq());
		skb->destructor(skb);
		skb->destructor = NULL;
	}
	skb->sk = NULL;
	skb_dst_drop(skb);
	nf_reset_ct(skb);
	release_data(skb);
	skb->head = NULL;
	skb->data = NULL;
}

static void free_skb(struct sk_buff *skb, const void *caller)
{
	char who[64];

	if (!skb)
		return;
	if (skb->uk_magic == UK_SKB_DEAD) {
		uk_report("sk_buff: double free (by %s)", owner_name(caller, who, sizeof(who)));
		return;
	}
	if (!ukk_skb_ok(skb, "kfree_skb"))
		return;
	/* Other references remain, so only the count drops and the buffer stays registered. */
	if (refcount_read(&skb->users) > 1) {
		refcount_dec(&skb->users);
		return;
	}
	release_all(skb);
	registry_del(skb);
	quarantine_put(skb);
}

/* The three free functions differ only in name. UK_CALLER is taken here, at the entry point, so a
   double free is attributed to the module that called and not to this file. */
void kfree_skb(struct sk_buff *skb) { free_skb(skb, UK_CALLER); }
void consume_skb(struct sk_buff *skb) { free_skb(skb, UK_CALLER); }
void dev_kfree_skb_any(struct sk_buff *skb) { free_skb(skb, UK_CALLER); }

struct sk_buff *skb_get(struct sk_buff *skb)
{
	if (ukk_skb_ok(skb, "skb_get"))
		refcount_inc(&skb->users);
	return skb;
}

/* ---- copies and clones ---- */
static void copy_header(struct sk_buff *n, const struct sk_buff *old)
{
	/* Lengths, data pointers, socket and destructor are left out. Header positions are offsets
	   from head: right as they stand for a clone, but in need of headers_offset_update when the
	   headroom differs. */
	n->dev = old->dev;
	n->protocol = old->protocol;
	n->pkt_type = old->pkt_type;
	n->ip_summed = old->ip_summed;
	n->ignore_df = old->ignore_df;
	n->csum = old->csum;
	n->priority = old->priority;
	n->mark = old->mark;
	n->skb_iif = old->skb_iif;
	n->tstamp = old->tstamp;
	n->queue_mapping = old->queue_mapping;
	n->transport_header = old->transport_header;
	n->network_header = old->network_header;
	n->mac_header = old->mac_header;
	n->mac_len = old->mac_len;
	n->hdr_len = old->hdr_len;
	memcpy(n->cb, old->cb, sizeof(old->cb));
	n->_skb_refdst = old->_skb_refdst;
	if (skb_dst(old))
		dst_hold(skb_dst(old));
	n->_nfct = old->_nfct;
}

static void headers_offset_update(struct sk_buff *skb, int off)
{
	skb->transport_header += off;
	skb->network_header += off;
	/* A position that was never set must keep its all-ones mark, which adding an offset would
	   destroy. */
	if (skb_mac_header_was_set(skb))
		skb->mac_header += off;
}

struct sk_buff *skb_clone(struct sk_buff *skb, gfp_t gfp_mask)
{
	struct sk_buff *n;

	if (!ukk_skb_ok(skb, "skb_clone"))
		return NULL;
	n = uk_alloc(sizeof(*n), alloc_flags(gfp_mask), UK_CALLER);
	if (!n)
		return NULL;
	memset(n, 0, sizeof(*n));
	copy_header(n, skb);
	n->len = skb->len;
	n->data_len = skb->data_len;
	n->head = skb->head;
	n->data = skb->data;
	n->tail = skb->tail;
	n->end = skb->end;
	n->truesize = skb->truesize;
	n->uk_shinfo = skb->uk_shinfo;
	n->cloned = 1;
	/* Both buffers are marked, because either one must now make its own copy before writing. */
	skb->cloned = 1;
	refcount_set(&n->users, 1);
	n->uk_magic = UK_SKB_LIVE;
	n->uk_owner = UK_CALLER;
	atomic_inc(&skb_shinfo(skb)->dataref);
	/* Later clones of the same data reuse the first snapshot, so a write made between two clonings
	   is still found. */
	if (!skb_shinfo(skb)->uk_snapshot)
		take_snapshot(skb);
	registry_add(n);
	return n;
}

int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len)
{
	struct skb_shared_info *sh = skb_shinfo(skb);
	int start = skb_headlen(skb);
	int i, copy;

	if (!ukk_skb_ok(skb, "skb_copy_bits"))
		return -EFAULT;
	/* A negative offset reaches back into the headroom, which copy_expand uses. Comparing against
	   len minus the requested length avoids a sum that could overflow. */
	if (len < 0 || offset < -(int)skb_headroom(skb) || offset > (int)skb->len - len)
		return -EFAULT;
	/* With 100 linear bytes and a 200-byte fragment, offset 80 and length 50 take 20 bytes here;
	   the loop then takes the other 30 from the fragment's start. */
	copy = start - offset;
	if (copy > 0) {
		if (copy > len)
			copy = len;
		memcpy(to, skb->data + offset, copy);
		len -= copy;
		offset += copy;
		to = (char *)to + copy;
	}
	for (i = 0; i < sh->nr_frags && len > 0; i++) {
		int end = start + (int)skb_frag_size(&sh->frags[i]);

		copy = end - offset;
		/* Zero or less means the fragment ends before the wanted range, so it is passed over and
		   only start advances. */
		if (copy > 0) {
			if (copy > len)
				copy = len;
			memcpy(to, (char *)skb_frag_address(&sh->frags[i]) + (offset - start), copy);
			len -= copy;
			offset += copy;
			to = (char *)to + copy;
		}
		start = end;
	}
	return len ? -EFAULT : 0;
}

static struct sk_buff *copy_expand(const struct sk_buff *skb, int newheadroom, int newtailroom,
				   gfp_t gfp, const void *caller)
{
	int oldheadroom, head_copy_len, head_copy_off;
	struct sk_buff *n;

	if (!ukk_skb_ok(skb, "skb_copy_expand"))
		return NULL;
	if (newheadroom < 0 || newtailroom < 0)
		return NULL;
	/* Room for the whole length is made in the head, so paged data ends up linear in the copy. */
	n = new_skb(newheadroom + skb->len + newtailroom, gfp, caller);
	if (!n)
		return NULL;
	oldheadroom = skb_headroom(skb);
	head_copy_len = oldheadroom;
	head_copy_off = 0;
	n->data += newheadroom;
	n->tail = newheadroom + skb->len;
	n->len = skb->len;
	/* new_skb left the buffer poisoned from its first byte, so it has to be opened up to the new
	   tail before the copy below. */
	shadow_sync(n);
	/* The headroom bytes nearest to data are kept. Going from 32 to 64 copies all 32 to offset 32;
	   going from 32 to 16 copies the last 16 to offset 0. */
	if (newheadroom <= head_copy_len)
		head_copy_len = newheadroom;
	else
		head_copy_off = newheadroom - head_copy_len;
	/* One call copies headroom and data together, starting at a negative offset. Both lengths come
	   from the buffer itself, so a failure means its bookkeeping is broken. */
	if (skb_copy_bits(skb, -head_copy_len, n->head + head_copy_off, skb->len + head_copy_len))
		BUG();
	copy_header(n, skb);
	headers_offset_update(n, newheadroom - oldheadroom);
	return n;
}

struct sk_buff *skb_copy_expand(const struct sk_buff *skb, int newheadroom, int newtailroom,
				gfp_t priority)
{
	return copy_expand(skb, newheadroom, newtailroom, priority, UK_CALLER);
}

struct sk_buff *skb_copy(const struct sk_buff *skb, gfp_t gfp_mask)
{
	/* A paged buffer's copy is sized to the data alone, while a linear one keeps its old tailroom. */
	int tailroom = skb_is_nonlinear(skb) ? 0 : skb->end - skb->tail;

	return copy_expand(skb, skb_headroom(skb), tailroom, gfp_mask, UK_CALLER);
}

/* Gives the buffer a head of its own with more room on either side. On success, pointers into the
   old head are stale and must be fetched again; on -ENOMEM the buffer is unchanged. */
int pskb_expand_head(struct sk_buff *skb, int nhead, int ntail, gfp_t gfp_mask)
{
	struct skb_shared_info *sh, *old_sh;
	unsigned int size, data_off;
	unsigned char *data;
	int i;

	if (!ukk_skb_ok(skb, "pskb_expand_head"))
		return -EINVAL;
	BUG_ON(nhead < 0 || ntail < 0);
	/* Another holder of the same struct would see head and data change under it. */
	BUG_ON(skb_shared(skb));
	size = nhead + skb->end + ntail;
	data = uk_alloc((size_t)size + UK_SKB_REDZONE, alloc_flags(gfp_mask), UK_CALLER);
	if (!data)
		return -ENOMEM;
	/* Headroom and data are copied as far as tail; the old tailroom's contents are not carried
	   over. */
	memcpy(data + nhead, skb->head, skb->tail);
	old_sh = skb_shinfo(skb);
	sh = ukk_zalloc(sizeof(*sh));
	atomic_set(&sh->dataref, 1);
	sh->nr_frags = old_sh->nr_frags;
	for (i = 0; i < sh->nr_frags; i++) {
		sh->frags[i] = old_sh->frags[i];
		/* Must precede release_data, which drops the old references and would otherwise free the
		   pages if this was the last holder. */
		get_page(sh->frags[i].bv_page);
	}
	/* Computed while data and head still describe the old memory. With nhead 16 and an offset of
	   64, data ends up 80 bytes into the new head. */
	data_off = skb->data - skb->head;
	release_data(skb);
	skb->uk_shinfo = sh;
	skb->head = data;
	skb->data = data + nhead + data_off;
	skb->end = size;
	skb->tail += nhead;
	headers_offset_update(skb, nhead);
	skb->cloned = 0;
	skb->nohdr = 0;
	/* The redzone lies behind the new end, so it can only be filled once head and end are
	   replaced. */
	fill_redzone(skb);
	shadow_sync(skb);
	return 0;
}

/* ---- data pointers ---- */
unsigned char *skb_push(struct sk_buff *skb, unsigned int len)
{
	if (!ukk_skb_ok(skb, "skb_push"))
		return NULL;
	if (len > skb_headroom(skb))
		uk_skb_under_panic(skb, len, "skb_push");
	skb->data -= len;
	skb->len += len;
	return skb->data;
}

unsigned char *__skb_pull(struct sk_buff *skb, unsigned int len)
{
	/* Only data and len move; the bytes stay in what is now headroom, so a push can bring them
	   back. */
	skb->len -= len;
	if (skb->len < skb->data_len)
		uk_fatal("kernel BUG: __skb_pull of %u bytes reaches into the paged data", len);
	return skb->data += len;
}

unsigned char *skb_pull(struct sk_buff *skb, unsigned int len)
{
	if (!ukk_skb_ok(skb, "skb_pull"))
		return NULL;
	/* Asking for more than the packet holds gives NULL and leaves the buffer unchanged. */
	return len > skb->len ? NULL : __skb_pull(skb, len);
}

unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
	unsigned char *tmp;

	if (!ukk_skb_ok(skb, "skb_put"))
		return NULL;
	if (skb_is_nonlinear(skb))
		uk_fatal("kernel BUG: skb_put on a buffer with paged data");
	/* Added in 64 bits so that a huge len cannot wrap round and pass the test. */
	if ((u64)skb->tail + len > skb->end)
		uk_skb_over_panic(skb, len, "skb_put");
	tmp = skb_tail_pointer(skb);
	skb->tail += len;
	skb->len += len;
	shadow_sync(skb);
	return tmp;
}

void skb_trim(struct sk_buff *skb, unsigned int len)
{
	if (!ukk_skb_ok(skb, "skb_trim") || skb->len <= len)
		return;
	if (WARN_ON(skb->data_len))
		return;
	skb->len = len;
	skb_set_tail_pointer(skb, len);
}

int ___pskb_trim(struct sk_buff *skb, unsigned int len)
{
	struct skb_shared_info *sh;
	unsigned int offset;
	int i, keep;

	if (!ukk_skb_ok(skb, "pskb_trim"))
		return -EINVAL;
	/* A clone shares the fragment array and its count, so this buffer needs its own before either
	   is changed. */
	if (skb_cloned(skb) && pskb_expand_head(skb, 0, 0, GFP_ATOMIC))
		return -ENOMEM;
	/* Fetched only now, because pskb_expand_head replaces the shared info. */
	sh = skb_shinfo(skb);
	if (len <= skb_headlen(skb)) {
		for (i = 0; i < sh->nr_frags; i++)
			put_page(sh->frags[i].bv_page);
		sh->nr_frags = 0;
		skb->data_len = 0;
		skb->len = len;
		skb_set_tail_pointer(skb, len);
		return 0;
	}
	/* With 100 linear bytes, two fragments of 200 and len 250, the first fragment is cut to 150
	   and the second is released. data_len then goes from 400 to 150. */
	offset = skb_headlen(skb);
	keep = 0;
	for (i = 0; i < sh->nr_frags; i++) {
		if (offset >= len) {
			put_page(sh->frags[i].bv_page);
			continue;
		}
		if (offset + sh->frags[i].bv_len > len)
			sh->frags[i].bv_len = len - offset;
		offset += sh->frags[i].bv_len;
		keep = i + 1;
	}
	sh->nr_frags = keep;
	skb->data_len -= skb->len - len;
	skb->len = len;
	return 0;
}

void *__pskb_pull_tail(struct sk_buff *skb, int delta)
{
	struct skb_shared_info *sh;
	unsigned char *to;
	int eat, i, k;

	if (!ukk_skb_ok(skb, "__pskb_pull_tail"))
		return NULL;
	/* Positive when the tailroom is too short for delta. The extra 128 bytes requested below leave
	   room for further pulls. */
	eat = (int)(skb->tail + delta) - (int)skb->end;
	if (eat > 0 || skb_cloned(skb)) {
		if (pskb_expand_head(skb, 0, eat > 0 ? eat + 128 : 0, GFP_ATOMIC))
			return NULL;
	}
	to = skb_tail_pointer(skb);
	/* The target lies beyond tail, where the bytes may be poisoned until shadow_sync sees the new
	   tail. */
	uk_mem_unpoison(to, delta);
	/* Copies from the first paged byte on. delta must not exceed data_len, or the copy fails and
	   stops here. */
	if (skb_copy_bits(skb, skb_headlen(skb), to, delta))
		BUG();
	sh = skb_shinfo(skb);
	eat = delta;
	k = 0;
	for (i = 0; i < sh->nr_frags; i++) {
		unsigned int size = skb_frag_size(&sh->frags[i]);

		/* Pulling 150 bytes from fragments of 100 and 200 releases the first, then moves the
		   second's start by 50 and leaves it 150 long. Survivors are shifted down to index k. */
		if (size <= (unsigned int)eat) {
			put_page(sh->frags[i].bv_page);
			eat -= size;
			continue;
		}
		sh->frags[k] = sh->frags[i];
		if (eat) {
			sh->frags[k].bv_offset += eat;
			sh->frags[k].bv_len -= eat;
			eat = 0;
		}
		k++;
	}
	sh->nr_frags = k;
	skb->tail += delta;
	skb->data_len -= delta;
	shadow_sync(skb);
	return skb_tail_pointer(skb);
}

int skb_ensure_writable(struct sk_buff *skb, unsigned int write_len)
{
	if (write_len > skb->len)
		return -ENOMEM;
	/* This may replace the head, as may the expansion below, so callers must reload their header
	   pointers afterwards even on success. */
	if (!pskb_may_pull(skb, write_len))
		return -ENOMEM;
	if (!skb_cloned(skb))
		return 0;
	return pskb_expand_head(skb, 0, 0, GFP_ATOMIC);
}

unsigned char *skb_pull_rcsum(struct sk_buff *skb, unsigned int len)
{
	unsigned char *data;

	if (!ukk_skb_ok(skb, "skb_pull_rcsum"))
		return NULL;
	BUG_ON(len > skb->len);
	/* The pulled bytes are needed to take them out of the checksum; they remain readable in the
	   headroom after the pull. */
	data = skb->data;
	__skb_pull(skb, len);
	skb_postpull_rcsum(skb, data, len);
	return skb->data;
}

/* ---- attachments ---- */
void dst_release(struct dst_entry *dst)
{
	if (dst && atomic_dec_and_test(&dst->__refcnt))
		ukk_free(dst);
}

void skb_dst_set(struct sk_buff *skb, struct dst_entry *dst)
{
	/* Takes no reference: the caller's passes to the buffer. A route already attached is not
	   dropped here, so the caller has to do that first. */
	if (ukk_skb_ok(skb, "skb_dst_set"))
		skb->_skb_refdst = (unsigned long)dst;
}

void skb_dst_drop(struct sk_buff *skb)
{
	if (skb->_skb_refdst) {
		/* A route marked SKB_DST_NOREF is only borrowed, so it is detached without giving up a
		   reference. */
		if (!(skb->_skb_refdst & SKB_DST_NOREF))
			dst_release(skb_dst(skb));
		skb->_skb_refdst = 0;
	}
}

void nf_reset_ct(struct sk_buff *skb) { skb->_nfct = 0; }

void skb_orphan(struct sk_buff *skb)
{
	if (!ukk_skb_ok(skb, "skb_orphan"))
		return;
	if (skb->destructor) {
		skb->destructor(skb);
		skb->destructor = NULL;
		skb->sk = NULL;
	} else {
		/* A socket without a destructor would leave nothing to release it. */
		BUG_ON(skb->sk);
	}
}

void skb_scrub_packet(struct sk_buff *skb, bool xnet)
{
	if (!ukk_skb_ok(skb, "skb_scrub_packet"))
		return;
	skb->tstamp = 0;
	skb->pkt_type = PACKET_HOST;
	skb->skb_iif = 0;
	skb->ignore_df = 0;
	skb_dst_drop(skb);
	nf_reset_ct(skb);
	/* The mark survives inside one namespace and is cleared only when the packet crosses into
	   another. */
	if (!xnet)
		return;
	skb->mark = 0;
}

/* ---- the stack's side ---- */
static unsigned long owner_releases;
static int fake_sock;

static void owner_destructor(struct sk_buff *skb)
{
	(void)skb;
	__atomic_add_fetch(&owner_releases, 1, __ATOMIC_SEQ_CST);
}

unsigned long uk_net_owner_releases(void) { return __atomic_load_n(&owner_releases, __ATOMIC_SEQ_CST); }

size_t uk_skb_live(void)
{
	size_t n;

	ukk_raw_lock(&registry_lock);
	n = live_skbs;
	ukk_raw_unlock(&registry_lock);
	return n;
}

struct sk_buff *ukk_skb_build(const void *bytes, size_t len, const struct uk_frame_opts *opts)
{
	size_t headroom = opts ? opts->headroom : 2, tailroom = opts ? opts->tailroom : 0;
	size_t paged = opts ? opts->paged : 0, linear, off;
	struct sk_buff *skb;
	int i;

	if (paged > len || paged > MAX_SKB_FRAGS * PAGE_SIZE || len > 65535 || headroom > 4096 ||
	    tailroom > 4096)
		return NULL;
	linear = len - paged;
	/* A null owner marks the buffer as the stack's, until ukk_skb_give names the module code that
	   receives it. */
	skb = new_skb(headroom + linear + tailroom, GFP_ATOMIC, NULL);
	if (!skb)
		return NULL;
	skb->data += headroom;
	skb->tail = headroom + linear;
	skb->len = linear;
	shadow_sync(skb);
	memcpy(skb->data, bytes, linear);
	for (i = 0, off = linear; off < len; i++) {
		/* Each fragment takes at most half a page: with 4096-byte pages, 5000 paged bytes become
		   2048, 2048 and 904. */
		size_t chunk = len - off < PAGE_SIZE / 2 ? len - off : PAGE_SIZE / 2;
		struct page *page = alloc_page(GFP_ATOMIC);

		if (!page) {
			/* Also releases the pages attached so far, since they already belong to the buffer. */
			kfree_skb(skb);
			return NULL;
		}
		/* Fragments start inside their page, as received data does. */
		memcpy((char *)page_address(page) + 64, (const char *)bytes + off, chunk);
		skb_fill_page_desc(skb, i, page, 64, chunk);
		skb->len += chunk;
		skb->data_len += chunk;
		off += chunk;
	}
	if (opts && opts->with_owner) {
		skb->sk = (struct sock *)&fake_sock;
		skb->destructor = owner_destructor;
	}
	return skb;
}

void ukk_skb_give(struct sk_buff *skb, const void *owner)
{
	if (skb && skb->uk_magic == UK_SKB_LIVE)
		skb->uk_owner = owner;
}

void ukk_skb_consume(struct sk_buff *skb)
{
	if (!ukk_skb_ok(skb, "the stack's receive"))
		return;
	/* Ownership returns to the stack first, so a buffer that survives through an extra reference
	   is not charged to the module. */
	skb->uk_owner = NULL;
	free_skb(skb, NULL);
}

static volatile int kept_lock;
static unsigned char *kept_bytes;
static size_t kept_len;

void ukk_skb_keep_original(struct sk_buff *orig, size_t data_offset)
{
	unsigned char *copy = NULL;
	size_t n = 0;

	/* For a clone still alive, this check also compares the shared bytes with the snapshot, so
	   writes made by the handler show up here. */
	if (ukk_skb_ok(orig, "the kept original")) {
		n = orig->len > data_offset ? orig->len - data_offset : 0;
		copy = ukk_zalloc(n ? n : 1);
		skb_copy_bits(orig, data_offset, copy, n);
	}
	ukk_raw_lock(&kept_lock);
	/* Only the most recent original is kept. The copy was made before taking the lock, so just the
	   swap happens under it. */
	ukk_free(kept_bytes);
	kept_bytes = copy;
	kept_len = n;
	ukk_raw_unlock(&kept_lock);
	free_skb(orig, NULL);
}

/* Returns the kept length even when buf is null or shorter, so a caller can ask for the size
   first. */
size_t uk_net_kept_original(void *buf, size_t size)
{
	size_t n;

	ukk_raw_lock(&kept_lock);
	n = kept_len;
	if (buf && kept_bytes)
		memcpy(buf, kept_bytes, n < size ? n : size);
	ukk_raw_unlock(&kept_lock);
	return n;
}

void ukk_skb_leftovers(struct ukk_scan *s)
{
	struct sk_buff *skb, *next, *leaked = NULL;

	/* Leaked buffers are moved to a private list first, because quarantine_put takes this same
	   lock and it cannot be taken twice. */
	ukk_raw_lock(&registry_lock);
	for (skb = all_skbs; skb; skb = next) {
		next = skb->uk_all_next;
		if (!ukk_owned(s, skb->uk_owner))
			continue;
		if (skb->uk_all_prev)
			skb->uk_all_prev->uk_all_next = next;
		else
			all_skbs = next;
		if (next)
			next->uk_all_prev = skb->uk_all_prev;
		live_skbs--;
		skb->uk_all_next = leaked;
		leaked = skb;
	}
	ukk_raw_unlock(&registry_lock);
	while (leaked) {
		skb = leaked;
		leaked = skb->uk_all_next;
		ukk_scan_emit(s, "sk_buff leak: a buffer of %u bytes (len %u) never freed",
			      skb->end, skb->len);
		/* The module is gone: nothing of its code may run any more. */
		skb->destructor = NULL;
		/* With further references outstanding the buffer is only reported and its memory left
		   alone. It is already off the registry, so registry_del must not run for it. */
		if (refcount_read(&skb->users) == 1) {
			release_all(skb);
			quarantine_put(skb);
		}
	}
}
