// SPDX-License-Identifier: GPL-2.0
/*
 * ferrel secure sessions: the session state, key installation with the
 * periods that follow a key change, and the chassis and entropy commands.
 *
 * A key installation copies both keys, allocates and keys their
 * transforms, and only then, holding both key locks for writing, makes
 * the current set the previous one and the new set current; the replaced
 * set is wiped and freed after the locks are released.  Any failure leaves
 * the installed keys as they were.
 *
 * After a key change the active route processor keeps sealing with the
 * previous keys for one second (slow start), so that the other one has
 * the new keys before it receives them; then, as on the other route
 * processor at once, the previous keys are still accepted for 14 seconds
 * (grace).
 */
#include <linux/kernel.h>
#include <linux/jiffies.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <crypto/hash.h>
#include <crypto/skcipher.h>

#include "ferrel_kova.h"

#define FERREL_KOVA_SLOW_START_MS 1000
#define FERREL_KOVA_GRACE_MS 14000

struct ferrel_kova_info ferrel_kova_info;
DEFINE_RWLOCK(ferrel_kova_key1_lock);
DEFINE_RWLOCK(ferrel_kova_key2_lock);

/* The current set, the previous set and the one being installed. */
static struct ferrel_kova_keyset ferrel_kova_sets[3];
static struct timer_list slow_start_timer;
static struct timer_list grace_timer;

static void ferrel_kova_set_wipe(struct ferrel_kova_keyset *set)
{
	if (!set)
		return;
	if (set->hmac)
		crypto_free_shash(set->hmac);
	if (set->aes)
		crypto_free_sync_skcipher(set->aes);
	memzero_explicit(set, sizeof(*set));
}

/* The slot that is neither current nor previous.  Installations run one
 * at a time; no reader can still use this slot, because the installation
 * that retired it held the key locks for writing. */
static struct ferrel_kova_keyset *ferrel_kova_free_set(void)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	int i;

	for (i = 0; i < ARRAY_SIZE(ferrel_kova_sets); i++)
		if (&ferrel_kova_sets[i] != k->cur && &ferrel_kova_sets[i] != k->prev)
			return &ferrel_kova_sets[i];
	return NULL;
}

static int ferrel_kova_copy_key(u8 *to, u64 from)
{
	unsigned long left = copy_from_user(to, u64_to_user_ptr(from), FERREL_KOVA_KEY_LEN);

	if (left) {
		pr_warn("FERREL KOVA: copy from user failed. Expected %d only %d\n",
			FERREL_KOVA_KEY_LEN, (int)left);
		return -EFAULT;
	}
	return 0;
}

/* Allocates and keys the set's transforms: HMAC-SHA256 under K2,
 * AES-128-CBC under K1. */
static int ferrel_kova_set_key(struct ferrel_kova_keyset *set)
{
	struct crypto_sync_skcipher *aes;
	struct crypto_shash *hmac;
	int err;

	hmac = crypto_alloc_shash("hmac(sha256)", 0, 0);
	if (IS_ERR(hmac)) {
		pr_err("FERREL: crypto alloc ahash failed: err %ld\n", PTR_ERR(hmac));
		return -ENOMEM;
	}
	set->hmac = hmac;
	err = crypto_shash_setkey(hmac, set->k2, FERREL_KOVA_KEY_LEN);
	if (err) {
		pr_err("FERREL: crypto hash set key failed: err %d\n", err);
		return -EINVAL;
	}
	aes = crypto_alloc_sync_skcipher("cbc(aes)", 0, 0);
	if (IS_ERR(aes)) {
		pr_warn("could not allocate skcipher handle %d\n", (int)PTR_ERR(aes));
		return -ENOMEM;
	}
	set->aes = aes;
	if (crypto_sync_skcipher_setkey(aes, set->k1, FERREL_KOVA_KEY_LEN)) {
		pr_warn("cipher key could not be set\n");
		return -EINVAL;
	}
	return 0;
}

