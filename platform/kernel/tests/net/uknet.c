// SPDX-License-Identifier: GPL-2.0
/*
 * uknet: scenarios for the kernel stand-in's networking and crypto rules.
 * Each exported function runs one kind of step and reports what it saw;
 * the stand-in's tests call them (see uknet.h).
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/etherdevice.h>
#include <linux/ip.h>
#include <linux/preempt.h>
#include <linux/rtnetlink.h>
#include <linux/scatterlist.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <crypto/hash.h>
#include <crypto/skcipher.h>
#include <net/checksum.h>
#include <net/ip.h>
#include <net/protocol.h>
#include <net/route.h>

#include "uknet.h"

/* ---- buffer steps ---- */
static void info_of(struct sk_buff *skb, struct uknet_skb_info *out)
{
	u8 b;

	out->len = skb->len;
	out->data_len = skb->data_len;
	out->headlen = skb_headlen(skb);
	out->headroom = skb_headroom(skb);
	out->tailroom = skb_tailroom(skb);
	out->cloned = skb_cloned(skb);
	out->nr_frags = skb_shinfo(skb)->nr_frags;
	// skb_copy_bits also reaches bytes held in page fragments, which skb->data does not. An empty
	// buffer gives -1, and the length test comes first so that len - 1 below cannot wrap.
	out->first = skb->len && !skb_copy_bits(skb, 0, &b, 1) ? b : -1;
	out->last = skb->len && !skb_copy_bits(skb, skb->len - 1, &b, 1) ? b : -1;
}

static int add_frag(struct sk_buff *skb, unsigned int n, u8 *counter)
{
	// The data starts at offset 100 of a single page, so n may be at most PAGE_SIZE - 100.
	struct page *page = alloc_page(GFP_KERNEL);
	u8 *p;
	unsigned int i;

	if (!page)
		return -ENOMEM;
	p = page_address(page);
	for (i = 0; i < n; i++)
		p[100 + i] = (*counter)++;
	// The page now belongs to the skb and goes with it. It is appended after the existing
	// fragments, adds n to len and data_len, and is charged as a whole page.
	skb_add_rx_frag(skb, skb_shinfo(skb)->nr_frags, page, 100, n, PAGE_SIZE);
	return 0;
}

// Runs one operation with the arguments a and b. It may replace *pskb, so the caller must go on
// with the new pointer. The filling steps share counter: "put 4" then "frag 3" stores 0 to 3 and
// then 4 to 6.
static int step(struct sk_buff **pskb, struct sk_buff **other, const char *op, int a, int b,
		u8 *counter)
{
	struct sk_buff *skb = *pskb, *n;
	unsigned char *p;
	int i;

	if (!strcmp(op, "alloc")) {
		*pskb = alloc_skb(a, GFP_KERNEL);
		return *pskb ? 0 : -ENOMEM;
	}
	// Every operation but alloc needs a buffer, so a script has to start with alloc.
	if (!skb)
		return -EINVAL;
	if (!strcmp(op, "reserve")) {
		skb_reserve(skb, a);
	} else if (!strcmp(op, "put")) {
		p = skb_put(skb, a);
		for (i = 0; i < a; i++)
			p[i] = (*counter)++;
	} else if (!strcmp(op, "push")) {
		// The bytes gained in front are not filled; they keep what the headroom held.
		skb_push(skb, a);
	} else if (!strcmp(op, "pull")) {
		return skb_pull(skb, a) ? 0 : -1;
	} else if (!strcmp(op, "pull_rcsum")) {
		skb_pull_rcsum(skb, a);
	} else if (!strcmp(op, "trim")) {
		skb_trim(skb, a);
	} else if (!strcmp(op, "pskb_trim")) {
		return pskb_trim(skb, a);
	} else if (!strcmp(op, "frag")) {
		return add_frag(skb, a, counter);
	} else if (!strcmp(op, "may_pull")) {
		// Here nonzero means success: the first a bytes are in the linear part. 0 means they could
		// not be brought there.
		return pskb_may_pull(skb, a);
	} else if (!strcmp(op, "linearize")) {
		return skb_linearize(skb);
	} else if (!strcmp(op, "linearize_cow")) {
		return skb_linearize_cow(skb);
	} else if (!strcmp(op, "cow_head")) {
		return skb_cow_head(skb, a);
	} else if (!strcmp(op, "ensure_writable")) {
		return skb_ensure_writable(skb, a);
	} else if (!strcmp(op, "copy_expand")) {
		// a is the new headroom and b the new tailroom. The old buffer is freed only once the copy
		// exists, so a failure leaves *pskb usable.
		n = skb_copy_expand(skb, a, b, GFP_ATOMIC);
		if (!n)
			return -ENOMEM;
		kfree_skb(skb);
		*pskb = n;
	} else if (!strcmp(op, "clone")) {
		/* Go on with the clone; the original is kept to the end. */
		n = skb_clone(skb, GFP_ATOMIC);
		if (!n)
			return -ENOMEM;
		*other = skb;
		*pskb = n;
	} else if (!strcmp(op, "write")) {
		// Stores straight into the data without unsharing it; after a clone, a script that wants
		// its own bytes runs a step such as ensure_writable first.
		skb->data[a] = b;
	} else if (!strcmp(op, "read")) {
		/* Any byte from data on or in front of it; the step's result. */
		return ((volatile unsigned char *)skb->data)[a];
	} else if (!strcmp(op, "seal")) {
		/* As a sealing step does: a trailer written into the tailroom
		 * the buffer has, then put. */
		if (skb_tailroom(skb) < a)
			return -ENOSPC;
		// The trailer is written before skb_put moves the tail, so the tailroom test above is what
		// bounds it. A buffer with page fragments counts as having no tailroom and gets -ENOSPC.
		p = skb_tail_pointer(skb);
		for (i = 0; i < a; i++)
			p[i] = (*counter)++;
		skb_put(skb, a);
	} else {
		return -EINVAL;
	}
	return 0;
}

