// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel secure sessions: sealing and opening a tunnel payload in place.
 *
 * A sealed payload is the plain payload, its Internet checksum, p zero
 * bytes, p and 0xFD (c = n + p + 4 bytes, a multiple of 16, encrypted with
 * AES-128-CBC under K1), then the IV, the chassis word (sender's chassis,
 * IV length 16 as 24 bits), the sequence number, the class marker
 * 00 BB FE ED and the HMAC-SHA256 under K2 of everything before it.
 *
 * Both key locks are held for reading, key 1 first, for the whole frame,
 * so one frame is sealed or opened with one key set.  The transforms were
 * allocated and keyed when the set was installed: nothing here allocates
 * or sleeps.
 */
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/random.h>
#include <linux/scatterlist.h>
#include <linux/spinlock.h>
#include <crypto/algapi.h>
#include <crypto/hash.h>
#include <crypto/skcipher.h>
#include <net/checksum.h>
#include <asm/unaligned.h>

#include "ferrel_kova.h"

static const u8 ferrel_kova_class_marker[4] = { 0x00, 0xBB, 0xFE, 0xED };

/* Pad lengths by (n + 4) mod 16: (16 - i) mod 16. */
static const u8 lgs_kova_pad_bytes[16] = {
	0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1
};

/* Offsets of the trailer fields from the end of the encrypted bytes. */
#define TRL_IV 0
#define TRL_CHASSIS 16
#define TRL_SEQ 20
#define TRL_MARKER 24
#define TRL_HMAC 28

static int hmac_sha256(struct crypto_shash *tfm, const u8 *data, unsigned int len, u8 *out)
{
	SHASH_DESC_ON_STACK(desc, tfm);
	int err;

	desc->tfm = tfm;
	err = crypto_shash_digest(desc, data, len, out);
	shash_desc_zero(desc);
	if (err) {
		pr_err("FERREL: crypto hash digest failed ret = %d\n", err);
		return -EINVAL;
	}
	return 0;
}

/* CBC over len bytes of buf in place, from a copy of the IV. */
static int AES_cbc_encrypt(const u8 *iv, struct crypto_sync_skcipher *tfm, u8 *buf,
			   unsigned int len, bool encrypt)
{
	SYNC_SKCIPHER_REQUEST_ON_STACK(req, tfm);
	u8 iv_copy[FERREL_KOVA_IV_LEN];
	struct scatterlist sg;
	int err;

	memcpy(iv_copy, iv, sizeof(iv_copy));
	sg_init_one(&sg, buf, len);
	skcipher_request_set_sync_tfm(req, tfm);
	skcipher_request_set_callback(req, 0, NULL, NULL);
	skcipher_request_set_crypt(req, &sg, &sg, len, iv_copy);
	err = encrypt ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req);
	skcipher_request_zero(req);
	if (err)
		pr_info("skcipher encrypt returned with result %d\n", err);
	return err;
}

static void ferrel_kova_read_lock(void)
	__acquires(&ferrel_kova_key1_lock) __acquires(&ferrel_kova_key2_lock)
{
	read_lock(&ferrel_kova_key1_lock);
	read_lock(&ferrel_kova_key2_lock);
}

static void ferrel_kova_read_unlock(void)
	__releases(&ferrel_kova_key2_lock) __releases(&ferrel_kova_key1_lock)
{
	read_unlock(&ferrel_kova_key2_lock);
	read_unlock(&ferrel_kova_key1_lock);
}

