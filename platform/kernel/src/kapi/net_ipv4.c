/*
 * The IPv4 stack around the modules: the route table a test fills, local
 * output (length, checksum, headroom, capture, scripted result), protocol
 * handlers, delivery of packets and ICMP errors in softirq context, and
 * the receive entry points, which check what a module hands them.
 */
#include "net_internal.h"
#include <linux/etherdevice.h>
#include <linux/ip.h>
#include <linux/net.h>
#include <linux/rcupdate.h>
#include <net/ip.h>
#include <net/protocol.h>
#include <asm/unaligned.h>
#include <net/route.h>

/* ---- captures ---- */
struct capture {
	/* The record and its bytes are separate allocations: bytes holds rec.len bytes, or a single
	   byte for an empty packet. The two are freed together by capture_free. */
	struct uk_capture rec;
	unsigned char *bytes;
	struct capture *next;
};
#define MAX_CAPTURES 10000
/* Guards the list, its tail and its count. Result codes are read under it too, but
   uk_net_script_result stores them atomically without taking it. */
static volatile int cap_lock;
static struct capture *cap_head, *cap_tail;
static size_t cap_count;
/* Indexed by capture kind and zero until scripted. A scripted value stays in force for later
   captures of that kind; uk_net_capture_clear leaves it alone. */
static int scripted[4];
static unsigned long local_out_reallocs;

static void capture_free(struct capture *c)
{
	ukk_free(c->bytes);
	ukk_free(c);
}

/* IPv4 options state in the control buffer that ip_local_out would act on. */
static int ipcb_stale(const struct sk_buff *skb)
{
	const unsigned char *p = (const unsigned char *)IPCB(skb);
	size_t i;

	/* Any nonzero byte in the inet_skb_parm part of the control buffer counts as stale; what lies
	   behind that part is ignored. */
	for (i = 0; i < sizeof(struct inet_skb_parm); i++)
		if (p[i])
			return 1;
	return 0;
}

/* Takes over the caller's reference to skb whatever the result, so a caller must not touch the
   packet afterwards. The kind also indexes scripted, so it has to be one of the UK_CAPTURE_ values
   that fit there. */
int ukk_capture(int kind, struct sk_buff *skb, struct net *net, const char *dev, int realloc)
{
	struct capture *c = ukk_zalloc(sizeof(*c)), *drop = NULL;
	/* Header positions are offsets from head, so data is expressed the same way to compare them. */
	unsigned int data_off = skb->data - skb->head;
	int result;

	c->rec.kind = kind;
	c->rec.ns = net ? net->uk_index : -1;
	strscpy(c->rec.dev, dev ? dev : "", sizeof(c->rec.dev));
	c->rec.protocol = ntohs(skb->protocol);
	c->rec.pkt_type = skb->pkt_type;
	c->rec.ip_summed = skb->ip_summed;
	c->rec.bh_disabled = in_softirq() || irqs_disabled();
	c->rec.in_softirq = in_serving_softirq() != 0;
	c->rec.headroom = skb_headroom(skb);
	c->rec.mac_set = skb_mac_header_was_set(skb);
	/* The casts to long keep the difference signed: a link-layer header at offset 50 with data at
	   64 is recorded as -14, while the unsigned subtraction would wrap. */
	c->rec.mac_offset = c->rec.mac_set ? (long)skb->mac_header - (long)data_off : 0;
	c->rec.network_offset = (long)skb->network_header - (long)data_off;
	/* The record shows the bytes there, also those past tail. */
	if (c->rec.mac_set && skb->mac_header + sizeof(c->rec.mac) <= skb->end)
		uk_mem_copy_raw(c->rec.mac, skb_mac_header(skb), sizeof(c->rec.mac));
	c->rec.has_dst = skb_dst(skb) != NULL;
	c->rec.has_ct = skb->_nfct != 0;
	c->rec.has_sk = skb->sk != NULL;
	c->rec.len = skb->len;
	c->rec.realloc = realloc;
	if (kind == UK_CAPTURE_IP_LOCAL_OUT)
		c->rec.ipcb_stale = ipcb_stale(skb);
	c->bytes = ukk_zalloc(skb->len ? skb->len : 1);
	/* Gathers the linear part and the fragments into one flat copy, so readers of a capture need
	   not know how the packet was laid out. */
	skb_copy_bits(skb, 0, c->bytes, skb->len);
	ukk_raw_lock(&cap_lock);
	if (cap_tail)
		cap_tail->next = c;
	else
		cap_head = c;
	cap_tail = c;
	/* Capture 10001 pushes out the oldest one, after which index 0 names what used to be index 1.
	   The list still holds other entries then, so cap_tail stays valid. */
	if (++cap_count > MAX_CAPTURES) {
		drop = cap_head;
		cap_head = drop->next;
		cap_count--;
	}
	result = scripted[kind];
	ukk_raw_unlock(&cap_lock);
	if (drop)
		capture_free(drop);
	/* Has to come last, since the record and the byte copy above are read from the packet. */
	ukk_skb_consume(skb);
	return result;
}

