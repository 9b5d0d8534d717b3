// SPDX-License-Identifier: GPL-2.0
/*
 * puntofan: the dispatcher between the punt module and its clients.  It
 * registers a receive and a transmit record with the punt module, lets up
 * to two clients per direction register through five function-pointer
 * variables of the punt module, chooses the client of each frame, counts
 * per client, and shows its state in /proc/driver/punto_dispatcher.
 *
 * Counters, indication flags and the receive order are plain memory: the
 * punt module calls each handler from one context at a time.  A slot is
 * published with a release store of its in-use word and read with an
 * acquire load; every call into a client runs inside an SRCU read section,
 * and deregistration waits for those sections, so a deregistered client's
 * code is no longer running when it returns.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/atomic.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/srcu.h>

#include "punto.h"

static int dbg_flag;
module_param(dbg_flag, int, 0644);
MODULE_PARM_DESC(dbg_flag, "debug flag (no effect)");
// Read only in puntofan_init(), so writing it through sysfs after loading changes nothing.
static int err_flag = 1;
module_param(err_flag, int, 0644);
MODULE_PARM_DESC(err_flag, "print the load failure message");

// The address of a slot is the handle its client gets. rx_order is the index, 0 or 1, of the
// receive slot tried first. Two slots are built into the code: rx_slot_of() and tx_slot_of() name
// both, and rx_order flips with ^= 1, so a larger PUNTO_SLOTS needs changes there.
static struct {
	struct punto_rx_rec rx_rec;
	struct punto_tx_rec tx_rec;
	u32 rx_order;
	struct punto_rx_slot rx[PUNTO_SLOTS];
	struct punto_tx_slot tx[PUNTO_SLOTS];
} ctx;

DEFINE_STATIC_SRCU(puntofan_srcu);
static DEFINE_MUTEX(puntofan_reg_lock);     /* registrations and deregistrations */

// Accepts a handle only if it is the address of one of the two receive slots; a NULL or transmit
// handle gives NULL.
static struct punto_rx_slot *rx_slot_of(void *handle)
{
	return handle == &ctx.rx[0] || handle == &ctx.rx[1] ? handle : NULL;
}

static struct punto_tx_slot *tx_slot_of(void *handle)
{
	return handle == &ctx.tx[0] || handle == &ctx.tx[1] ? handle : NULL;
}

// Takes the place of a NULL filter at registration and accepts each frame. In slot 0 it leaves
// nothing for slot 1, because the transmit handler stops at the first match.
static int pkt_filter_default(void *desc, u32 arg1, u32 arg2, u32 *scratch)
{
	*scratch = 1;
	return 1;
}

/* ---- handlers the punt module calls ---- */
static int punto_dispatcher_tx_pkt_handler(void *desc, u32 arg1, u32 arg2)
{
	struct punto_tx_slot *slot = NULL;
	int i, idx, ret = 0;
	u32 scratch;

	idx = srcu_read_lock(&puntofan_srcu);
	for (i = 0; i < PUNTO_SLOTS; i++) {
		struct punto_tx_slot *s = &ctx.tx[i];

		scratch = 0;
		// The acquire load pairs with the release store at registration, so filter and client are
		// set once in_use reads 1. Testing it first also keeps the filter of a never used slot
		// from being called.
		if (smp_load_acquire(&s->in_use) && s->filter(desc, arg1, arg2, &scratch)) {
			slot = s;
			break;
		}
	}
	if (slot) {
		// A negative result counts as an error, zero or more as a packet. When no slot accepts the
		// frame, no client sees it and ret stays 0.
		ret = slot->client->handler(desc, arg1, arg2);
		if (ret < 0) {
			slot->txerr++;
		} else {
			slot->txpak++;
			slot->txbytes += ((const struct punto_desc *)desc)->len;
		}
	}
	srcu_read_unlock(&puntofan_srcu, idx);
	return ret;
}