int uknet_skb_run(const char *script, struct uknet_skb_info *out);
// Runs the steps of script, separated by ';', and reports the buffer they leave. A failing step
// does not stop the script; ret is the result of the last step run. "alloc 128;reserve 32;put 10"
// ends with len 10, headroom 32, first 0 and last 9.
int uknet_skb_run(const char *script, struct uknet_skb_info *out)
{
	struct sk_buff *skb = NULL, *other = NULL;
	const char *p = script;
	u8 counter = 0;
	int ret = 0;

	memset(out, 0, sizeof(*out));
	while (*p) {
		const char *end = strchr(p, ';');
		size_t n = end ? (size_t)(end - p) : strlen(p);
		char tok[48], op[24] = "";
		int a = 0, b = 0;

		// A step may have 47 characters, which leaves room for the terminator. A longer one ends
		// the script, but the buffer built so far is still reported and freed.
		if (n >= sizeof(tok)) {
			ret = -EINVAL;
			break;
		}
		memcpy(tok, p, n);
		tok[n] = '\0';
		// Arguments left out stay 0, and an empty step, as in "a;;b", is skipped and keeps the
		// previous result. The width 23 matches the size of op.
		if (sscanf(tok, "%23s %d %d", op, &a, &b) >= 1)
			ret = step(&skb, &other, op, a, b, &counter);
		p += n;
		if (*p == ';')
			p++;
	}
	out->ret = ret;
	// Without a buffer the report stays all zero apart from ret, so first and last are then 0 and
	// not -1.
	if (skb) {
		info_of(skb, out);
		kfree_skb(skb);
	}
	kfree_skb(other);
	return ret;
}
EXPORT_SYMBOL(uknet_skb_run);

/* ---- an IPv4 protocol handler ---- */
static struct uknet_rx_record rx;
// What uknet_rcv does after recording: 0 frees the packet, 1 passes it on unchanged, 2 scrubs it
// and drops its checksum state, 3 strips 4 bytes and scrubs it, 4 does as 3 but also flips a bit.
static int rx_mode;

