/*
 * Socket buffers (stand-in), laid out as the 64-bit kernel's: head, data,
 * and tail and end as offsets from head; the mac, network and transport
 * header offsets (the mac header ~0 while unset); linear data plus page
 * fragments; clones share the data and the shared info.
 *
 * Every call checks the buffer: a write into data shared with a clone, a
 * byte written past end, a use after free or a double free is reported;
 * a push past head or a put past end stops the process as the kernel's
 * BUG does.  Buffers a module still owns at unload are reported as leaks.
 * In the AddressSanitizer builds a read or write of the bytes past tail
 * stops at once, unless the module asked skb_tailroom for them.
 */
#ifndef _LINUX_SKBUFF_H
#define _LINUX_SKBUFF_H
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/gfp.h>
#include <linux/mm.h>
#include <linux/atomic.h>
#include <linux/refcount.h>
#include <linux/if_packet.h>
#include <linux/byteorder.h>

struct sock;
struct net_device;
struct dst_entry;

/* An offset from head rather than a pointer, so it stays valid when the buffer is moved to a new
   head. */
typedef unsigned int sk_buff_data_t;

/* How far the checksum has been dealt with; on receive, COMPLETE means csum holds a sum over the
   packet data, and on transmit, PARTIAL leaves the final sum to the device. */
#define CHECKSUM_NONE 0
#define CHECKSUM_UNNECESSARY 1
#define CHECKSUM_COMPLETE 2
#define CHECKSUM_PARTIAL 3

#define MAX_SKB_FRAGS 17
#define NET_SKB_PAD 64
#define NET_IP_ALIGN 0
#define SKB_DATAREF_SHIFT 16
/* With a shift of 16 this is 0xffff, the low half of dataref, which counts the users of the data. */
#define SKB_DATAREF_MASK ((1 << SKB_DATAREF_SHIFT) - 1)

/* A piece of payload inside a page: bv_len bytes starting bv_offset bytes in. */
typedef struct {
	struct page *bv_page;
	unsigned int bv_len;
	unsigned int bv_offset;
} skb_frag_t;

/* Clones point at the same instance, so a change to the fragments here is seen by all of them. */
struct skb_shared_info {
	/* The entries in use are frags[0] to frags[nr_frags - 1]. */
	__u8 nr_frags;
	atomic_t dataref;
	struct sk_buff *frag_list;
	skb_frag_t frags[MAX_SKB_FRAGS];
	void *uk_snapshot;          /* the data as it was when it became shared */
	unsigned int uk_snapshot_len;
};

struct sk_buff {
	struct sk_buff *next;
	struct sk_buff *prev;
	struct sock *sk;
	struct net_device *dev;
	/* Scratch space for the layer that holds the buffer at the moment; contents don't survive a
	   hand-over to another layer. The alignment of 8 lets a structure with pointers be laid over
	   it. */
	char cb[48] __aligned(8);
	/* A dst_entry pointer with SKB_DST_NOREF kept in bit 0; read it through skb_dst, which masks
	   the flag out. */
	unsigned long _skb_refdst;
	void (*destructor)(struct sk_buff *skb);
	unsigned long _nfct;
	/* All bytes of the packet, linear and paged together. */
	unsigned int len;
	/* The bytes held outside the linear area; nonzero is what makes the buffer nonlinear. */
	unsigned int data_len;
	__u16 mac_len;
	__u16 hdr_len;
	/* The two bits of ip_summed hold exactly the four CHECKSUM values, 0 to 3. */
	__u8 cloned:1, nohdr:1, pkt_type:3, ip_summed:2, ignore_df:1;
	__u16 queue_mapping;
	__be16 protocol;
	__u16 transport_header;
	__u16 network_header;
	__u16 mac_header;
	__u32 priority;
	__u32 mark;
	__wsum csum;
	int skb_iif;
	u64 tstamp;
	sk_buff_data_t tail;
	sk_buff_data_t end;
	unsigned char *head;
	unsigned char *data;
	unsigned int truesize;
	/* References to this sk_buff itself; users of the data are counted apart, in dataref. */
	refcount_t users;
	/* The stand-in's bookkeeping. */
	struct skb_shared_info *uk_shinfo;
	unsigned int uk_magic;
	const void *uk_owner;       /* code of the module that holds it */
	struct sk_buff *uk_all_next, *uk_all_prev;
};