// Asks the slot at rx_order first, then the other, and skips one with no indication pending on
// this channel. With rx_order 1 and nothing pending in slot 1, slot 0 is asked; if it returns 60,
// rx_order stays 0 and the next call begins there. If neither has data, two flips bring rx_order
// back to 1.
static int punto_dispatcher_rx_pkt_handler(void *arg, u32 *result, u8 *flags, void *rx_ctx,
					   int channel)
{
	// As an unsigned number a negative channel is very large, so one comparison rejects both ends
	// of the range.
	unsigned int ch = channel;
	int tries, idx, ret;

	if (ch >= PUNTO_CHANNELS) {
		*result = 0;
		return 0;
	}
	idx = srcu_read_lock(&puntofan_srcu);
	for (tries = 0; tries < PUNTO_SLOTS; tries++) {
		struct punto_rx_slot *s = &ctx.rx[ctx.rx_order];

		if (smp_load_acquire(&s->in_use) && s->ind_flag[ch]) {
			// Cleared before the call, so an indication raised while the handler runs is not wiped
			// afterwards and stays for a later call.
			s->ind_flag[ch] = 0;
			ret = s->client->handler(arg, result, flags, rx_ctx, channel);
			if (ret > 0) {
				s->rxbytes += ret;
				if (*flags & PUNTO_RX_FLAG_PACKET)
					s->rxpak++;
				// The client may hold more data, so it stays pending and is asked again until it
				// returns 0 or less.
				s->ind_flag[ch] = 1;
				srcu_read_unlock(&puntofan_srcu, idx);
				return ret;
			}
			if (ret < 0)
				s->rxerr++;
		}
		ctx.rx_order ^= 1;
	}
	srcu_read_unlock(&puntofan_srcu, idx);
	*result = 0;
	return 0;
}

static int punto_dispatcher_tx_pkt_stat(u32 *counters, void *arg)
{
	int i, k, idx;

	idx = srcu_read_lock(&puntofan_srcu);
	for (i = 0; i < PUNTO_SLOTS; i++) {
		struct punto_tx_slot *s = &ctx.tx[i];
		// Each client fills its own zeroed array, so one that fails after writing part of it adds
		// nothing. The sums go on top of what the caller left in counters.
		u32 own[6] = { 0 };

		if (!smp_load_acquire(&s->in_use) || !s->client->stat)
			continue;
		if (s->client->stat(own, arg))
			continue;
		for (k = 0; k < 6; k++)
			counters[k] += own[k];
	}
	srcu_read_unlock(&puntofan_srcu, idx);
	return 0;
}

/* ---- functions the clients call ---- */
static int punto_dispatcher_rx_indication_func(int channel, void *handle, void *arg1, void *arg2)
{
	struct punto_rx_slot *s = rx_slot_of(handle);
	unsigned int ch = channel;
	punto_rx_indication_t ind;

	if (!s)
		return -EINVAL;
	if (ch >= PUNTO_CHANNELS)
		return 0;
	// Set before the punt module is told, so a receive call made from within ind() already finds
	// the channel pending.
	s->ind_flag[ch] = 1;
	// One read serves both the test and the call, as puntofan_detach() may clear the field in
	// between.
	ind = READ_ONCE(ctx.rx_rec.indication);
	if (ind)
		ind(channel, handle, arg1, arg2);
	s->rxind_i[ch]++;
	return 0;
}

static int punto_register_dispatcher_tx_pkt_func(struct punto_tx_rec *client,
						 punto_tx_filter_t filter, int slot,
						 void **handle)
{
	struct punto_tx_slot *s;

	if ((unsigned int)slot >= PUNTO_SLOTS || !handle || !client)
		return -EINVAL;
	s = &ctx.tx[slot];
	mutex_lock(&puntofan_reg_lock);
	// in_use is tested first, so a taken slot costs no module reference. The reference keeps this
	// module from being unloaded in the ordinary way until the client deregisters.
	if (s->in_use || !try_module_get(THIS_MODULE)) {
		mutex_unlock(&puntofan_reg_lock);
		return -EINVAL;
	}
	s->filter = filter ? filter : pkt_filter_default;
	s->client = client;
	s->txpak = 0;
	s->txbytes = 0;
	s->txerr = 0;
	client->word2 = ctx.tx_rec.word2;
	*handle = s;
	smp_store_release(&s->in_use, 1);
	mutex_unlock(&puntofan_reg_lock);
	return 0;
}