static int uknet_rcv(struct sk_buff *skb)
{
	rx.calls++;
	rx.in_softirq = in_serving_softirq() != 0;
	// IP has already pulled its header when the handler runs, so a header without options gives
	// 20.
	rx.pulled = skb->data - skb_network_header(skb);
	rx.ip_proto = ip_hdr(skb)->protocol;
	rx.has_dst = skb_dst(skb) != NULL;
	rx.has_ct = skb->_nfct != 0;
	rx.len = skb->len;
	// -1 without a device, 0 for a device in init_net, 1 for one in another namespace.
	rx.ns = skb->dev ? !net_eq(dev_net(skb->dev), &init_net) : -1;
	if (rx_mode == 0) {
		kfree_skb(skb);
		return 0;
	}
	if (rx_mode == 3 || rx_mode == 4) {
		// Takes the 4 bytes out of a CHECKSUM_COMPLETE sum as well, so the sum still fits what is
		// left. Mode 4 changes a byte after that, so the sum no longer fits.
		skb_pull_rcsum(skb, 4);
		if (rx_mode == 4)
			skb->data[0] ^= 0x01;
	}
	if (rx_mode >= 2) {
		// Drops the route and conntrack entry of the outer packet, so that the inner one is
		// received afresh. The header resets must follow the pull, because they take skb->data as
		// the new start.
		skb_scrub_packet(skb, false);
		skb_reset_mac_header(skb);
		skb_reset_network_header(skb);
		if (rx_mode == 2)
			skb->ip_summed = CHECKSUM_NONE;
	}
	// The stack owns the skb from here on, whatever the result, so it must not be touched again.
	return netif_receive_skb(skb);
}

static int uknet_err(struct sk_buff *skb, u32 info)
{
	rx.errors++;
	rx.err_info = info;
	return 0;
}

static const struct net_protocol uknet_protocol = { .handler = uknet_rcv, .err_handler = uknet_err };
// Same handlers at another address: the protocol table tells registrations apart by pointer, so
// this one can be tried on a number the first already holds, which is refused.
static const struct net_protocol uknet_second = { .handler = uknet_rcv, .err_handler = uknet_err };

int uknet_proto_add(int proto, int second);
int uknet_proto_add(int proto, int second)
{
	return inet_add_protocol(second ? &uknet_second : &uknet_protocol, proto);
}
EXPORT_SYMBOL(uknet_proto_add);

int uknet_proto_del(int proto);
// Succeeds only while uknet_protocol itself is registered for proto. uknet_exit leaves protocols
// alone, so a handler has to be deleted before unload.
int uknet_proto_del(int proto) { return inet_del_protocol(&uknet_protocol, proto); }
EXPORT_SYMBOL(uknet_proto_del);

void uknet_set_mode(int mode);
void uknet_set_mode(int mode) { rx_mode = mode; }
EXPORT_SYMBOL(uknet_set_mode);

void uknet_last_rx(struct uknet_rx_record *out);
void uknet_last_rx(struct uknet_rx_record *out) { *out = rx; }
EXPORT_SYMBOL(uknet_last_rx);

/* ---- devices ---- */
#define UKNET_DEVS 4
// Devices this module registered and must unregister and free at unload.
static struct net_device *devs[UKNET_DEVS];
// References taken by name on devices from anywhere in init_net; these are only put, never freed
// here.
static struct net_device *held[UKNET_DEVS];

int uknet_netdev_add(const char *name_template, char *name_out);
int uknet_netdev_add(const char *name_template, char *name_out)
{
	struct net_device *dev;
	int i, err;

	// Slots are not emptied before unload, so at most UKNET_DEVS devices can be added per load.
	for (i = 0; i < UKNET_DEVS && devs[i]; i++)
		;
	if (i == UKNET_DEVS)
		return -ENOSPC;
	dev = alloc_netdev(0, name_template, NET_NAME_ENUM, ether_setup);
	if (!dev)
		return -ENOMEM;
	err = register_netdev(dev);
	if (err) {
		free_netdev(dev);
		return err;
	}
	devs[i] = dev;
	// A template such as "x%d" gets its number during registration, so the name is read only now.
	// name_out needs room for IFNAMSIZ bytes.
	strscpy(name_out, dev->name, IFNAMSIZ);
	return 0;
}
EXPORT_SYMBOL(uknet_netdev_add);