#define skb_shinfo(skb) ((skb)->uk_shinfo)

struct sk_buff *alloc_skb(unsigned int size, gfp_t priority);
struct sk_buff *skb_clone(struct sk_buff *skb, gfp_t gfp_mask);
struct sk_buff *skb_copy(const struct sk_buff *skb, gfp_t gfp_mask);
struct sk_buff *skb_copy_expand(const struct sk_buff *skb, int newheadroom, int newtailroom,
				gfp_t priority);
void kfree_skb(struct sk_buff *skb);
/* Drops a reference like kfree_skb, but stands for a packet that was used normally rather than
   dropped. */
void consume_skb(struct sk_buff *skb);
void dev_kfree_skb_any(struct sk_buff *skb);
#define dev_kfree_skb(skb) consume_skb(skb)
#define dev_consume_skb_any(skb) consume_skb(skb)
#define dev_kfree_skb_irq(skb) consume_skb(skb)
struct sk_buff *skb_get(struct sk_buff *skb);

/* Checks of the stand-in's buffer tracker, called by the inline helpers:
 * the buffer itself, tail moved, the tailroom asked for. */
void uk_skb_check(const struct sk_buff *skb, const char *what);
void uk_skb_tail_set(const struct sk_buff *skb);
void uk_skb_tailroom_asked(const struct sk_buff *skb);
void uk_skb_under_panic(struct sk_buff *skb, unsigned int len, const char *what) __noreturn;
void uk_skb_over_panic(struct sk_buff *skb, unsigned int len, const char *what) __noreturn;

/* True when someone else also uses the data. The cloned bit alone can't tell, as it may still be
   set after the other user has gone, so the low half of dataref decides: 0x10001 masks to 1,
   meaning a sole user, while 0x10002 masks to 2 and means shared. */
static inline bool skb_cloned(const struct sk_buff *skb)
{
	return skb->cloned &&
	       (atomic_read(&skb_shinfo(skb)->dataref) & SKB_DATAREF_MASK) != 1;
}
/* Makes no distinction between header and payload: if the data is shared, so is the header. */
static inline int skb_header_cloned(const struct sk_buff *skb) { return skb_cloned(skb); }
/* Looks at references to the sk_buff, not at its data, so a buffer can be unshared here and still
   be cloned. */
static inline int skb_shared(const struct sk_buff *skb) { return refcount_read(&skb->users) != 1; }
static inline bool skb_is_nonlinear(const struct sk_buff *skb) { return skb->data_len; }
/* With len 1500 and data_len 1000, the 500 bytes from data onward can be read directly. */
static inline unsigned int skb_headlen(const struct sk_buff *skb) { return skb->len - skb->data_len; }
static inline unsigned int skb_headroom(const struct sk_buff *skb) { return skb->data - skb->head; }
static inline unsigned char *skb_tail_pointer(const struct sk_buff *skb) { return skb->head + skb->tail; }
static inline unsigned char *skb_end_pointer(const struct sk_buff *skb) { return skb->head + skb->end; }
static inline unsigned int skb_end_offset(const struct sk_buff *skb) { return skb->end; }
/* A nonlinear buffer reports no room, because bytes added after the linear part would land in the
   middle of the packet, before the fragments. */
