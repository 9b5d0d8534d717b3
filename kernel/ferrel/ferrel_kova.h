/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Secure-session state of ferrel: the current and previous key sets, the
 * per-chassis receive windows, the transmit sequence and the periods after
 * a key change.
 */
#ifndef FERREL_KOVA_H
#define FERREL_KOVA_H

#include <linux/types.h>
#include <linux/bitops.h>
#include <linux/spinlock.h>
#include <linux/timer.h>

#include "ferrel.h"

/* Result codes of sealing and opening. */
enum ferrel_kova_result {
	FERREL_KOVA_OK = 0,
	FERREL_KOVA_BAD_LENGTH = 2,     /* encrypted length not a multiple of 16 */
	FERREL_KOVA_CIPHER_FAILED = 3,  /* the AES step failed */
	FERREL_KOVA_SEAL_HMAC_FAILED = 4,
	FERREL_KOVA_HMAC_MISMATCH = 5,
	FERREL_KOVA_OLD_KEY_MISMATCH = 6,
	FERREL_KOVA_OPEN_HMAC_FAILED = 7,
	FERREL_KOVA_NO_KEY = 8,
	FERREL_KOVA_SEQUENCE = 9,
	FERREL_KOVA_MALFORMED = 10,
};

/* Trailer of a sealed payload behind the c encrypted bytes. */
#define FERREL_KOVA_IV_LEN 16
#define FERREL_KOVA_HMAC_LEN 32
#define FERREL_KOVA_TRAILER_LEN 60      /* IV, chassis word, sequence, marker, HMAC */
#define FERREL_KOVA_MIN_SEALED 76
#define FERREL_KOVA_CHASSIS_MAX 18

/* The receive window of one sending chassis: l, and which sequence
 * numbers from l - 1024 to l were accepted.  Number s is bit s mod 2048,
 * so the 1025 numbers of a window never share a bit.  anchored is set by
 * the first frame accepted from the chassis since load. */
#define FERREL_KOVA_WINDOW 1024
#define FERREL_KOVA_WINDOW_BITS 2048
struct ferrel_kova_window {
	spinlock_t lock;        /* receive runs on several CPUs */
	u32 last;
	bool anchored;
	DECLARE_BITMAP(seen, FERREL_KOVA_WINDOW_BITS);
};

/* One key installation: the AES key K1, the HMAC key K2 and their
 * transforms, keyed when the set is installed. */
struct ferrel_kova_keyset {
	u8 k1[FERREL_KOVA_KEY_LEN];
	u8 k2[FERREL_KOVA_KEY_LEN];
	struct crypto_sync_skcipher *aes;
	struct crypto_shash *hmac;
};

struct ferrel_kova_info {
	/* Guarded by ferrel_kova_key1_lock and ferrel_kova_key2_lock, which
	 * the packet paths hold for reading, key 1 first, for a whole frame. */
	struct ferrel_kova_keyset *cur;
	struct ferrel_kova_keyset *prev;
	struct ferrel_kova_window window[FERREL_KOVA_CHASSIS_MAX];
	u32 tx_seq;
	u8 *entropy;
	int entropy_len;
	u8 my_chassis;
	u8 active_chassis;
	int keys_ready;
	int grace;
	int slow_start;
};

extern struct ferrel_kova_info ferrel_kova_info;
extern rwlock_t ferrel_kova_key1_lock;
extern rwlock_t ferrel_kova_key2_lock;

/* The window rule for chassis ch: 0 to accept (and record), else
 * FERREL_KOVA_SEQUENCE.  Called with ch below FERREL_KOVA_CHASSIS_MAX. */
int ferrel_kova_window_check(unsigned int ch, u32 seq);

#endif /* FERREL_KOVA_H */
