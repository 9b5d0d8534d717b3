// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the platform kernel's dual-stack additions:
 * inet_dualstack_handler records the protocol and the frame's bytes from
 * data and returns a scripted result; the control file /proc/dualstack_stub
 * injects a frame into the extra receive hook of the device "wirelet",
 * optionally as a clone whose original it keeps and compares afterwards.
 *
 * Commands (one per write): result N | reset | inject HEX | inject-clone HEX
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/ctype.h>
#include <linux/etherdevice.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>

#include "dualstack.h"

// Serves one proc file: a write is parsed as a command, a read prints the state the commands and
// the handler left behind. An inject builds a packet and runs the device's hook on it; if the hook
// calls the handler, the call is recorded under record_lock and gets the scripted result. That
// result must therefore be set before the inject that should see it. Builds without the device
// operation keep one registered hook under hook_lock.
#define STUB_BYTES 2048
// Two hex digits a byte plus room for the command word: 2 * 2048 + 32 = 4128, so a write may be at
// most 4127 bytes.
#define STUB_CMD_MAX (2 * STUB_BYTES + 32)

static DEFINE_SPINLOCK(record_lock);
static int scripted_result;
static int calls;
static int last_proto;
static int last_orphaned;
static unsigned int last_len;
static char last_dev[IFNAMSIZ];
static u8 last_bytes[STUB_BYTES];
static long inject_result;
static int inject_original = -1;     /* -1 none, 1 unchanged, 0 changed */

int inet_dualstack_handler(int proto, struct sk_buff *skb)
{
	unsigned int n;
	int ret;

	if (!skb || WARN_ON(refcount_read(&skb->users) < 1))
		return -EINVAL;
	n = min_t(unsigned int, skb->len, STUB_BYTES);
	// Bottom halves stay off while the lock is held, so a handler call in softirq context cannot
	// spin on a lock its own CPU already holds.
	spin_lock_bh(&record_lock);
	calls++;
	last_proto = proto;
	last_len = skb->len;
	// 1 only when the frame has neither a socket nor a destructor left.
	last_orphaned = !skb->sk && !skb->destructor;
	strscpy(last_dev, skb->dev ? skb->dev->name : "", IFNAMSIZ);
	// Unlike a plain memcpy, this also reaches bytes held in page fragments.
	if (skb_copy_bits(skb, 0, last_bytes, n))
		n = 0;
	// A frame without a device is still counted and recorded; only the result differs.
	ret = skb->dev ? scripted_result : -ENODEV;
	spin_unlock_bh(&record_lock);
	return ret;
}
EXPORT_SYMBOL(inet_dualstack_handler);

#ifndef HAVE_NDO_DUALSTACK_RCV
/* Stock kernels: the hook of one device, registered by its driver. */
static DEFINE_MUTEX(hook_lock);
// One slot: attaching a second device replaces the first.
static struct net_device *hook_dev;
static dualstack_rcv_t hook_fn;

int dualstack_rcv_attach(struct net_device *dev, dualstack_rcv_t fn)
{
	mutex_lock(&hook_lock);
	hook_dev = dev;
	hook_fn = fn;
	mutex_unlock(&hook_lock);
	return 0;
}
EXPORT_SYMBOL(dualstack_rcv_attach);

void dualstack_rcv_detach(struct net_device *dev)
{
	mutex_lock(&hook_lock);
	// A device that no longer holds the slot must not clear another's registration.
	if (hook_dev == dev) {
		hook_dev = NULL;
		hook_fn = NULL;
	}
	mutex_unlock(&hook_lock);
}
EXPORT_SYMBOL(dualstack_rcv_detach);

dualstack_rcv_t dualstack_rcv_of(struct net_device *dev)
{
	// Takes no lock: inject calls this with hook_lock held, and a kernel mutex cannot be taken
	// twice by its owner.
	return dev == hook_dev ? hook_fn : NULL;
}
EXPORT_SYMBOL(dualstack_rcv_of);

#define hook_lock_take() mutex_lock(&hook_lock)
#define hook_lock_drop() mutex_unlock(&hook_lock)
#else
#define hook_lock_take() do { } while (0)
#define hook_lock_drop() do { } while (0)
#endif

// Converts digit pairs up to the first blank or the end and returns the byte count, 0 for empty
// text. "0a1f" gives 0x0a, 0x1f; an odd digit, a non-hex character or more than max bytes gives
// -EINVAL.
static int parse_hex(const char *s, u8 *out, size_t max)
{
	size_t n = 0;
	int hi, lo;

	while (*s && !isspace(*s)) {
		hi = hex_to_bin(s[0]);
		lo = s[1] ? hex_to_bin(s[1]) : -1;
		if (hi < 0 || lo < 0 || n == max)
			return -EINVAL;
		out[n++] = hi << 4 | lo;
		s += 2;
	}
	return n;
}

/* Hands a packet to the device's hook as the platform kernel does: data at
 * the network header, the link-layer header position 14 bytes before it. */
