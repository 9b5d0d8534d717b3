// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the punt module: it keeps the dispatcher's receive and
 * transmit records, fills the words that belong to it, offers the five
 * function-pointer variables, and records each receive indication.  Its
 * control file /proc/punto_stub drives the dispatcher (receive frames,
 * transmit descriptors, statistics requests) and two test clients whose
 * answers are scripted: take n bytes, take nothing, fail, or block until
 * released.  Reading the file shows what happened.
 *
 * Commands (one per write):
 *   rx CH FLAGS | tx LEN | stat
 *   reg C rx|tx|txdefault SLOT | dereg C|foreign rx|tx | ind C CH
 *   answer C rx|tx take N|nothing|error|block N | filter C accept|refuse
 *   statfn C none|ok|fail | release C | reset | squat | unsquat
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "punto.h"

// Entries kept in each log. The counters run on past this, so every loop over a log must stop at
// both limits.
#define STUB_LOG 64
#define STUB_CLIENTS 2

// These five start out empty, and each call through them below first tests for NULL and gives an
// error if the dispatcher has not filled them.
int (*punto_register_dispatcher_tx_pkt_handler)(struct punto_tx_rec *client,
						punto_tx_filter_t filter, int slot, void **handle);
EXPORT_SYMBOL(punto_register_dispatcher_tx_pkt_handler);
int (*punto_register_dispatcher_rx_pkt_handler)(struct punto_rx_rec *client, int slot,
						void **handle);
EXPORT_SYMBOL(punto_register_dispatcher_rx_pkt_handler);
int (*punto_deregister_dispatcher_tx_pkt_handler)(void *handle);
EXPORT_SYMBOL(punto_deregister_dispatcher_tx_pkt_handler);
int (*punto_deregister_dispatcher_rx_pkt_handler)(void *handle);
EXPORT_SYMBOL(punto_deregister_dispatcher_rx_pkt_handler);
int (*punto_dispatcher_rx_indication)(int channel, void *handle, void *arg1, void *arg2);
EXPORT_SYMBOL(punto_dispatcher_rx_indication);

/* The punt module's own values of the words it owns. */
static int stub_word2, stub_word3, stub_word4, stub_word5, stub_txword1, stub_txword2,
	stub_txword3;
// Only the addresses of these matter: they are recognisable opaque arguments, and
// stub_indication() compares two of them to see whether they arrived unchanged.
static int rx_arg, rx_ctx, ind_arg1, ind_arg2, stat_arg;

/* The records in use (none once a record with an empty word 0 came), and
 * copies of the last ones registered, for the control file. */
static struct punto_rx_rec *rx_rec;
static struct punto_tx_rec *tx_rec;
static struct punto_rx_rec rx_seen;
static struct punto_tx_rec tx_seen;
static bool rx_registered, tx_registered;

// TAKE is 0, so a zero-filled client starts out taking 0 bytes, which for receive means nothing
// was taken.
enum answer { TAKE, NOTHING, FAIL, BLOCK };
struct stub_client {
	struct punto_rx_rec rx;
	struct punto_tx_rec tx;
	void *rx_handle;
	void *tx_handle;
	// Both arrays are indexed by direction, with the same 0 and 1 as stub_call.dir.
	int answer[2];          /* rx, tx */
	int take[2];
	int filter_accepts;
	int stat_mode;          /* 0 none, 1 ok, 2 fail */
	// The two halves of the block handshake. One pair serves both directions of a client, so a
	// release is not tied to rx or tx.
	int blocked;
	int released;
};
static struct stub_client clients[STUB_CLIENTS];
static DECLARE_WAIT_QUEUE_HEAD(stub_wq);

struct stub_call {
	int client;
	int dir;                /* 0 rx, 1 tx */
	int value;              /* channel or length */
};
struct stub_ind {
	int channel;
	int handle;             /* client whose handle came, or -1 */
	int args_ok;
};
// Guards both logs and their counters. It is taken without disabling interrupts, so the logging
// functions must not be called from an interrupt handler.
static DEFINE_SPINLOCK(log_lock);
static struct stub_call calls[STUB_LOG];
static int ncalls;
static struct stub_ind inds[STUB_LOG];
static int ninds;
// Result of the last finished command, since a write itself does not return it.
static long last;
static u32 last_word;
static u32 last_stat[6];
static struct proc_dir_entry *squatter;

static void log_call(int client, int dir, int value)
{
	spin_lock(&log_lock);
	if (ncalls < STUB_LOG) {
		calls[ncalls].client = client;
		calls[ncalls].dir = dir;
		calls[ncalls].value = value;
	}
	// Counted even when the log is full: after 70 calls the file says 70 but lists the first 64.
	ncalls++;
	spin_unlock(&log_lock);
}