int ferrel_kova_key_info(const struct ferrel_kova_keys *rec)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	struct ferrel_kova_keyset *set, *old;
	unsigned long flags;
	int err;

	pr_info("FERREL KOVA: K1 len = %d, K2 len = %d\n", rec->k1_len, rec->k2_len);
	if (rec->k1_len != FERREL_KOVA_KEY_LEN) {
		pr_warn("FERREL KOVA: RX mismatched (%d vs %d) AES key\n", rec->k1_len,
			FERREL_KOVA_KEY_LEN);
		return -EFAULT;
	}
	if (rec->k2_len != FERREL_KOVA_KEY_LEN) {
		pr_warn("FERREL KOVA: RX mismatched (%d vs %d) IV key\n", rec->k2_len,
			FERREL_KOVA_KEY_LEN);
		return -EFAULT;
	}
	set = ferrel_kova_free_set();
	err = ferrel_kova_copy_key(set->k2, rec->k2);
	if (!err)
		err = ferrel_kova_copy_key(set->k1, rec->k1);
	if (!err)
		err = ferrel_kova_set_key(set);
	if (err) {
		ferrel_kova_set_wipe(set);
		return err;
	}

	/* The periods change with the keys, so that a frame sees both as
	 * one: frames hold the key locks for reading. */
	write_lock_irqsave(&ferrel_kova_key1_lock, flags);
	write_lock(&ferrel_kova_key2_lock);
	old = k->prev;
	k->prev = k->cur;
	k->cur = set;
	if (k->keys_ready) {
		if (READ_ONCE(k->my_chassis) == READ_ONCE(k->active_chassis)) {
			mod_timer(&slow_start_timer,
				  jiffies + msecs_to_jiffies(FERREL_KOVA_SLOW_START_MS));
			WRITE_ONCE(k->slow_start, 1);
		} else {
			if (k->grace)
				pr_warn("FERREL KOVA: New key coming while old key in grace period");
			mod_timer(&grace_timer, jiffies + msecs_to_jiffies(FERREL_KOVA_GRACE_MS));
			WRITE_ONCE(k->grace, 1);
		}
	}
	WRITE_ONCE(k->keys_ready, 1);
	write_unlock(&ferrel_kova_key2_lock);
	write_unlock_irqrestore(&ferrel_kova_key1_lock, flags);

	ferrel_kova_set_wipe(old);
	return 0;
}

/* Slow start is over: seal with the current keys, accept the previous
 * ones for the grace period.  A timer restarted by a key installation
 * while this ran is left to its own expiry. */
static void slow_start_timer_handler(struct timer_list *t)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	unsigned long flags;

	ferrel_dbg("FERREL: slow start timer is expired");
	write_lock_irqsave(&ferrel_kova_key1_lock, flags);
	if (!timer_pending(&slow_start_timer)) {
		mod_timer(&grace_timer, jiffies + msecs_to_jiffies(FERREL_KOVA_GRACE_MS));
		WRITE_ONCE(k->grace, 1);
		WRITE_ONCE(k->slow_start, 0);
	}
	write_unlock_irqrestore(&ferrel_kova_key1_lock, flags);
}

static void grace_timer_handler(struct timer_list *t)
{
	unsigned long flags;

	ferrel_dbg("FERREL: FERREL KOVA: graceful timer is expired");
	write_lock_irqsave(&ferrel_kova_key1_lock, flags);
	if (!timer_pending(&grace_timer))
		WRITE_ONCE(ferrel_kova_info.grace, 0);
	write_unlock_irqrestore(&ferrel_kova_key1_lock, flags);
}

int ferrel_system_info(const struct ferrel_system_info_rec *rec)
{
	pr_info("FERREL KOVA: My chassis number is %d, Active number is %d\n", rec->my_chassis,
		rec->active_chassis);
	WRITE_ONCE(ferrel_kova_info.my_chassis, rec->my_chassis);
	WRITE_ONCE(ferrel_kova_info.active_chassis, rec->active_chassis);
	return 0;
}