int ferrel_encrypt_inplace(u8 *buf, int len, int *sealed_len)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	struct ferrel_kova_keyset *set;
	unsigned int n = len, p, c;
	u8 *trl;
	__sum16 csum;
	int ret;

	if (!READ_ONCE(k->keys_ready)) {
		pr_err("FERREL KOVA: key is not ready\n");
		return FERREL_KOVA_NO_KEY;
	}
	p = lgs_kova_pad_bytes[(n + 4) % 16];
	csum = ip_compute_csum(buf, n);
	memcpy(buf + n, &csum, sizeof(csum));
	memset(buf + n + 2, 0, p);
	buf[n + 2 + p] = p;
	buf[n + 3 + p] = 0xFD;
	c = n + p + 4;
	if (c % 16) {
		pr_err("FERREL KOVA: inconsistent encrypted length\n");
		return FERREL_KOVA_BAD_LENGTH;
	}
	trl = buf + c;
	memcpy(trl + TRL_MARKER, ferrel_kova_class_marker, sizeof(ferrel_kova_class_marker));
	put_unaligned_be32(k->tx_seq, trl + TRL_SEQ);
	k->tx_seq++;
	trl[TRL_CHASSIS] = READ_ONCE(k->my_chassis);
	trl[TRL_CHASSIS + 1] = 0;
	trl[TRL_CHASSIS + 2] = 0;
	trl[TRL_CHASSIS + 3] = FERREL_KOVA_IV_LEN;

	ferrel_kova_read_lock();
	set = READ_ONCE(k->slow_start) ? k->prev : k->cur;
	if (!set) {
		ret = FERREL_KOVA_NO_KEY;
		goto out;
	}
	get_random_bytes(trl + TRL_IV, FERREL_KOVA_IV_LEN);
	if (AES_cbc_encrypt(trl + TRL_IV, set->aes, buf, c, true)) {
		ret = FERREL_KOVA_CIPHER_FAILED;
		goto out;
	}
	if (hmac_sha256(set->hmac, buf, c + TRL_HMAC, trl + TRL_HMAC)) {
		pr_err("FERREL KOVA: generating HMAC failed\n");
		ret = FERREL_KOVA_SEAL_HMAC_FAILED;
		goto out;
	}
	*sealed_len = c + FERREL_KOVA_TRAILER_LEN;
	ret = FERREL_KOVA_OK;
out:
	ferrel_kova_read_unlock();
	return ret;
}

/*
 * The HMAC check of an open: the key set whose K2 matches, or a result
 * code.  Called with both key locks held for reading.
 */
static int ferrel_kova_authenticate(const u8 *buf, unsigned int len,
				    struct ferrel_kova_keyset **match)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	const u8 *want = buf + len - FERREL_KOVA_HMAC_LEN;
	u8 mac[FERREL_KOVA_HMAC_LEN];
	int ret;

	if (!k->cur)
		return FERREL_KOVA_NO_KEY;
	if (hmac_sha256(k->cur->hmac, buf, len - FERREL_KOVA_HMAC_LEN, mac)) {
		pr_err("FERREL KOVA: HMAC generation failed\n");
		ret = FERREL_KOVA_OPEN_HMAC_FAILED;
		goto out;
	}
	if (!crypto_memneq(mac, want, sizeof(mac))) {
		*match = k->cur;
		ret = FERREL_KOVA_OK;
		goto out;
	}
	if (!READ_ONCE(k->grace) && !READ_ONCE(k->slow_start)) {
		pr_warn("FERREL KOVA: RX hash mismatch!\n");
		ret = FERREL_KOVA_HMAC_MISMATCH;
		goto out;
	}
	ferrel_dbg("FERREL: FERREL KOVA: in grace period\n");
	if (!k->prev || hmac_sha256(k->prev->hmac, buf, len - FERREL_KOVA_HMAC_LEN, mac)) {
		pr_warn("FERREL KOVA: RX decrypt hash failed with old key.\n");
		ferrel_dump_packet(mac, sizeof(mac));
		ret = FERREL_KOVA_OPEN_HMAC_FAILED;
		goto out;
	}
	if (crypto_memneq(mac, want, sizeof(mac))) {
		pr_warn("FERREL KOVA: RX hash mismatch with old key.\n");
		ret = FERREL_KOVA_OLD_KEY_MISMATCH;
		goto out;
	}
	*match = k->prev;
	ret = FERREL_KOVA_OK;
out:
	memzero_explicit(mac, sizeof(mac));
	return ret;
}