// Gives -1 for a handle of neither client. The test for NULL keeps a client that never registered,
// whose saved handle is NULL, from matching an empty handle.
static int client_of_handle(void *handle, bool rx)
{
	int c;

	for (c = 0; c < STUB_CLIENTS; c++)
		if (handle && handle == (rx ? clients[c].rx_handle : clients[c].tx_handle))
			return c;
	return -1;
}

// The function placed in word 1 of a receive record. It notes whose handle came in and whether
// both opaque pointers are still those that the ind command sent.
static int stub_indication(int channel, void *handle, void *arg1, void *arg2)
{
	spin_lock(&log_lock);
	if (ninds < STUB_LOG) {
		inds[ninds].channel = channel;
		inds[ninds].handle = client_of_handle(handle, true);
		inds[ninds].args_ok = arg1 == &ind_arg1 && arg2 == &ind_arg2;
	}
	ninds++;
	spin_unlock(&log_lock);
	return 0;
}

int punto_register_ht_rx_pkt_handler(struct punto_rx_rec *rec)
{
	if (!rec)
		return -EINVAL;
	// The words are filled in before the copy to rx_seen, so the control file shows the completed
	// record. With an empty word 0 they stay as the caller left them.
	if (rec->handler) {
		rec->indication = stub_indication;
		rec->word2 = &stub_word2;
		rec->word3 = &stub_word3;
		rec->word4 = &stub_word4;
		rec->word5 = &stub_word5;
	}
	rx_seen = *rec;
	rx_registered = true;
	// The caller's own record is kept, not a copy, so it must stay valid until a record with an
	// empty word 0 replaces it; from then on drive_rx() gives -ENODEV.
	WRITE_ONCE(rx_rec, rec->handler ? rec : NULL);
	return 0;
}
EXPORT_SYMBOL(punto_register_ht_rx_pkt_handler);

int punto_register_ht_tx_pkt_handler(struct punto_tx_rec *rec)
{
	if (!rec)
		return -EINVAL;
	// Word 4, the statistics function, belongs to the caller and is left as it came.
	if (rec->handler) {
		rec->word1 = &stub_txword1;
		rec->word2 = &stub_txword2;
		rec->word3 = &stub_txword3;
	}
	tx_seen = *rec;
	tx_registered = true;
	WRITE_ONCE(tx_rec, rec->handler ? rec : NULL);
	return 0;
}
EXPORT_SYMBOL(punto_register_ht_tx_pkt_handler);

/* ---- the two test clients ---- */
static int client_answer(int c, int dir)
{
	struct stub_client *cl = &clients[c];

	switch (READ_ONCE(cl->answer[dir])) {
	case NOTHING:
		return 0;
	case FAIL:
		return -EIO;
	case BLOCK:
		// The calling task sleeps here, inside the very write that started the call, so the
		// release command must come from another task. The flag is set before the wait so that a
		// reader can see when the client is stuck.
		WRITE_ONCE(cl->blocked, 1);
		wake_up(&stub_wq);
		wait_event(stub_wq, READ_ONCE(cl->released));
		// Used up here so that the next blocked call waits again. A release sent while nobody
		// waits stays set and lets the next block through at once.
		WRITE_ONCE(cl->released, 0);
		WRITE_ONCE(cl->blocked, 0);
		wake_up(&stub_wq);
		// After the wait the scripted number is the answer: "answer 0 rx block 5" gives 5 once
		// released.
		return READ_ONCE(cl->take[dir]);
	default:
		return READ_ONCE(cl->take[dir]);
	}
}

static int client_rx(int c, u32 *result, int channel)
{
	int ret;

	// Logged before the answer is worked out, so a call that blocks is already listed while it
	// waits.
	log_call(c, 0, channel);
	ret = client_answer(c, 0);
	// The result word is written only when bytes were taken: 0xC0 for client 0, 0xC1 for client 1.
	// Otherwise it keeps what the caller put there.
	if (ret > 0)
		*result = 0xC0 + c;
	return ret;
}

// The handler's arguments do not say which client is meant, so each client has wrappers of its own
// that supply the index.
static int client0_rx(void *arg, u32 *result, u8 *flags, void *ctx, int channel)
{
	return client_rx(0, result, channel);
}

static int client1_rx(void *arg, u32 *result, u8 *flags, void *ctx, int channel)
{
	return client_rx(1, result, channel);
}