static int punto_register_dispatcher_rx_pkt_func(struct punto_rx_rec *client, int slot,
						 void **handle)
{
	struct punto_rx_slot *s;
	int ch;

	if ((unsigned int)slot >= PUNTO_SLOTS || !handle || !client)
		return -EINVAL;
	s = &ctx.rx[slot];
	mutex_lock(&puntofan_reg_lock);
	if (s->in_use || !try_module_get(THIS_MODULE)) {
		mutex_unlock(&puntofan_reg_lock);
		return -EINVAL;
	}
	s->client = client;
	for (ch = 0; ch < PUNTO_CHANNELS; ch++) {
		s->ind_flag[ch] = 0;
		s->rxind_i[ch] = 0;
		s->rxind_o[ch] = 0;
	}
	s->rxpak = 0;
	s->rxbytes = 0;
	s->rxerr = 0;
	// Passes on what the record holds now. puntofan_init() stored NULL in indication, word2 and
	// word3, so the client sees other values only if the punt module has filled them in since.
	client->indication = ctx.rx_rec.indication;
	client->word2 = ctx.rx_rec.word2;
	client->word3 = ctx.rx_rec.word3;
	client->word5 = ctx.rx_rec.word5;
	*handle = s;
	smp_store_release(&s->in_use, 1);
	mutex_unlock(&puntofan_reg_lock);
	return 0;
}

/* Frees the slot and waits until no call into its client is running. */
static int deregister(u32 *in_use)
{
	u32 was;

	mutex_lock(&puntofan_reg_lock);
	was = *in_use;
	smp_store_release(in_use, 0);
	mutex_unlock(&puntofan_reg_lock);
	// Waits outside the mutex, so a slow client handler does not hold up other registrations. The
	// module reference is dropped only after the wait.
	synchronize_srcu(&puntofan_srcu);
	if (was)
		module_put(THIS_MODULE);
	return 0;
}

static int punto_deregister_dispatcher_tx_pkt_func(void *handle)
{
	struct punto_tx_slot *s = tx_slot_of(handle);

	return s ? deregister(&s->in_use) : -EINVAL;
}

static int punto_deregister_dispatcher_rx_pkt_func(void *handle)
{
	struct punto_rx_slot *s = rx_slot_of(handle);

	return s ? deregister(&s->in_use) : -EINVAL;
}

/* ---- /proc/driver/punto_dispatcher ---- */
static int punto_dispatcher_show(struct seq_file *m, void *v)
{
	int i, ch;

	seq_puts(m, "TX:\n");
	for (i = 0; i < PUNTO_SLOTS; i++) {
		// Takes no lock and does not look at in_use, so a freed slot still shows its last client
		// pointer and counters until the next registration resets them.
		const struct punto_tx_slot *s = &ctx.tx[i];

		seq_printf(m, "====> order:0x%-10x  filter:%p  tx_h:%p\n", i, (void *)s->filter,
			   s->client);
		seq_printf(m, "      txpak:%-20llu  txbytes:%-20llu  txerr:%-20llu\n", s->txpak,
			   s->txbytes, s->txerr);
	}
	seq_puts(m, "\nRX:\n");
	for (i = 0; i < PUNTO_SLOTS; i++) {
		const struct punto_rx_slot *s = &ctx.rx[i];

		seq_printf(m, "====> order:0x%-10x  rx_h:%p\n", i, s->client);
		seq_printf(m, "      rxpak:%-20llu      rxbytes:%-20llu     rxerr:%-20llu\n",
			   s->rxpak, s->rxbytes, s->rxerr);
		for (ch = 0; ch < PUNTO_CHANNELS; ch++)
			seq_printf(m, "      rx_ind[%d]:%-20d  rxind_i[%d]:%-20llu  rxind_o[%d]:%-20llu\n",
				   ch, s->ind_flag[ch], ch, s->rxind_i[ch], ch, s->rxind_o[ch]);
	}
	return 0;
}