int uknet_dev_hold(const char *name);
int uknet_dev_hold(const char *name)
{
	int i;

	for (i = 0; i < UKNET_DEVS && held[i]; i++)
		;
	if (i == UKNET_DEVS)
		return -ENOSPC;
	// The reference lasts until uknet_dev_put_all. An unknown name stores NULL, which leaves the
	// slot free.
	held[i] = dev_get_by_name(&init_net, name);
	return held[i] ? 0 : -ENODEV;
}
EXPORT_SYMBOL(uknet_dev_hold);

void uknet_dev_put_all(void);
void uknet_dev_put_all(void)
{
	int i;

	for (i = 0; i < UKNET_DEVS; i++) {
		dev_put(held[i]);
		// Clearing the slot keeps a second call, such as the one at unload, from putting the same
		// reference twice.
		held[i] = NULL;
	}
}
EXPORT_SYMBOL(uknet_dev_put_all);

int uknet_set_mtu(const char *name, int mtu, int with_rtnl);
// with_rtnl chooses whether dev_set_mtu runs under the rtnl lock, which the kernel requires for
// it. The lookup takes no reference, so there is nothing to put.
int uknet_set_mtu(const char *name, int mtu, int with_rtnl)
{
	struct net_device *dev = __dev_get_by_name(&init_net, name);
	int err;

	if (!dev)
		return -ENODEV;
	if (with_rtnl)
		rtnl_lock();
	err = dev_set_mtu(dev, mtu);
	if (with_rtnl)
		rtnl_unlock();
	return err;
}
EXPORT_SYMBOL(uknet_set_mtu);

/* ---- IPv4 output ---- */
int uknet_send_ip(const unsigned char *pkt, unsigned int len, unsigned int headroom, int oif,
		  __be32 saddr, __be32 daddr);
int uknet_send_ip(const unsigned char *pkt, unsigned int len, unsigned int headroom, int oif,
		  __be32 saddr, __be32 daddr)
{
	struct flowi4 fl4 = { .flowi4_oif = oif, .saddr = saddr, .daddr = daddr };
	struct sk_buff *skb;
	struct rtable *rt;
	int ret;

	// The route follows from oif, saddr and daddr, not from the addresses inside pkt, which must
	// already start with an IPv4 header.
	rt = ip_route_output_flow(&init_net, &fl4, NULL);
	if (IS_ERR(rt))
		return PTR_ERR(rt);
	skb = alloc_skb(headroom + len, GFP_KERNEL);
	if (!skb) {
		// The route reference is still ours here; further down skb_dst_set hands it to the skb, so
		// the normal path does not put it.
		ip_rt_put(rt);
		return -ENOMEM;
	}
	skb_reserve(skb, headroom);
	skb_put_data(skb, pkt, len);
	skb_reset_network_header(skb);
	skb->protocol = htons(ETH_P_IP);
	skb_dst_drop(skb);
	skb_dst_set(skb, &rt->dst);
	local_bh_disable();
	// Consumes the skb on success and on failure alike, so there is no free afterwards.
	ret = ip_local_out(&init_net, NULL, skb);
	local_bh_enable();
	return ret;
}
EXPORT_SYMBOL(uknet_send_ip);

/* ---- crypto ---- */
/* One CBC request over len bytes of buf in place, from a copy of iv. */
static int cbc_request(struct crypto_sync_skcipher *tfm, const unsigned char *iv,
		       unsigned char *buf, unsigned int len, int encrypt)
{
	SYNC_SKCIPHER_REQUEST_ON_STACK(req, tfm);
	struct scatterlist sg;
	u8 ivc[16];
	int err;

	// CBC writes the last ciphertext block back into the IV it is given; the copy keeps the
	// caller's iv unchanged.
	memcpy(ivc, iv, sizeof(ivc));
	sg_init_one(&sg, buf, len);
	skcipher_request_set_sync_tfm(req, tfm);
	skcipher_request_set_callback(req, 0, NULL, NULL);
	// One scatterlist is both source and destination, which makes it in place. CBC does not pad,
	// so len must be a multiple of 16.
	skcipher_request_set_crypt(req, &sg, &sg, len, ivc);
	err = encrypt ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req);
	skcipher_request_zero(req);
	return err;
}