size_t uk_net_capture_count(void)
{
	size_t n;

	ukk_raw_lock(&cap_lock);
	n = cap_count;
	ukk_raw_unlock(&cap_lock);
	return n;
}

/* Returns the packet's full length even when fewer bytes fit: a 60-byte packet read with size 20
   copies 20 bytes and returns 60. An index past the end gives -1, and either output pointer may be
   null. */
long uk_net_capture_get(size_t i, struct uk_capture *cap, void *bytes, size_t size)
{
	struct capture *c;
	long len = -1;

	ukk_raw_lock(&cap_lock);
	/* Walks i steps from the oldest capture. With two captures and i = 2 the walk ends on null,
	   which leaves len at -1. */
	for (c = cap_head; c && i; c = c->next)
		i--;
	if (c) {
		if (cap)
			*cap = c->rec;
		if (bytes)
			memcpy(bytes, c->bytes, c->rec.len < size ? c->rec.len : size);
		len = c->rec.len;
	}
	ukk_raw_unlock(&cap_lock);
	return len;
}

void uk_net_capture_clear(void)
{
	struct capture *c;

	/* The whole list is detached under the lock and freed after it is released, so captures
	   arriving meanwhile start a new list. */
	ukk_raw_lock(&cap_lock);
	c = cap_head;
	cap_head = cap_tail = NULL;
	cap_count = 0;
	ukk_raw_unlock(&cap_lock);
	while (c) {
		struct capture *next = c->next;

		capture_free(c);
		c = next;
	}
}

void uk_net_script_result(int kind, int result)
{
	/* Kinds outside 1 to 3 are silently ignored, which keeps the store inside the array. */
	if (kind > 0 && kind < (int)ARRAY_SIZE(scripted))
		__atomic_store_n(&scripted[kind], result, __ATOMIC_SEQ_CST);
}

unsigned long uk_net_ip_local_out_reallocs(void)
{
	return __atomic_load_n(&local_out_reallocs, __ATOMIC_SEQ_CST);
}

/* ---- receive entry points ---- */
/* One's complement has two zeros: a sum that folds to 0x0000 and one that
 * folds to 0xffff are the same checksum, so a complete checksum kept up to
 * date by subtraction may hold either form of the bytes' sum. */
static bool same_csum(__wsum a, __wsum b)
{
	/* The remainder maps both 0x0000 and 0xffff to 0 and leaves other values alone, so 0x1234
	   still equals only 0x1234. */
	return (u16)csum_fold(a) % 0xffff == (u16)csum_fold(b) % 0xffff;
}

/* Reports what is wrong but refuses nothing: the callers capture the packet either way, so a test
   sees both the report and the record. */