static int client_tx(int c, void *desc)
{
	log_call(c, 1, ((struct punto_desc *)desc)->len);
	return client_answer(c, 1);
}

static int client0_tx(void *desc, u32 a, u32 b) { return client_tx(0, desc); }
static int client1_tx(void *desc, u32 a, u32 b) { return client_tx(1, desc); }

static int client0_filter(void *desc, u32 a, u32 b, u32 *scratch)
{
	return READ_ONCE(clients[0].filter_accepts);
}

static int client1_filter(void *desc, u32 a, u32 b, u32 *scratch)
{
	return READ_ONCE(clients[1].filter_accepts);
}

static int client_stat(int c, u32 *counters)
{
	int i;

	// Client 0 writes 101 to 106 and client 1 writes 201 to 206. They are written even when the
	// answer is -EIO, so the figures would show if a failed request's counters were used.
	for (i = 0; i < 6; i++)
		counters[i] = (c + 1) * 100 + i + 1;
	return READ_ONCE(clients[c].stat_mode) == 1 ? 0 : -EIO;
}

static int client0_stat(u32 *counters, void *arg) { return client_stat(0, counters); }
static int client1_stat(u32 *counters, void *arg) { return client_stat(1, counters); }

// The position in these four tables is the client number; a function in the wrong place would log
// and answer for the other client.
static const punto_rx_handler_t client_rx_fns[STUB_CLIENTS] = { client0_rx, client1_rx };
static const punto_tx_handler_t client_tx_fns[STUB_CLIENTS] = { client0_tx, client1_tx };
static const punto_tx_filter_t client_filters[STUB_CLIENTS] = { client0_filter, client1_filter };
static const punto_tx_stat_t client_stats[STUB_CLIENTS] = { client0_stat, client1_stat };

/* ---- driving the dispatcher ---- */
static long drive_rx(int channel, unsigned int flags)
{
	// Read once into a local, so that a registration in between cannot turn the pointer to NULL
	// after the test.
	struct punto_rx_rec *rec = READ_ONCE(rx_rec);
	// Cut to eight bits, so 0x104 arrives as 0x04. The handler gets this copy, and what it writes
	// there is dropped.
	u8 f = flags;

	// A marker that stays in the file when no handler writes the result word.
	last_word = 0xDEAD;
	if (!rec || !rec->handler)
		return -ENODEV;
	return rec->handler(&rx_arg, &last_word, &f, &rx_ctx, channel);
}

static long drive_tx(unsigned int len)
{
	struct punto_tx_rec *rec = READ_ONCE(tx_rec);
	struct punto_desc desc = { .id = 1, .len = len };

	if (!rec || !rec->handler)
		return -ENODEV;
	return rec->handler(&desc, 11, 22);
}

static long drive_stat(void)
{
	struct punto_tx_rec *rec = READ_ONCE(tx_rec);

	// Cleared first, so six zeros in the file mean that nothing was filled in.
	memset(last_stat, 0, sizeof(last_stat));
	if (!rec || !rec->handler || !rec->stat)
		return -ENODEV;
	return rec->stat(last_stat, &stat_arg);
}

static long do_register(int c, const char *dir, int slot)
{
	struct stub_client *cl = &clients[c];

	if (!strcmp(dir, "rx")) {
		if (!punto_register_dispatcher_rx_pkt_handler)
			return -ENODEV;
		// Emptied first, so that the words shown later for this client are ones set during or
		// after this registration.
		memset(&cl->rx, 0, sizeof(cl->rx));
		cl->rx.handler = client_rx_fns[c];
		return punto_register_dispatcher_rx_pkt_handler(&cl->rx, slot, &cl->rx_handle);
	}
	if (!punto_register_dispatcher_tx_pkt_handler)
		return -ENODEV;
	memset(&cl->tx, 0, sizeof(cl->tx));
	cl->tx.handler = client_tx_fns[c];
	// Whether there is a statistics function is settled at registration: changing none to ok later
	// has no effect until the next one. Changing ok to fail works at once, because client_stat()
	// reads the mode on each call.
	cl->tx.stat = cl->stat_mode ? client_stats[c] : NULL;
	return punto_register_dispatcher_tx_pkt_handler(&cl->tx,
			strcmp(dir, "txdefault") ? client_filters[c] : NULL, slot, &cl->tx_handle);
}