int ferrel_kova_entropy_info(const struct ferrel_kova_entropy *rec)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	unsigned long left;

	pr_info("FERREL KOVA: entropy len = %d\n", rec->len);
	if (rec->len > FERREL_KOVA_ENTROPY_MAX) {
		pr_warn("FERREL KOVA: oversize (%d vs %d) entropy received\n", rec->len,
			FERREL_KOVA_ENTROPY_MAX);
		return -EFAULT;
	}
	/* A negative length is no copy size. */
	if (rec->len < 0) {
		pr_err("FERREL KOVA: copy from user failed. Expected %d only %lu\n", rec->len, 0UL);
		return -EFAULT;
	}
	if (!k->entropy) {
		k->entropy = kmalloc(FERREL_KOVA_ENTROPY_MAX, GFP_KERNEL);
		if (!k->entropy) {
			pr_err("FERREL KOVA: malloc failed\n");
			return -EFAULT;
		}
	}
	left = copy_from_user(k->entropy, u64_to_user_ptr(rec->addr), rec->len);
	if (left) {
		pr_err("FERREL KOVA: copy from user failed. Expected %d only %lu\n", rec->len, left);
		return -EFAULT;
	}
	k->entropy_len = rec->len;
	return 0;
}

/* At load, before anything can install keys: the locks and timers. */
void ferrel_kova_state_prepare(void)
{
	int i;

	timer_setup(&slow_start_timer, slow_start_timer_handler, 0);
	timer_setup(&grace_timer, grace_timer_handler, 0);
	for (i = 0; i < FERREL_KOVA_CHASSIS_MAX; i++)
		spin_lock_init(&ferrel_kova_info.window[i].lock);
}

/* Drops both key sets; the caller has stopped the timers or not yet
 * started them. */
static void ferrel_kova_drop_keys(void)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	struct ferrel_kova_keyset *cur, *prev;
	unsigned long flags;

	write_lock_irqsave(&ferrel_kova_key1_lock, flags);
	write_lock(&ferrel_kova_key2_lock);
	cur = k->cur;
	prev = k->prev;
	k->cur = NULL;
	k->prev = NULL;
	WRITE_ONCE(k->keys_ready, 0);
	WRITE_ONCE(k->grace, 0);
	WRITE_ONCE(k->slow_start, 0);
	write_unlock(&ferrel_kova_key2_lock);
	write_unlock_irqrestore(&ferrel_kova_key1_lock, flags);
	ferrel_kova_set_wipe(cur);
	ferrel_kova_set_wipe(prev);
}

/* The session state as at load: no keys, chassis 0, every window at 0,
 * the transmit sequence at 1. */
void ferrel_kova_state_reset(void)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;
	int i;

	ferrel_kova_drop_keys();
	for (i = 0; i < FERREL_KOVA_CHASSIS_MAX; i++) {
		struct ferrel_kova_window *w = &k->window[i];

		spin_lock_bh(&w->lock);
		w->last = 0;
		w->anchored = false;
		memset(w->seen, 0, sizeof(w->seen));
		spin_unlock_bh(&w->lock);
	}
	k->tx_seq = 1;
	WRITE_ONCE(k->my_chassis, 0);
	WRITE_ONCE(k->active_chassis, 0);
}

/* Session takedown: the entropy, the timers (slow start first, since its
 * handler starts grace) and the keys. */
void ferrel_kova_state_release(void)
{
	struct ferrel_kova_info *k = &ferrel_kova_info;

	kfree_sensitive(k->entropy);
	k->entropy = NULL;
	k->entropy_len = 0;
	del_timer_sync(&slow_start_timer);
	if (del_timer_sync(&grace_timer))
		pr_info("FERREL KOVA: The grace timer is still in use...\n");
	ferrel_kova_drop_keys();
}