static void check_received(struct sk_buff *skb, const char *what)
{
	unsigned int data_off = skb->data - skb->head;

	if (!skb->dev)
		uk_report("%s: the packet has no device", what);
	if (!skb->protocol)
		uk_report("%s: the packet's protocol is not set", what);
	if (skb_dst(skb))
		uk_report("%s: a route is still attached (a stale dst from an outer packet)", what);
	if (skb->_nfct)
		uk_report("%s: a conntrack entry is still attached (from an outer packet)", what);
	if (!skb_mac_header_was_set(skb))
		uk_report("%s: the link-layer header position is not set", what);
	else if (skb->mac_header > data_off)
		uk_report("%s: the link-layer header position lies beyond data", what);
	if (skb->network_header != data_off)
		uk_report("%s: the network header is not at data (not reset)", what);
	/* Limited to linear packets because csum_partial runs straight over skb->len bytes from data,
	   which would leave the buffer if part of them were in pages. */
	if (skb->ip_summed == CHECKSUM_COMPLETE && !skb_is_nonlinear(skb) &&
	    !same_csum(skb->csum, csum_partial(skb->data, skb->len, 0)))
		uk_report("%s: the checksum state does not match the packet's bytes", what);
}

int netif_rx(struct sk_buff *skb)
{
	if (!ukk_skb_ok(skb, "netif_rx"))
		return NET_RX_DROP;
	/* in_interrupt is also true while bottom halves are merely disabled, so a caller in process
	   context passes after local_bh_disable. */
	if (!in_interrupt() && !irqs_disabled())
		uk_report("netif_rx called with bottom halves enabled: the receive softirq is "
			  "left pending");
	check_received(skb, "netif_rx");
	return ukk_capture(UK_CAPTURE_NETIF_RX, skb, skb->dev ? dev_net(skb->dev) : NULL,
			   skb->dev ? skb->dev->name : NULL, 0);
}

int netif_receive_skb(struct sk_buff *skb)
{
	if (!ukk_skb_ok(skb, "netif_receive_skb"))
		return NET_RX_DROP;
	if (!in_softirq())
		uk_report("netif_receive_skb called outside softirq context");
	check_received(skb, "netif_receive_skb");
	return ukk_capture(UK_CAPTURE_NETIF_RECEIVE_SKB, skb, skb->dev ? dev_net(skb->dev) : NULL,
			   skb->dev ? skb->dev->name : NULL, 0);
}

/* ---- routes ---- */
struct route {
	/* A zero oif, saddr or daddr matches anything. The addresses are compared with the flow's as
	   they are, so they must be given in network byte order. A nonzero err makes the lookup fail
	   with that code, and dev is then empty. */
	int ns, oif, err;
	__be32 saddr, daddr;
	char dev[IFNAMSIZ];
};
#define MAX_ROUTES 64
static volatile int route_lock;
/* The first match in order of insertion wins, so a specific route has to be added before a
   wildcard that covers it. */
static struct route routes[MAX_ROUTES];
static int nroutes;

int uk_net_route_add(int ns, int oif, unsigned int saddr, unsigned int daddr,
		     const char *dev_name, int err)
{
	struct route *r;

	/* Only the name's presence and length are checked; the device itself is looked up when the
	   route is used. A route that carries an error needs no device name. */
	if (!ukk_net_by_index(ns) || (!err && (!dev_name || strlen(dev_name) >= IFNAMSIZ)))
		return -EINVAL;
	ukk_raw_lock(&route_lock);
	if (nroutes == MAX_ROUTES) {
		ukk_raw_unlock(&route_lock);
		return -ENOSPC;
	}
	r = &routes[nroutes++];
	r->ns = ns;
	r->oif = oif;
	r->saddr = saddr;
	r->daddr = daddr;
	r->err = err;
	strscpy(r->dev, err ? "" : dev_name, IFNAMSIZ);
	ukk_raw_unlock(&route_lock);
	return 0;
}

void uk_net_route_clear(void)
{
	ukk_raw_lock(&route_lock);
	nroutes = 0;
	ukk_raw_unlock(&route_lock);
}

struct rtable *ip_route_output_flow(struct net *net, struct flowi4 *flp, const struct sock *sk)
{
	/* Starting from this error means that a table without a match needs no separate case below. */
	struct route found = { .err = -ENETUNREACH };
	struct net_device *dev;
	struct rtable *rt;
	int i;