/* ---- load and unload ---- */
static void puntofan_detach(void)
{
	memset(&ctx.tx_rec, 0, sizeof(ctx.tx_rec));
	ctx.rx_rec.handler = NULL;
	ctx.rx_rec.indication = NULL;
	ctx.rx_rec.word2 = NULL;
	ctx.rx_rec.word3 = NULL;
	ctx.rx_rec.word4 = NULL;
	ctx.rx_rec.flags = 0;
	punto_register_ht_tx_pkt_handler(&ctx.tx_rec);
	punto_register_ht_rx_pkt_handler(&ctx.rx_rec);
	WRITE_ONCE(punto_register_dispatcher_tx_pkt_handler, NULL);
	WRITE_ONCE(punto_register_dispatcher_rx_pkt_handler, NULL);
	WRITE_ONCE(punto_deregister_dispatcher_tx_pkt_handler, NULL);
	WRITE_ONCE(punto_deregister_dispatcher_rx_pkt_handler, NULL);
	WRITE_ONCE(punto_dispatcher_rx_indication, NULL);
	/* No handler call that started before may still be running. */
	synchronize_srcu(&puntofan_srcu);
}

static int __init puntofan_init(void)
{
	int i;

	for (i = 0; i < PUNTO_SLOTS; i++) {
		ctx.rx[i].in_use = 0;
		ctx.tx[i].in_use = 0;
	}
	ctx.rx_order = 1;
	ctx.tx_rec.handler = punto_dispatcher_tx_pkt_handler;
	ctx.tx_rec.word1 = NULL;
	ctx.tx_rec.word2 = NULL;
	ctx.tx_rec.word3 = NULL;
	ctx.tx_rec.stat = punto_dispatcher_tx_pkt_stat;
	ctx.tx_rec.flags = 0;
	ctx.rx_rec.handler = punto_dispatcher_rx_pkt_handler;
	ctx.rx_rec.indication = NULL;
	ctx.rx_rec.word2 = NULL;
	ctx.rx_rec.word3 = NULL;
	ctx.rx_rec.word4 = NULL;
	ctx.rx_rec.flags = 0;
	// From here on the punt module may call the handlers; with no slot in use they return 0 until
	// a client registers through the variables set below.
	punto_register_ht_tx_pkt_handler(&ctx.tx_rec);
	punto_register_ht_rx_pkt_handler(&ctx.rx_rec);
	WRITE_ONCE(punto_register_dispatcher_tx_pkt_handler, punto_register_dispatcher_tx_pkt_func);
	WRITE_ONCE(punto_register_dispatcher_rx_pkt_handler, punto_register_dispatcher_rx_pkt_func);
	WRITE_ONCE(punto_deregister_dispatcher_tx_pkt_handler,
		   punto_deregister_dispatcher_tx_pkt_func);
	WRITE_ONCE(punto_deregister_dispatcher_rx_pkt_handler,
		   punto_deregister_dispatcher_rx_pkt_func);
	WRITE_ONCE(punto_dispatcher_rx_indication, punto_dispatcher_rx_indication_func);
	if (!proc_create_single("driver/punto_dispatcher", 0444, NULL, punto_dispatcher_show)) {
		if (err_flag)
			pr_err("punto_dispatcher: Failed to create proc entry for driver/punto_dispatcher\n");
		puntofan_detach();
		return -ENXIO;
	}
	return 0;
}

static void __exit puntofan_exit(void)
{
	// Each registered client holds a module reference, so an ordinary unload gets here only when
	// no slot is in use.
	puntofan_detach();
	remove_proc_entry("driver/punto_dispatcher", NULL);
}

module_init(puntofan_init);
module_exit(puntofan_exit);
MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("PUNTO-DISPATCHER module");
MODULE_VERSION("1.0");