static inline int skb_tailroom(const struct sk_buff *skb)
{
	if (skb_is_nonlinear(skb))
		return 0;
	/* Tells the tracker that the caller knows how much room there is and may touch the bytes past
	   tail. */
	uk_skb_tailroom_asked(skb);
	return skb->end - skb->tail;
}
static inline void skb_reset_tail_pointer(struct sk_buff *skb)
{
	/* Moves tail back to data but leaves len alone; the caller keeps the two in step. */
	skb->tail = skb->data - skb->head;
	uk_skb_tail_set(skb);
}
static inline void skb_set_tail_pointer(struct sk_buff *skb, const int offset)
{
	/* The offset counts from data, not head: with data at 64, an offset of 20 puts tail at 84. len
	   is not updated. */
	skb->tail = skb->data - skb->head + offset;
	uk_skb_tail_set(skb);
}
/* Makes headroom by moving data and tail together, so len is unchanged. Use it only while the
   buffer is empty, as existing bytes would not move along. With data and tail at 0 and end at 128,
   reserving 32 leaves 32 bytes in front and 96 behind. */
static inline void skb_reserve(struct sk_buff *skb, int len)
{
	uk_skb_check(skb, "skb_reserve");
	skb->data += len;
	skb->tail += len;
	/* The test follows the move, which is fine because the panic call does not return. */
	if (skb->tail > skb->end)
		uk_skb_over_panic(skb, len, "skb_reserve");
	uk_skb_tail_set(skb);
}

/* Prepends len bytes by moving data back toward head, and returns the new data pointer. The room
   must have been reserved beforehand. */
unsigned char *skb_push(struct sk_buff *skb, unsigned int len);
/* Strips len bytes from the front by moving data forward; the bytes stay in memory as headroom, so
   header offsets into them remain usable. */
unsigned char *skb_pull(struct sk_buff *skb, unsigned int len);
/* Extends the linear data by len and returns the old tail, where the new bytes start. They are not
   initialised, so the caller must fill them. */
unsigned char *skb_put(struct sk_buff *skb, unsigned int len);
/* This form and __skb_put forward to the plain calls, so they get the same bounds checks. */
static inline unsigned char *__skb_push(struct sk_buff *skb, unsigned int len) { return skb_push(skb, len); }
static inline unsigned char *__skb_put(struct sk_buff *skb, unsigned int len) { return skb_put(skb, len); }
unsigned char *__skb_pull(struct sk_buff *skb, unsigned int len);
/* The source must not overlap the new area, since the copy is a memcpy. */
static inline void *skb_put_data(struct sk_buff *skb, const void *data, unsigned int len)
{
	void *tmp = skb_put(skb, len);

	memcpy(tmp, data, len);
	return tmp;
}
static inline void *skb_put_zero(struct sk_buff *skb, unsigned int len)
{
	void *tmp = skb_put(skb, len);

	memset(tmp, 0, len);
	return tmp;
}
void skb_trim(struct sk_buff *skb, unsigned int len);
int ___pskb_trim(struct sk_buff *skb, unsigned int len);
/* Only ever shortens: a len at or above skb->len returns 0 with nothing changed. A real trim can
   fail, so the result needs checking. */
static inline int pskb_trim(struct sk_buff *skb, unsigned int len)
{
	return len < skb->len ? ___pskb_trim(skb, len) : 0;
}
void *__pskb_pull_tail(struct sk_buff *skb, int delta);
/* Makes sure the first len bytes can be read straight from data. With len 100 and 20 bytes linear,
   a request for 40 pulls 20 more out of the fragments, while a request for 101 fails. A pull may
   reallocate the head, so header pointers taken earlier must be fetched again. */
static inline bool pskb_may_pull(struct sk_buff *skb, unsigned int len)
{
	uk_skb_check(skb, "pskb_may_pull");
	if (likely(len <= skb_headlen(skb)))
		return true;
	/* A packet that is too short is turned away here, before any bytes are moved. */
	if (unlikely(len > skb->len))
		return false;
	return __pskb_pull_tail(skb, len - skb_headlen(skb)) != NULL;
}
/* Pulls every paged byte into the linear area; a NULL result from the pull is reported as -ENOMEM. */
static inline int __skb_linearize(struct sk_buff *skb)
{
	return __pskb_pull_tail(skb, skb->data_len) ? 0 : -ENOMEM;
}
static inline int skb_linearize(struct sk_buff *skb)
{
	return skb_is_nonlinear(skb) ? __skb_linearize(skb) : 0;
}
/* Meant for callers that will write: a linear buffer with shared data is handled too, and there
   data_len is 0, so the call serves to get a private copy rather than to move bytes. */