	(void)sk;
	ukk_raw_lock(&route_lock);
	for (i = 0; i < nroutes; i++) {
		const struct route *r = &routes[i];

		if (r->ns == net->uk_index && (!r->oif || r->oif == flp->flowi4_oif) &&
		    (!r->saddr || r->saddr == flp->saddr) && (!r->daddr || r->daddr == flp->daddr)) {
			/* Copied out so that the lock can be dropped before the device lookup. */
			found = *r;
			break;
		}
	}
	ukk_raw_unlock(&route_lock);
	if (found.err)
		return ERR_PTR(found.err);
	dev = __dev_get_by_name(net, found.dev);
	if (!dev)
		return ERR_PTR(-ENODEV);
	/* A wildcard route must still agree with the interface the flow asked for: oif 3 against a
	   device with index 5 is unreachable. */
	if (flp->flowi4_oif && flp->flowi4_oif != dev->ifindex)
		return ERR_PTR(-ENETUNREACH);
	rt = ukk_zalloc(sizeof(*rt));
	rt->dst.dev = dev;
	/* The single reference belongs to the caller. It is given up through dst_release, directly or
	   when a packet carrying the route is freed. */
	atomic_set(&rt->dst.__refcnt, 1);
	return rt;
}

/* ---- local output ---- */
void ip_send_check(struct iphdr *iph)
{
	/* The field is part of the summed header, so it must be zero while the sum is taken. */
	iph->check = 0;
	iph->check = ip_fast_csum((const u8 *)iph, iph->ihl);
}

/* Once the buffer passes the first check it is consumed on every path, errors included, so the
   caller must not free it again. */
int ip_local_out(struct net *net, struct sock *sk, struct sk_buff *skb)
{
	struct dst_entry *dst;
	u8 *iph;
	int realloc = 0;

	(void)sk;
	if (!ukk_skb_ok(skb, "ip_local_out"))
		return -EINVAL;
	dst = skb_dst(skb);
	if (!dst || !dst->dev) {
		uk_report("ip_local_out without a route attached (the kernel dereferences it)");
		ukk_skb_consume(skb);
		return -EINVAL;
	}
	/* The checksum covers the header's own length (IHL). */
	if (skb_network_offset(skb) || skb_headlen(skb) < sizeof(struct iphdr) ||
	    skb_headlen(skb) < (skb->data[0] & 15) * 4U) {
		uk_report("ip_local_out: the IPv4 header is not at data, linear");
		ukk_skb_consume(skb);
		return -EINVAL;
	}
	/* The header may lie at any alignment, as the kernel takes it on x86:
	 * its length and checksum are stored byte-wise. */
	iph = skb_network_header(skb);
	/* The length must be stored before the checksum, which covers it. It counts the whole packet,
	   paged bytes included. */
	put_unaligned(htons(skb->len), (__be16 *)(iph + offsetof(struct iphdr, tot_len)));
	put_unaligned(0, (__sum16 *)(iph + offsetof(struct iphdr, check)));
	/* The low four bits of the first byte count 32-bit words: 0x45 gives 5, a 20-byte header. */
	put_unaligned(ip_fast_csum(iph, iph[0] & 15),
		      (__sum16 *)(iph + offsetof(struct iphdr, check)));
	/* ip_finish_output2 copies a packet short of the device's headroom. */
	if (skb_headroom(skb) < LL_RESERVED_SPACE(dst->dev)) {
		/* The packet is not really copied here; the shortfall is counted and noted in the capture
		   so a test can tell that more headroom was needed. */
		realloc = 1;
		__atomic_add_fetch(&local_out_reallocs, 1, __ATOMIC_SEQ_CST);
	}
	return ukk_capture(UK_CAPTURE_IP_LOCAL_OUT, skb, net, dst->dev->name, realloc);
}

/* ---- protocol handlers ---- */
static const struct net_protocol *protos[256];

int inet_add_protocol(const struct net_protocol *prot, unsigned char num)
{
	const struct net_protocol *none = NULL;

	/* The slot is claimed only while it is empty, so a second registration for the same number
	   returns -1 and leaves the first in place. */
	return __atomic_compare_exchange_n(&protos[num], &none, prot, 0, __ATOMIC_SEQ_CST,
					   __ATOMIC_SEQ_CST) ? 0 : -1;
}