int uknet_cbc(const unsigned char *key, unsigned int keylen, const unsigned char *iv,
	      unsigned char *buf, unsigned int len, int encrypt, int bh_off);
int uknet_cbc(const unsigned char *key, unsigned int keylen, const unsigned char *iv,
	      unsigned char *buf, unsigned int len, int encrypt, int bh_off)
{
	struct crypto_sync_skcipher *tfm;
	int err;

	// bh_off covers the allocation alone, a call that may sleep. Bottom halves come back on before
	// the error test, so both paths leave them balanced.
	if (bh_off)
		local_bh_disable();
	tfm = crypto_alloc_sync_skcipher("cbc(aes)", 0, 0);
	if (bh_off)
		local_bh_enable();
	if (IS_ERR(tfm))
		return PTR_ERR(tfm);
	err = crypto_sync_skcipher_setkey(tfm, key, keylen);
	if (!err)
		err = cbc_request(tfm, iv, buf, len, encrypt);
	crypto_free_sync_skcipher(tfm);
	return err;
}
EXPORT_SYMBOL(uknet_cbc);

int uknet_hmac(const unsigned char *key, unsigned int keylen, const unsigned char *data,
	       unsigned int len, unsigned char *out, int bh_off);
int uknet_hmac(const unsigned char *key, unsigned int keylen, const unsigned char *data,
	       unsigned int len, unsigned char *out, int bh_off)
{
	struct crypto_shash *tfm;
	int err;

	tfm = crypto_alloc_shash("hmac(sha256)", 0, 0);
	if (IS_ERR(tfm))
		return PTR_ERR(tfm);
	err = crypto_shash_setkey(tfm, key, keylen);
	if (!err) {
		SHASH_DESC_ON_STACK(desc, tfm);

		desc->tfm = tfm;
		// Only the digest runs with bottom halves off; allocation and keying are done before. out
		// receives 32 bytes.
		if (bh_off)
			local_bh_disable();
		err = crypto_shash_digest(desc, data, len, out);
		if (bh_off)
			local_bh_enable();
		shash_desc_zero(desc);
	}
	crypto_free_shash(tfm);
	return err;
}
EXPORT_SYMBOL(uknet_hmac);

int uknet_alloc_name(const char *name);
// Tells whether a hash of this name can be allocated: 0, or the error from the crypto layer.
int uknet_alloc_name(const char *name)
{
	struct crypto_shash *tfm = crypto_alloc_shash(name, 0, 0);

	if (IS_ERR(tfm))
		return PTR_ERR(tfm);
	crypto_free_shash(tfm);
	return 0;
}
EXPORT_SYMBOL(uknet_alloc_name);

/* Transforms keyed once and then used by any number of callers at once. */
static struct crypto_sync_skcipher *kept_cbc;
static struct crypto_shash *kept_hmac;

void uknet_drop(void);
void uknet_drop(void)
{
	// uknet_keep stores the allocation results before checking them, so a pointer may hold an
	// error value here as well as NULL.
	if (!IS_ERR_OR_NULL(kept_cbc))
		crypto_free_sync_skcipher(kept_cbc);
	if (!IS_ERR_OR_NULL(kept_hmac))
		crypto_free_shash(kept_hmac);
	kept_cbc = NULL;
	kept_hmac = NULL;
}
EXPORT_SYMBOL(uknet_drop);

int uknet_keep(const unsigned char *aes_key, unsigned int aes_len, const unsigned char *mac_key,
	       unsigned int mac_len);