static long inject(const u8 *pkt, int len, bool clone)
{
	struct sk_buff *skb, *orig = NULL;
	struct net_device *dev;
	unsigned int head_len = 0;
	dualstack_rcv_t hook;
	u8 *before = NULL;
	long ret;

	dev = dev_get_by_name(&init_net, "wirelet");
	if (!dev)
		return -ENODEV;
	skb = alloc_skb(len + NET_SKB_PAD, GFP_KERNEL);
	if (!skb) {
		dev_put(dev);
		return -ENOMEM;
	}
	skb_reserve(skb, NET_SKB_PAD);
	skb_put_data(skb, pkt, len);
	skb->dev = dev;
	skb_reset_network_header(skb);
	skb_set_mac_header(skb, -ETH_HLEN);
	if (clone) {
		orig = skb;
		head_len = skb_tail_pointer(orig) - orig->head;
		// The clone shares this buffer, so a hook that writes without copying first changes the
		// original too. The snapshot runs from head to tail, so it covers the headroom as well.
		before = kmemdup(orig->head, head_len, GFP_KERNEL);
		skb = before ? skb_clone(orig, GFP_KERNEL) : NULL;
		if (!skb) {
			kfree(before);
			kfree_skb(orig);
			dev_put(dev);
			return -ENOMEM;
		}
	}
	// Held across the call, so a detach waits until the hook has returned.
	hook_lock_take();
	hook = dualstack_rcv_of(dev);
	if (hook) {
		// The hook takes over the frame; it is not touched or freed here afterwards.
		ret = hook(skb, dev);
	} else {
		kfree_skb(skb);
		ret = -EOPNOTSUPP;
	}
	hook_lock_drop();
	if (orig) {
		inject_original = !memcmp(before, orig->head, head_len);
		kfree(before);
		kfree_skb(orig);
	}
	dev_put(dev);
	return ret;
}

static ssize_t stub_write(struct file *file, const char __user *buf, size_t count, loff_t *pos)
{
	char *cmd, *arg;
	u8 *pkt;
	int n, v;

	if (count >= STUB_CMD_MAX)
		return -EINVAL;
	cmd = kmalloc(count + 1, GFP_KERNEL);
	if (!cmd)
		return -ENOMEM;
	if (copy_from_user(cmd, buf, count)) {
		kfree(cmd);
		return -EFAULT;
	}
	cmd[count] = '\0';
	arg = strchr(cmd, ' ');
	n = -EINVAL;
	if (arg)
		*arg++ = '\0';
	// The argument is trimmed because a shell's echo ends it with a newline; base 0 also accepts
	// hex such as 0x10.
	if (!strcmp(cmd, "result") && arg && !kstrtoint(strim(arg), 0, &v)) {
		WRITE_ONCE(scripted_result, v);
		n = 0;
	} else if (!strcmp(strim(cmd), "reset")) {
		spin_lock_bh(&record_lock);
		calls = 0;
		// A zero length is enough to hide the old bytes, since reading prints only last_len of
		// them. The scripted result survives a reset.
		last_len = 0;
		spin_unlock_bh(&record_lock);
		inject_original = -1;
		n = 0;
	} else if ((!strcmp(cmd, "inject") || !strcmp(cmd, "inject-clone")) && arg) {
		pkt = kmalloc(STUB_BYTES, GFP_KERNEL);
		n = pkt ? parse_hex(strim(arg), pkt, STUB_BYTES) : -ENOMEM;
		// The hook's result does not become the write's result; it is read back from the inject
		// line.
		if (n > 0)
			inject_result = inject(pkt, n, !strcmp(cmd, "inject-clone"));
		kfree(pkt);
		n = n > 0 ? 0 : -EINVAL;
	}
	kfree(cmd);
	return n ? n : count;
}

// May run again with a larger buffer when the output does not fit, so it must not change any
// state.
static int stub_show(struct seq_file *m, void *v)
{
	unsigned int i, n;

	spin_lock_bh(&record_lock);
	seq_printf(m, "calls %d\nproto %d\nlen %u\norphaned %d\ndev %s\ndata ", calls, last_proto,
		   last_len, last_orphaned, last_dev);
	// The len line gives the true length while the data stops at the buffer: a 3000-byte frame
	// prints len 3000 and 2048 bytes.
	n = min_t(unsigned int, last_len, STUB_BYTES);
	for (i = 0; i < n; i++)
		seq_printf(m, "%02x", last_bytes[i]);
	spin_unlock_bh(&record_lock);
	seq_printf(m, "\ninject %ld original %s\n", inject_result,
		   inject_original < 0 ? "-" : inject_original ? "unchanged" : "changed");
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

static int __init dualstack_stub_init(void)
{
	stub_entry = proc_create("dualstack_stub", 0600, NULL, &stub_proc_ops);
	return stub_entry ? 0 : -ENOMEM;
}

static void __exit dualstack_stub_exit(void)
{
	proc_remove(stub_entry);
}

module_init(dualstack_stub_init);
module_exit(dualstack_stub_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in for the platform kernel's dual-stack handler and receive hook");