int inet_del_protocol(const struct net_protocol *prot, unsigned char num)
{
	const struct net_protocol *expected = prot;
	/* Clears the slot only if it still holds this very handler; otherwise the entry stays and -1
	   is returned. The wait below happens in both cases. */
	int ret = __atomic_compare_exchange_n(&protos[num], &expected, NULL, 0, __ATOMIC_SEQ_CST,
					      __ATOMIC_SEQ_CST) ? 0 : -1;

	synchronize_rcu();   /* no handler runs when this returns */
	return ret;
}

void ukk_proto_leftovers(struct ukk_scan *s)
{
	int i;

	for (i = 0; i < 256; i++) {
		if (ukk_owned(s, protos[i])) {
			ukk_scan_emit(s, "IPv4 protocol %d handler still registered", i);
			/* Emptying the slot keeps later deliveries from calling into a module that has gone. */
			protos[i] = NULL;
		}
	}
}

/* Only its address is used, as a nonzero conntrack value. Nothing counts references to it, and
   nf_reset_ct simply clears the field. */
static unsigned long ct_marker;

static struct net_device *arrival_dev(int ns)
{
	struct net *net = ukk_net_by_index(ns);
	struct net_device *dev;

	if (!net)
		return NULL;
	dev = ukk_first_plain_dev(net);
	/* A namespace without a plain device gets an eth0 on demand, so a test need not create one
	   before delivering packets. */
	if (!dev && !uk_netdev_add_plain("eth0", ns))
		dev = ukk_first_plain_dev(net);
	return dev;
}

/* An IPv4 packet as the input path leaves it: on an arrival device, the
 * Ethernet header before the network header, an input route and a
 * conntrack entry attached. */
static struct sk_buff *input_skb(struct net_device *dev, const void *pkt, size_t len,
				 size_t paged)
{
	/* Two bytes of padding put the IPv4 header on a 4-byte boundary. */
	const struct uk_frame_opts opts = { .headroom = NET_SKB_PAD + 2 + ETH_HLEN,
					    .paged = paged };
	struct dst_entry *dst;
	struct ethhdr *eth;
	struct sk_buff *skb = ukk_skb_build(pkt, len, &opts);

	if (!skb)
		return NULL;
	/* The link-layer header is written into the reserved headroom. data does not move and stays at
	   the IPv4 header. */
	skb_set_mac_header(skb, -ETH_HLEN);
	eth = (struct ethhdr *)skb_mac_header(skb);
	memcpy(eth->h_dest, dev->dev_addr, ETH_ALEN);
	eth_zero_addr(eth->h_source);
	eth->h_proto = htons(ETH_P_IP);
	skb_reset_network_header(skb);
	skb->dev = dev;
	skb->skb_iif = dev->ifindex;
	skb->protocol = htons(ETH_P_IP);
	skb->pkt_type = PACKET_HOST;
	dst = ukk_zalloc(sizeof(*dst));
	dst->dev = dev;
	dst->uk_input = 1;
	/* The packet takes over this one reference, and skb_dst_drop frees the route with it. */
	atomic_set(&dst->__refcnt, 1);
	skb_dst_set(skb, dst);
	skb->_nfct = (unsigned long)&ct_marker;
	return skb;
}

static void enter_softirq(void)
{
	/* SOFTIRQ_OFFSET makes the code look as if it is serving a softirq, not just running with
	   bottom halves disabled. The read-side section is what inet_del_protocol waits for. */
	preempt_count_add(SOFTIRQ_OFFSET);
	rcu_read_lock();
}

static void leave_softirq(int before, const char *what)
{
	rcu_read_unlock();
	preempt_count_sub(SOFTIRQ_OFFSET);
	/* The count is compared once this file's own additions are undone, so before must be sampled
	   ahead of enter_softirq. Restoring it keeps one unbalanced handler from disturbing later
	   deliveries. */
	if (preempt_count() != before) {
		uk_report("%s returned with an unbalanced context (preempt count %#x)", what,
			  preempt_count());
		*uk_preempt_count_ptr() = before;
	}
}