// Leaves either both transforms keyed or neither. It overwrites the two pointers, so call
// uknet_drop before keeping another pair.
int uknet_keep(const unsigned char *aes_key, unsigned int aes_len, const unsigned char *mac_key,
	       unsigned int mac_len)
{
	int err;

	kept_cbc = crypto_alloc_sync_skcipher("cbc(aes)", 0, 0);
	kept_hmac = crypto_alloc_shash("hmac(sha256)", 0, 0);
	if (IS_ERR(kept_cbc) || IS_ERR(kept_hmac)) {
		// The error has to be read before uknet_drop clears the pointers. If both allocations
		// failed, the cipher's error is returned.
		err = IS_ERR(kept_cbc) ? PTR_ERR(kept_cbc) : PTR_ERR(kept_hmac);
		uknet_drop();
		return err;
	}
	err = crypto_sync_skcipher_setkey(kept_cbc, aes_key, aes_len);
	if (!err)
		err = crypto_shash_setkey(kept_hmac, mac_key, mac_len);
	if (err)
		uknet_drop();
	return err;
}
EXPORT_SYMBOL(uknet_keep);

int uknet_kept_cbc(const unsigned char *iv, unsigned char *buf, unsigned int len, int encrypt);
// Needs a successful uknet_keep. The request and the IV copy live on each caller's stack, so
// concurrent callers share only the keyed transform.
int uknet_kept_cbc(const unsigned char *iv, unsigned char *buf, unsigned int len, int encrypt)
{
	return cbc_request(kept_cbc, iv, buf, len, encrypt);
}
EXPORT_SYMBOL(uknet_kept_cbc);

/* The MAC in two updates split at cut, to run the streaming calls too. */
int uknet_kept_hmac(const unsigned char *data, unsigned int len, unsigned int cut,
		    unsigned char *out);
int uknet_kept_hmac(const unsigned char *data, unsigned int len, unsigned int cut,
		    unsigned char *out)
{
	SHASH_DESC_ON_STACK(desc, kept_hmac);
	int err;

	desc->tfm = kept_hmac;
	// With len 10, cut 4 feeds bytes 0 to 3 and then 4 to 9; cut 20 is lowered to 10 and makes the
	// second update empty.
	cut = min(cut, len);
	err = crypto_shash_init(desc);
	if (!err)
		err = crypto_shash_update(desc, data, cut);
	if (!err)
		err = crypto_shash_update(desc, data + cut, len - cut);
	if (!err)
		err = crypto_shash_final(desc, out);
	shash_desc_zero(desc);
	return err;
}
EXPORT_SYMBOL(uknet_kept_hmac);

/* The folded checksum of len bytes, summed as [0, split) and then the rest
 * from that partial sum. */
unsigned short uknet_csum(const unsigned char *buf, int len, int split);
// split must lie within 0 to len and be even, because the sum works on 16-bit words. The bytes 00
// 01 00 02 split at 2 add up to 3 in network order, and the folded complement is fffc.
unsigned short uknet_csum(const unsigned char *buf, int len, int split)
{
	return (__force unsigned short)csum_fold(csum_partial(buf + split, len - split,
							      csum_partial(buf, split, 0)));
}
EXPORT_SYMBOL(uknet_csum);

/* A key kept in a freed block (how 0), wiped first (1), or in the
 * module's data until unload (2). */
static u8 stored_key[32];

void uknet_key(const unsigned char *key, unsigned int len, int how);
void uknet_key(const unsigned char *key, unsigned int len, int how)
{
	u8 *copy;

	if (how == 2) {
		// At most 32 bytes are kept; a shorter key leaves the rest of stored_key as it was.
		memcpy(stored_key, key, min_t(unsigned int, len, sizeof(stored_key)));
		return;
	}
	copy = kmemdup(key, len, GFP_KERNEL);
	if (!copy)
		return;
	// memzero_explicit is needed because the compiler may drop a plain memset of memory that is
	// about to be freed.
	if (how == 1)
		memzero_explicit(copy, len);
	kfree(copy);
}
EXPORT_SYMBOL(uknet_key);

static int __init uknet_init(void)
{
	return 0;
}

static void __exit uknet_exit(void)
{
	int i;

	// The references must go first: unregister_netdev waits until nobody holds the device, so one
	// still held on our own device would block the unload.
	uknet_dev_put_all();
	uknet_drop();
	for (i = 0; i < UKNET_DEVS; i++) {
		if (devs[i]) {
			unregister_netdev(devs[i]);
			free_netdev(devs[i]);
		}
	}
}

module_init(uknet_init);
module_exit(uknet_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Scenarios for the kernel stand-in's networking and crypto rules");