int ferrel_decrypt_inplace(u8 *buf, int len, int *plain_len)
{
	struct ferrel_kova_keyset *set = NULL;
	const u8 *trl;
	unsigned int ch, c, p;
	int ret;

	if (!READ_ONCE(ferrel_kova_info.keys_ready)) {
		pr_err("FERREL KOVA: key is not ready\n");
		return FERREL_KOVA_NO_KEY;
	}
	if (len < FERREL_KOVA_MIN_SEALED)
		return FERREL_KOVA_MALFORMED;
	trl = buf + len - FERREL_KOVA_TRAILER_LEN;
	if (memcmp(trl + TRL_MARKER, ferrel_kova_class_marker, sizeof(ferrel_kova_class_marker))) {
		pr_err("FERREL KOVA: RX unsupported pkt class %x\n",
		       get_unaligned_be32(trl + TRL_MARKER));
		return FERREL_KOVA_MALFORMED;
	}

	ferrel_kova_read_lock();
	ret = ferrel_kova_authenticate(buf, len, &set);
	if (ret)
		goto out;
	ch = trl[TRL_CHASSIS];
	if (ch >= FERREL_KOVA_CHASSIS_MAX) {
		pr_warn("FERREL KOVA: RX oversize chassis number %d", ch);
		ret = FERREL_KOVA_MALFORMED;
		goto out;
	}
	if (trl[TRL_CHASSIS + 1] || trl[TRL_CHASSIS + 2] ||
	    trl[TRL_CHASSIS + 3] != FERREL_KOVA_IV_LEN) {
		ret = FERREL_KOVA_MALFORMED;
		goto out;
	}
	ret = ferrel_kova_window_check(ch, get_unaligned_be32(trl + TRL_SEQ));
	if (ret)
		goto out;
	c = (len - FERREL_KOVA_TRAILER_LEN) & ~15U;
	if (AES_cbc_encrypt(trl + TRL_IV, set->aes, buf, c, false)) {
		ret = FERREL_KOVA_CIPHER_FAILED;
		goto out;
	}
	p = buf[c - 2];
	if (p > c - 4) {
		ret = FERREL_KOVA_MALFORMED;
		goto out;
	}
	*plain_len = c - 4 - p;
out:
	ferrel_kova_read_unlock();
	return ret;
}

/*
 * The window rule (s received, l the chassis's last sequence; the sums are
 * formed in 64 bits):
 *   s > l + 1024: accept; l is not updated, except for the first frame
 *   accepted from the chassis since load, which anchors the window: l = s
 *   and the record is cleared (the line still says l is not updated);
 *   s > l: accept, l = s;
 *   s = 1: accept, l = 1, the record is cleared (a restarted sender);
 *   s + 1024 < l: refuse;
 *   otherwise (l - 1024 <= s <= l): accept once; a number already
 *   accepted is a replay and is refused.
 */
int ferrel_kova_window_check(unsigned int ch, u32 seq)
{
	struct ferrel_kova_window *w = &ferrel_kova_info.window[ch];
	u32 l, s;
	int ret = 0;

	spin_lock(&w->lock);
	l = w->last;
	if ((u64)seq > (u64)l + FERREL_KOVA_WINDOW) {
		pr_info("FERREL KOVA: RX packet is out of new window size,Hence not updating(%d/%d)",
			seq, l);
		/* After a reload l is 0 while the peer's numbers run far
		 * above it: left there, l would let every earlier frame of
		 * the peer through again.  Once a frame was accepted, l stays:
		 * a recorded frame far ahead must not move the window past a
		 * peer that restarted at 1. */
		if (!w->anchored) {
			memset(w->seen, 0, sizeof(w->seen));
			__set_bit(seq % FERREL_KOVA_WINDOW_BITS, w->seen);
			w->last = seq;
		}
	} else if (seq > l) {
		for (s = l + 1; s != seq; s++)
			__clear_bit(s % FERREL_KOVA_WINDOW_BITS, w->seen);
		__set_bit(seq % FERREL_KOVA_WINDOW_BITS, w->seen);
		w->last = seq;
	} else if (seq == 1) {
		memset(w->seen, 0, sizeof(w->seen));
		w->last = 1;
		pr_info("FERREL KOVA: RX packet from new window, accept");
	} else if ((u64)seq + FERREL_KOVA_WINDOW < (u64)l ||
		   test_bit(seq % FERREL_KOVA_WINDOW_BITS, w->seen)) {
		pr_err("FERREL KOVA: RX sequence error detected.(%d/%d)", seq, l);
		ret = FERREL_KOVA_SEQUENCE;
	} else {
		__set_bit(seq % FERREL_KOVA_WINDOW_BITS, w->seen);
	}
	if (!ret)
		w->anchored = true;
	spin_unlock(&w->lock);
	return ret;
}
