/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The punt module's dispatcher interface: the records a dispatcher hands
 * to the punt module, the records of the dispatcher's clients, the slots
 * that a client's handle points to, and the five function-pointer
 * variables through which clients reach the dispatcher.
 *
 * A record is pointer-sized words followed by one 32-bit word.  Word 0 is
 * always the function the other side calls.
 */
#ifndef PUNTO_H
#define PUNTO_H

#include <linux/types.h>

#define PUNTO_CHANNELS 10
#define PUNTO_SLOTS 2
/* Flags byte of a received frame: the frame is a whole packet. */
#define PUNTO_RX_FLAG_PACKET 0x04

/* Receive: (opaque, result word, flags byte, opaque, channel) -> bytes
 * taken (> 0), 0 when nothing was taken, < 0 on error. */
typedef int (*punto_rx_handler_t)(void *arg, u32 *result, u8 *flags, void *ctx, int channel);
/* Transmit: (frame descriptor, two arguments) -> < 0 on error. */
typedef int (*punto_tx_handler_t)(void *desc, u32 arg1, u32 arg2);
/* Statistics: fills six 32-bit counters; 0 when it did. */
typedef int (*punto_tx_stat_t)(u32 *counters, void *arg);
/* Receive indication: (channel, handle, two opaque arguments passed on). */
typedef int (*punto_rx_indication_t)(int channel, void *handle, void *arg1, void *arg2);
/* Transmit filter: non-zero takes the frame; may write the scratch word. */
typedef int (*punto_tx_filter_t)(void *desc, u32 arg1, u32 arg2, u32 *scratch);

/* A frame descriptor of the punt module: the frame length at offset 4. */
struct punto_desc {
	u32 id;
	u32 len;
};

/* Receive record (the dispatcher's and each receive client's). */
struct punto_rx_rec {
	punto_rx_handler_t handler;           /* word 0 */
	punto_rx_indication_t indication;     /* word 1: the punt module's */
	void *word2;
	void *word3;
	void *word4;
	void *word5;
	u32 flags;
};

/* Transmit record (the dispatcher's and each transmit client's). */
struct punto_tx_rec {
	punto_tx_handler_t handler;           /* word 0 */
	void *word1;
	void *word2;
	void *word3;
	punto_tx_stat_t stat;                 /* word 4 (optional for a client) */
	u32 flags;
};

/* The slots a client's handle points to; clients may read them. */
struct punto_rx_slot {
	u32 in_use;
	u32 ind_flag[PUNTO_CHANNELS];
	struct punto_rx_rec *client;
	u64 rxpak;
	u64 rxbytes;
	u64 rxind_i[PUNTO_CHANNELS];
	u64 rxind_o[PUNTO_CHANNELS];
	u64 rxerr;
};

struct punto_tx_slot {
	u32 in_use;
	punto_tx_filter_t filter;
	struct punto_tx_rec *client;
	u64 txpak;
	u64 txbytes;
	u64 txerr;
};

/* The punt module keeps the record and calls its word 0 for every frame
 * (and, for transmit, word 4 for statistics); an empty word 0 stops it. */
int punto_register_ht_rx_pkt_handler(struct punto_rx_rec *rec);
int punto_register_ht_tx_pkt_handler(struct punto_tx_rec *rec);

/*
 * Filled by the dispatcher while it is loaded, empty otherwise.
 * Registration gives 0 or -EINVAL (slot index above 1, no handle place, no
 * record, slot in use, a handle of neither slot).  Deregistration waits
 * until no call into that client is running, so it may sleep: it must not
 * be called from inside one of the client's own functions.  A registered
 * client keeps the dispatcher loaded.
 */
extern int (*punto_register_dispatcher_tx_pkt_handler)(struct punto_tx_rec *client,
							punto_tx_filter_t filter, int slot,
							void **handle);
extern int (*punto_register_dispatcher_rx_pkt_handler)(struct punto_rx_rec *client, int slot,
							void **handle);
extern int (*punto_deregister_dispatcher_tx_pkt_handler)(void *handle);
extern int (*punto_deregister_dispatcher_rx_pkt_handler)(void *handle);
extern int (*punto_dispatcher_rx_indication)(int channel, void *handle, void *arg1, void *arg2);

#endif /* PUNTO_H */