static long do_deregister(const char *who, const char *dir)
{
	static u64 foreign[8];
	bool rx = !strcmp(dir, "rx");
	void *handle;
	int c;

	// An address that was never given out as a handle, for testing that it is refused.
	if (!strcmp(who, "foreign")) {
		handle = foreign;
	} else {
		if (kstrtoint(who, 10, &c) || c < 0 || c >= STUB_CLIENTS)
			return -EINVAL;
		// The saved handle is not cleared here, so a second dereg passes the same value again, and
		// a client that never registered passes NULL.
		handle = rx ? clients[c].rx_handle : clients[c].tx_handle;
	}
	if (rx)
		return punto_deregister_dispatcher_rx_pkt_handler ?
			punto_deregister_dispatcher_rx_pkt_handler(handle) : -ENODEV;
	return punto_deregister_dispatcher_tx_pkt_handler ?
		punto_deregister_dispatcher_tx_pkt_handler(handle) : -ENODEV;
}

static int parse_answer(const char *mode)
{
	if (!strcmp(mode, "take"))
		return TAKE;
	if (!strcmp(mode, "nothing"))
		return NOTHING;
	if (!strcmp(mode, "error"))
		return FAIL;
	if (!strcmp(mode, "block"))
		return BLOCK;
	return -1;
}

static int show_proc(struct seq_file *m, void *v)
{
	return 0;
}

static long run_command(char *cmd)
{
	char a[16] = "", b[16] = "", d[16] = "";
	int c = -1, x = 0, n;

	// "reg 0 tx 1" gives n = 4 with a = "reg", b = "0", d = "tx" and x = 1. The count n tells each
	// command whether its words are there.
	n = sscanf(cmd, "%15s %15s %15s %d", a, b, d, &x);
	if (n < 1)
		return -EINVAL;
	if (!strcmp(a, "rx") && n >= 3) {
		// Flags may be written in hexadecimal, as in "rx 3 0x04". The channel is not limited here,
		// so one outside the range can be sent too.
		if (kstrtoint(b, 10, &c) || kstrtoint(d, 0, &x))
			return -EINVAL;
		return drive_rx(c, x);
	}
	if (!strcmp(a, "tx") && n >= 2)
		return kstrtoint(b, 10, &x) ? -EINVAL : drive_tx(x);
	if (!strcmp(a, "stat"))
		return drive_stat();
	// Clears the logs only; scripted answers, handles and a pending release stay.
	if (!strcmp(a, "reset")) {
		spin_lock(&log_lock);
		ncalls = 0;
		ninds = 0;
		spin_unlock(&log_lock);
		return 0;
	}
	if (!strcmp(a, "squat")) {
		// Occupies this proc name so that another entry cannot be created under it. Repeating the
		// command keeps the entry already held.
		squatter = squatter ? squatter :
			proc_create_single("driver/punto_dispatcher", 0444, NULL, show_proc);
		return squatter ? 0 : -EEXIST;
	}
	if (!strcmp(a, "unsquat")) {
		proc_remove(squatter);
		squatter = NULL;
		return 0;
	}
	// Handled ahead of the client number check, because its second word may be "foreign".
	if (!strcmp(a, "dereg") && n >= 3)
		return do_deregister(b, d);
	// Every command below needs a client number, 0 or 1, as its second word.
	if (n < 2 || kstrtoint(b, 10, &c) || c < 0 || c >= STUB_CLIENTS)
		return -EINVAL;
	if (!strcmp(a, "release")) {
		WRITE_ONCE(clients[c].released, 1);
		wake_up(&stub_wq);
		return 0;
	}
	if (!strcmp(a, "filter") && n >= 3) {
		WRITE_ONCE(clients[c].filter_accepts, !strcmp(d, "accept"));
		return 0;
	}
	if (!strcmp(a, "statfn") && n >= 3) {
		WRITE_ONCE(clients[c].stat_mode, !strcmp(d, "ok") ? 1 : !strcmp(d, "fail") ? 2 : 0);
		return 0;
	}
	if (!strcmp(a, "reg") && n >= 4)
		return do_register(c, d, x);
	if (!strcmp(a, "ind") && n >= 3) {
		if (kstrtoint(d, 10, &x) || !punto_dispatcher_rx_indication)
			return -EINVAL;
		return punto_dispatcher_rx_indication(x, clients[c].rx_handle, &ind_arg1, &ind_arg2);
	}
	if (!strcmp(a, "answer") && n >= 3) {
		char mode[16] = "";
		int dir = !strcmp(d, "tx"), take = 0, k;

		// The fourth word is a mode, where the first scan wanted a number, so the line is scanned
		// again. "answer 1 tx take 40" gives mode "take" and take 40; without a number it is 0.
		if (sscanf(cmd, "%*s %*s %*s %15s %d", mode, &take) < 1)
			return -EINVAL;
		k = parse_answer(mode);
		if (k < 0)
			return -EINVAL;
		WRITE_ONCE(clients[c].take[dir], take);
		WRITE_ONCE(clients[c].answer[dir], k);
		return 0;
	}
	return -EINVAL;
}