static inline int skb_linearize_cow(struct sk_buff *skb)
{
	return skb_is_nonlinear(skb) || skb_cloned(skb) ? __skb_linearize(skb) : 0;
}
int pskb_expand_head(struct sk_buff *skb, int nhead, int ntail, gfp_t gfp_mask);
/* Gives the caller at least headroom bytes in front of data and a head that is its own to write.
   Asking for 100 with 70 present gives a delta of 30, rounded up to 64. If the room suffices but
   the data is shared, delta stays 0 and the expansion only makes a private copy. Header pointers
   must be reloaded afterwards. */
static inline int skb_cow_head(struct sk_buff *skb, unsigned int headroom)
{
	int delta = 0;

	uk_skb_check(skb, "skb_cow_head");
	if (headroom > skb_headroom(skb))
		delta = headroom - skb_headroom(skb);
	if (delta || skb_header_cloned(skb))
		return pskb_expand_head(skb, ALIGN(delta, NET_SKB_PAD), 0, GFP_ATOMIC);
	return 0;
}
int skb_ensure_writable(struct sk_buff *skb, unsigned int write_len);
unsigned char *skb_pull_rcsum(struct sk_buff *skb, unsigned int len);
int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len);
/* Returns len bytes at offset, directly from the packet if they are all linear, otherwise copied
   into buffer, which must hold len bytes. With 40 linear bytes, offset 20 and len 20 gives a
   direct pointer, and len 21 a copy. Treat the result as read-only, as a write to the copy never
   reaches the packet. */
static inline void *skb_header_pointer(const struct sk_buff *skb, int offset, int len, void *buffer)
{
	/* The sign tests are needed because a sum can look harmless: offset -14 with len 14 adds up to
	   0, which would pass the length test. */
	if (offset >= 0 && len >= 0 && (unsigned int)(offset + len) <= skb_headlen(skb))
		return skb->data + offset;
	if (skb_copy_bits(skb, offset, buffer, len) < 0)
		return NULL;
	return buffer;
}

/* Header positions. */
static inline bool skb_mac_header_was_set(const struct sk_buff *skb)
{
	/* The cast narrows ~0U to the field's 16 bits, 0xffff. Without it the comparison would be with
	   0xffffffff, which a 16-bit field can't equal. */
	return skb->mac_header != (typeof(skb->mac_header))~0U;
}
static inline void skb_unset_mac_header(struct sk_buff *skb)
{
	skb->mac_header = (typeof(skb->mac_header))~0U;
}
static inline unsigned char *skb_mac_header(const struct sk_buff *skb) { return skb->head + skb->mac_header; }
/* Records where data points now, so call it before a pull moves data past the header. */
static inline void skb_reset_mac_header(struct sk_buff *skb) { skb->mac_header = skb->data - skb->head; }
static inline void skb_set_mac_header(struct sk_buff *skb, const int offset)
{
	skb_reset_mac_header(skb);
	/* The offset is relative to data and may be negative: with data at 64, -14 stores 50. */
	skb->mac_header += offset;
}
/* Negative once data has been pulled past the MAC header. */
static inline int skb_mac_offset(const struct sk_buff *skb) { return skb_mac_header(skb) - skb->data; }
static inline unsigned char *skb_network_header(const struct sk_buff *skb) { return skb->head + skb->network_header; }
static inline void skb_reset_network_header(struct sk_buff *skb) { skb->network_header = skb->data - skb->head; }
/* As with the MAC header, the position is given relative to data and stored relative to head. */
static inline void skb_set_network_header(struct sk_buff *skb, const int offset)
{
	skb_reset_network_header(skb);
	skb->network_header += offset;
}
/* Zero while data sits at the network header, and negative after it has been pulled. */
static inline int skb_network_offset(const struct sk_buff *skb) { return skb_network_header(skb) - skb->data; }
static inline bool skb_transport_header_was_set(const struct sk_buff *skb)
{
	return skb->transport_header != (typeof(skb->transport_header))~0U;
}
static inline unsigned char *skb_transport_header(const struct sk_buff *skb) { return skb->head + skb->transport_header; }
static inline void skb_reset_transport_header(struct sk_buff *skb) { skb->transport_header = skb->data - skb->head; }
static inline void skb_set_transport_header(struct sk_buff *skb, const int offset)
{
	skb_reset_transport_header(skb);
	skb->transport_header += offset;
}
static inline int skb_transport_offset(const struct sk_buff *skb) { return skb_transport_header(skb) - skb->data; }
/* The distance between two stored offsets, so both must be set first: 34 and 54 give 20. */
static inline u32 skb_network_header_len(const struct sk_buff *skb)
{
	return skb->transport_header - skb->network_header;
}
static inline void skb_reset_mac_len(struct sk_buff *skb)
{
	/* An unset MAC header holds 0xffff, and subtracting that would give a meaningless length,
	   hence the 0. The network header must already be set. */
	skb->mac_len = skb_mac_header_was_set(skb) ? skb->network_header - skb->mac_header : 0;
}