long uk_net_deliver_ip(int ns, const void *pkt, size_t len, int keep_original)
{
	const unsigned char *b = pkt;
	const struct net_protocol *prot;
	struct sk_buff *skb, *orig = NULL;
	struct net_device *dev;
	unsigned int ihl;
	int before = preempt_count();
	long ret;

	/* The length test comes first because b[0] is read after it. A first byte of 0x45 passes with
	   20 bytes or more; 0x46 needs 24. */
	if (len < sizeof(struct iphdr) || (b[0] >> 4) != 4 || (b[0] & 15) < 5 ||
	    (size_t)(b[0] & 15) * 4 > len)
		return -EINVAL;
	dev = arrival_dev(ns);
	if (!dev)
		return -EINVAL;
	prot = __atomic_load_n(&protos[b[9]], __ATOMIC_SEQ_CST);
	if (!prot || !prot->handler)
		return -EPROTONOSUPPORT;
	skb = input_skb(dev, pkt, len, 0);
	if (!skb)
		return -ENOMEM;
	ihl = (b[0] & 15) * 4;
	/* The handler finds data at the transport header, while the network header still points at the
	   IPv4 header now lying in the headroom. */
	__skb_pull(skb, ihl);
	skb_reset_transport_header(skb);
	skb->ip_summed = CHECKSUM_COMPLETE;
	/* Summed after the pull, so it covers just the bytes from data on, as a complete checksum
	   must. */
	skb->csum = csum_partial(skb->data, skb->len, 0);
	if (keep_original) {
		/* The stack keeps the original and the handler gets the clone. Both share the bytes, so a
		   handler that writes without making its own copy is caught by the snapshot taken in
		   skb_clone. */
		orig = skb;
		skb = skb_clone(orig, GFP_ATOMIC);
		if (!skb) {
			ukk_skb_consume(orig);
			return -ENOMEM;
		}
	}
	enter_softirq();
	/* Loaded again inside the read-side section, since the handler may have been unregistered
	   after the first look. From here inet_del_protocol waits until the call is over. */
	prot = __atomic_load_n(&protos[b[9]], __ATOMIC_SEQ_CST);
	if (prot && prot->handler) {
		ukk_skb_give(skb, prot->handler);
		ret = prot->handler(skb);
	} else {
		ukk_skb_consume(skb);
		ret = -EPROTONOSUPPORT;
	}
	leave_softirq(before, "a protocol handler");
	if (orig)
		ukk_skb_keep_original(orig, 0);
	return ret;
}

long uk_net_deliver_icmp_error(int ns, const void *quoted, size_t len, unsigned int info)
{
	return uk_net_deliver_icmp_error_paged(ns, quoted, len, info, 0);
}

long uk_net_deliver_icmp_error_paged(int ns, const void *quoted, size_t len, unsigned int info,
				     size_t paged)
{
	const unsigned char *b = quoted;
	const struct net_protocol *prot;
	struct net_device *dev;
	struct sk_buff *skb;
	int before = preempt_count();
	long ret = -EPROTONOSUPPORT;

	/* len is known to hold a header before the subtraction, so it cannot wrap. The limit on paged
	   keeps the first 20 quoted bytes linear. */
	if (len < sizeof(struct iphdr) || (b[0] >> 4) != 4 || paged > len - sizeof(struct iphdr))
		return -EINVAL;
	dev = arrival_dev(ns);
	if (!dev)
		return -EINVAL;
	skb = input_skb(dev, quoted, len, paged);
	if (!skb)
		return -ENOMEM;
	enter_softirq();
	prot = __atomic_load_n(&protos[b[9]], __ATOMIC_SEQ_CST);
	if (prot && prot->err_handler)
		ret = prot->err_handler(skb, info);
	leave_softirq(before, "an error handler");
	/* An error handler only borrows the packet, unlike a protocol handler, so the stack frees it
	   here whether or not a handler ran. */
	ukk_skb_consume(skb);
	return ret;
}

static DEFINE_RATELIMIT_STATE(net_ratelimit_state, 5 * HZ, 10);

int net_ratelimit(void) { return __ratelimit(&net_ratelimit_state); }

void ukk_net_leftovers(struct ukk_scan *s)
{
	ukk_skb_leftovers(s);
	ukk_netdev_leftovers(s);
	ukk_proto_leftovers(s);
}