static ssize_t stub_write(struct file *file, const char __user *buf, size_t count, loff_t *pos)
{
	char cmd[96];
	long ret;

	// Leaves room for the terminator: at most 95 bytes are accepted.
	if (count >= sizeof(cmd))
		return -EINVAL;
	if (copy_from_user(cmd, buf, count))
		return -EFAULT;
	cmd[count] = '\0';
	ret = run_command(cmd);
	WRITE_ONCE(last, ret);
	// The write succeeds even when the command failed; the command's own result is read back from
	// the "last" line.
	return count;
}

static int set_or_empty(const void *p) { return p != NULL; }

// It changes nothing, which matters because seq_file runs it again with a larger buffer when the
// output does not fit.
static int stub_show(struct seq_file *m, void *v)
{
	int i, c;

	seq_printf(m, "last %ld word %#x\n", READ_ONCE(last), last_word);
	seq_printf(m, "stat %u %u %u %u %u %u\n", last_stat[0], last_stat[1], last_stat[2],
		   last_stat[3], last_stat[4], last_stat[5]);
	spin_lock(&log_lock);
	seq_printf(m, "calls %d\n", ncalls);
	for (i = 0; i < ncalls && i < STUB_LOG; i++)
		seq_printf(m, "call %d %s %d\n", calls[i].client, calls[i].dir ? "tx" : "rx",
			   calls[i].value);
	seq_printf(m, "indications %d\n", ninds);
	for (i = 0; i < ninds && i < STUB_LOG; i++)
		seq_printf(m, "ind %d client %d args %s\n", inds[i].channel, inds[i].handle,
			   inds[i].args_ok ? "same" : "changed");
	spin_unlock(&log_lock);
	for (c = 0; c < STUB_CLIENTS; c++) {
		const struct punto_rx_rec *r = &clients[c].rx;

		// The four digits are 1 where the client's receive record holds this module's own word:
		// 1111 means that all four were passed on.
		seq_printf(m, "client %d blocked %d words %d%d%d%d txword2 %d\n", c,
			   READ_ONCE(clients[c].blocked), r->indication == stub_indication,
			   r->word2 == &stub_word2, r->word3 == &stub_word3, r->word5 == &stub_word5,
			   clients[c].tx.word2 == &stub_txword2);
	}
	seq_printf(m, "vars %d%d%d%d%d\n",
		   (punto_register_dispatcher_tx_pkt_handler != NULL),
		   (punto_register_dispatcher_rx_pkt_handler != NULL),
		   (punto_deregister_dispatcher_tx_pkt_handler != NULL),
		   (punto_deregister_dispatcher_rx_pkt_handler != NULL),
		   (punto_dispatcher_rx_indication != NULL));
	if (rx_registered)
		seq_printf(m, "rxrec %d%d%d%d%d %u\n", rx_seen.handler != NULL,
			   rx_seen.indication != NULL, set_or_empty(rx_seen.word2),
			   set_or_empty(rx_seen.word3), set_or_empty(rx_seen.word4), rx_seen.flags);
	if (tx_registered)
		seq_printf(m, "txrec %d%d%d%d%d %u\n", tx_seen.handler != NULL,
			   set_or_empty(tx_seen.word1), set_or_empty(tx_seen.word2),
			   set_or_empty(tx_seen.word3), tx_seen.stat != NULL, tx_seen.flags);
	return 0;
}

static int stub_open(struct inode *inode, struct file *file)
{
	return single_open(file, stub_show, NULL);
}

static const struct proc_ops stub_proc_ops = {
	.proc_open = stub_open,
	.proc_read = seq_read,
	.proc_write = stub_write,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
};

static struct proc_dir_entry *stub_entry;

static int __init punto_stub_init(void)
{
	stub_entry = proc_create("punto_stub", 0600, NULL, &stub_proc_ops);
	return stub_entry ? 0 : -ENOMEM;
}

static void __exit punto_stub_exit(void)
{
	// proc_remove() accepts NULL, so no squat is needed beforehand. Removing the control file
	// waits for writes in progress, so release a blocked client before unloading.
	proc_remove(squatter);
	proc_remove(stub_entry);
}

module_init(punto_stub_init);
module_exit(punto_stub_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in for the punt module, with two scripted dispatcher clients");