/* Attachments: route, conntrack, socket owner. */
#define SKB_DST_NOREF 1UL
#define SKB_DST_PTRMASK ~(SKB_DST_NOREF)
static inline struct dst_entry *skb_dst(const struct sk_buff *skb)
{
	/* The result is NULL when no route is attached; the mask clears bit 0 so the pointer is usable
	   whether or not it was stored without a reference. */
	return (struct dst_entry *)(skb->_skb_refdst & SKB_DST_PTRMASK);
}
void skb_dst_set(struct sk_buff *skb, struct dst_entry *dst);
void skb_dst_drop(struct sk_buff *skb);
void nf_reset_ct(struct sk_buff *skb);
void skb_orphan(struct sk_buff *skb);
void skb_scrub_packet(struct sk_buff *skb, bool xnet);

/* Page fragments. */
static inline unsigned int skb_frag_size(const skb_frag_t *frag) { return frag->bv_len; }
static inline struct page *skb_frag_page(const skb_frag_t *frag) { return frag->bv_page; }
static inline unsigned int skb_frag_off(const skb_frag_t *frag) { return frag->bv_offset; }
static inline void *skb_frag_address(const skb_frag_t *frag)
{
	return (char *)page_address(frag->bv_page) + frag->bv_offset;
}
/* Fill slots in rising order: nr_frags becomes i + 1, so writing slot 0 after slot 2 would hide
   slots 1 and 2. len, data_len and truesize are not touched and must be updated by the caller. */
static inline void skb_fill_page_desc(struct sk_buff *skb, int i, struct page *page, int off, int size)
{
	skb_frag_t *frag = &skb_shinfo(skb)->frags[i];

	frag->bv_page = page;
	frag->bv_offset = off;
	frag->bv_len = size;
	skb_shinfo(skb)->nr_frags = i + 1;
}
/* Unlike skb_fill_page_desc, this also adds size to len and data_len, and truesize to the buffer's
   own. */
void skb_add_rx_frag(struct sk_buff *skb, int i, struct page *page, int off, int size,
		     unsigned int truesize);

/* Checksum state. */
__wsum csum_partial(const void *buff, int len, __wsum sum);
/* Takes the len bytes at start, already pulled off the front, out of the stored sum; they must
   still be readable. Only CHECKSUM_COMPLETE has a sum over the packet to correct. */
static inline void skb_postpull_rcsum(struct sk_buff *skb, const void *start, unsigned int len)
{
	/* Subtracts by adding to the complement: a csum of 0x50 and bytes that sum to 0x20 leave 0x30. */
	if (skb->ip_summed == CHECKSUM_COMPLETE)
		skb->csum = ~csum_partial(start, len, ~skb->csum);
}
#endif
