/*
 * Guest side of ferrel's checks in the real kernel.  The tunnel runs from
 * 192.0.2.1 (veth0, this namespace) to 192.0.2.2 (veth1 in namespace
 * "peer"), inner addresses 10.9.0.1 (ha_net0) and 10.9.0.2 (its peer).
 * The peer's side runs in a child that enters "peer" and uses a raw GRE
 * socket.
 *
 *   ferrel_guest keys DATA keys1|keys2     install a key pair from DATA
 *   ferrel_guest chassis MY ACTIVE         set the chassis numbers
 *   ferrel_guest mode MODE                 set the sealing mode
 *   ferrel_guest plain-out                 a datagram to 10.9.0.2 leaves as
 *                                          the expected GRE packet
 *   ferrel_guest plain-in                  a GRE packet of the peer delivers
 *                                          its datagram on 10.9.0.1
 *   ferrel_guest own-namespace             a GRE packet the peer sends to
 *                                          itself never reaches ha_net0
 *   ferrel_guest not-local                 a delivered datagram to 10.9.0.99
 *                                          reaches no socket
 *   ferrel_guest sealed-out TAG SIZE...    datagrams of the sizes; the peer
 *                                          prints each sealed payload as
 *                                          "FERREL-SEALED TAG SIZE HEX"
 *   ferrel_guest sealed-in DATA            the peer sends DATA's frames; each
 *                                          is delivered or refused as DATA
 *                                          says, and a packet socket on veth0
 *                                          still holds the bytes sent
 *   ferrel_guest rollover DATA             installs keys2, then sealed-out
 *                                          "early" at once and "late" 2 s on
 *   ferrel_guest tx-dropped                a datagram counts one tx_dropped
 *   ferrel_guest no-cap                    without CAP_NET_ADMIN the key
 *                                          command gives EPERM
 * Exits 0 when all holds, 1 otherwise (with a line saying what differed).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ferrel_uapi.h"
#include "guest_util.h"

#define LOCAL "192.0.2.1"
#define REMOTE "192.0.2.2"
#define INNER_LOCAL "10.9.0.1"
#define INNER_PEER "10.9.0.2"
#define PORT_PLAIN_OUT 7000
#define PORT_PLAIN_IN 7001
#define PORT_OWN_NS 7002
#define PORT_NOT_LOCAL 7003
#define PORT_SEALED_OUT 7004
#define PORT_SEALED_IN 7005
#define MAX_PKT 2048

static unsigned long long stat_of(const char *name)
{
	return netdev_stat("ha_net0", name);
}

/* Waits up to 3 s for a counter of ha_net0 to reach at least want. */
static int wait_stat(const char *name, unsigned long long want)
{
	int i;

	for (i = 0; i < 300; i++) {
		if (stat_of(name) >= want)
			return 0;
		pause_ms(10);
	}
	return -1;
}

/* The payload of a datagram of size bytes: byte i is i * 7 + size. */
static void fill_payload(uint8_t *p, size_t size)
{
	size_t i;

	for (i = 0; i < size; i++)
		p[i] = (uint8_t)(i * 7 + size);
}

/* An IPv4 UDP datagram with both checksums; gives its length. */
static size_t build_udp(const char *src, const char *dst, int port, const uint8_t *payload,
			size_t plen, uint8_t *p)
{
	size_t ulen = 8 + plen;
	uint8_t *u = p + 20;
	uint32_t sum;

	memset(p, 0, 28);
	p[0] = 0x45;
	p[2] = (20 + ulen) >> 8;
	p[3] = (20 + ulen) & 0xff;
	p[8] = 64;
	p[9] = 17;
	inet_pton(AF_INET, src, p + 12);
	inet_pton(AF_INET, dst, p + 16);
	sum = fold(sum16(p, 20, 0));
	p[10] = sum >> 8;
	p[11] = sum & 0xff;
	u[0] = 0x9c;
	u[1] = 0x40;
	u[2] = port >> 8;
	u[3] = port & 0xff;
	u[4] = ulen >> 8;
	u[5] = ulen & 0xff;
	memcpy(u + 8, payload, plen);
	sum = fold(sum16(u, ulen, sum16(p + 12, 8, 0) + 17 + ulen));
	if (!sum)
		sum = 0xffff;
	u[6] = sum >> 8;
	u[7] = sum & 0xff;
	return 20 + ulen;
}

static int udp_socket(const char *addr, int port, int timeout_ms)
{
	struct sockaddr_in a = { .sin_family = AF_INET, .sin_port = htons(port) };
	struct timeval tv = { timeout_ms / 1000, (timeout_ms % 1000) * 1000 };
	int s = socket(AF_INET, SOCK_DGRAM, 0);

	inet_pton(AF_INET, addr, &a.sin_addr);
	if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof(a)))
		return -1;
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	return s;
}

static int send_udp(const char *dst, int port, const uint8_t *payload, size_t len)
{
	struct sockaddr_in to = { .sin_family = AF_INET, .sin_port = htons(port) };
	int s = socket(AF_INET, SOCK_DGRAM, 0);
	ssize_t n;

	inet_pton(AF_INET, dst, &to.sin_addr);
	if (s < 0)
		return -1;
	n = sendto(s, payload, len, 0, (struct sockaddr *)&to, sizeof(to));
	close(s);
	return n == (ssize_t)len ? 0 : -1;
}

/* ---- the peer: a child in namespace "peer" ---- */

static int enter_peer(void)
{
	int fd = open("/run/netns/peer", O_RDONLY);

	if (fd < 0 || setns(fd, CLONE_NEWNET))
		return -1;
	close(fd);
	return 0;
}

static int gre_socket(void)
{
	struct timeval tv = { 5, 0 };
	int s = socket(AF_INET, SOCK_RAW, IPPROTO_GRE);

	if (s >= 0)
		setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	return s;
}

/* Sends a GRE packet (a basic header for IPv4, then payload) to dst. */
static int peer_send_gre(int s, const char *dst, const uint8_t *payload, size_t len)
{
	struct sockaddr_in to = { .sin_family = AF_INET };
	uint8_t pkt[MAX_PKT] = { 0, 0, 0x08, 0x00 };

	if (len > sizeof(pkt) - 4)
		return -1;
	inet_pton(AF_INET, dst, &to.sin_addr);
	memcpy(pkt + 4, payload, len);
	return sendto(s, pkt, len + 4, 0, (struct sockaddr *)&to, sizeof(to)) == (ssize_t)len + 4 ?
		       0 : -1;
}

/* Receives the next GRE packet from LOCAL; gives its length (IPv4 header
 * included) or -1. */
static int peer_recv_gre(int s, uint8_t *pkt, size_t size)
{
	uint32_t local;
	ssize_t n;

	inet_pton(AF_INET, LOCAL, &local);
	for (;;) {
		n = recv(s, pkt, size, 0);
		if (n < 24)
			return -1;
		if (!memcmp(pkt + 12, &local, 4))
			return (int)n;
	}
}

/* Checks the outer headers of a GRE packet from the tunnel; "" when good. */
static const char *outer_fault(const uint8_t *p, int n)
{
	uint32_t local, remote;

	inet_pton(AF_INET, LOCAL, &local);
	inet_pton(AF_INET, REMOTE, &remote);
	if (p[0] != 0x45 || p[1] != 0)
		return "version, header length or type of service";
	if (((p[2] << 8) | p[3]) != n)
		return "total length";
	if (p[4] || p[5])
		return "identification is not 0";
	if (p[6] != 0x40 || p[7])
		return "flags and offset are not DF, 0";
	if (p[8] != 255 || p[9] != 47)
		return "TTL or protocol";
	if (fold(sum16(p, 20, 0)))
		return "header checksum";
	if (memcmp(p + 12, &local, 4) || memcmp(p + 16, &remote, 4))
		return "addresses";
	if (p[20] || p[21] || p[22] != 0x08 || p[23])
		return "GRE header is not 0000 0800";
	return "";
}

struct peer {
	pid_t pid;
	int ready;      /* read end: one byte when the child is set up */
};

/* Runs fn in a child inside "peer"; returns once the child is ready. */
static int peer_start(struct peer *pr, int (*fn)(int ready_fd, void *arg), void *arg)
{
	int p[2];
	char c;

	if (pipe(p))
		return -1;
	pr->pid = fork();
	if (pr->pid < 0)
		return -1;
	if (pr->pid == 0) {
		close(p[0]);
		if (enter_peer())
			_exit(fail("cannot enter namespace peer"));
		_exit(fn(p[1], arg));
	}
	close(p[1]);
	pr->ready = p[0];
	if (read(p[0], &c, 1) != 1)
		return -1;
	return 0;
}

static int peer_wait(struct peer *pr)
{
	int status = 0;

	close(pr->ready);
	if (waitpid(pr->pid, &status, 0) != pr->pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

static void say_ready(int fd)
{
	if (write(fd, "r", 1) != 1)
		_exit(1);
	close(fd);
}

/* ---- commands ---- */

static int node(void)
{
	int fd = open("/dev/ferrel", O_RDWR);

	if (fd < 0)
		perror("/dev/ferrel");
	return fd;
}

/* The hexadecimal key pair NAME of the data file. */
static int read_keys(const char *data, const char *name, uint8_t k1[16], uint8_t k2[16])
{
	char line[8192], kind[16], h1[64], h2[64];
	FILE *f = fopen(data, "r");
	int found = -1;

	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f))
		if (sscanf(line, "%15s %63s %63s", kind, h1, h2) == 3 && !strcmp(kind, name) &&
		    unhex(h1, k1, 16) == 16 && unhex(h2, k2, 16) == 16)
			found = 0;
	fclose(f);
	return found;
}

static int install_keys(const char *data, const char *name)
{
	uint8_t k1[16], k2[16];
	struct ferrel_kova_keys rec = { 0 };
	int fd, r;

	if (read_keys(data, name, k1, k2))
		return fail("no such keys in the data file");
	rec.k1 = (uintptr_t)k1;
	rec.k1_len = 16;
	rec.k2 = (uintptr_t)k2;
	rec.k2_len = 16;
	fd = node();
	r = fd < 0 ? -1 : ioctl(fd, FERREL_IOCTL_KOVA_KEYS, &rec);
	if (fd >= 0)
		close(fd);
	return r ? fail("the key command failed") : 0;
}

static int simple_ioctl(unsigned long cmd, const void *rec)
{
	int fd = node(), r;

	if (fd < 0)
		return 1;
	r = ioctl(fd, cmd, rec);
	close(fd);
	return r ? fail(strerror(errno)) : 0;
}

struct expect {
	int port;
	const uint8_t *payload;
	size_t len;
	int sealed;
	const char *tag;
};

/* Peer: receives one GRE packet of the tunnel and checks it. */
static int peer_expect(int ready, void *arg)
{
	const struct expect *e = arg;
	static uint8_t pkt[MAX_PKT];
	static char line[2 * MAX_PKT + 64];
	int s = gre_socket(), n, o, i;
	const char *fault;

	if (s < 0)
		return fail("no raw GRE socket");
	say_ready(ready);
	n = peer_recv_gre(s, pkt, sizeof(pkt));
	if (n < 0)
		return fail("no GRE packet reached the peer");
	fault = outer_fault(pkt, n);
	if (*fault)
		return fail(fault);
	if (e->sealed) {
		o = snprintf(line, sizeof(line), "FERREL-SEALED %s %zu ", e->tag, e->len);
		for (i = 24; i < n; i++)
			o += snprintf(line + o, sizeof(line) - o, "%02x", pkt[i]);
		line[o++] = '\n';
		return write(STDOUT_FILENO, line, o) == o ? 0 : 1;
	}
	if (n != 24 + 28 + (int)e->len || pkt[24] != 0x45 || pkt[24 + 9] != 17 ||
	    ((pkt[24 + 22] << 8) | pkt[24 + 23]) != e->port || memcmp(pkt + 24 + 28, e->payload, e->len))
		return fail("the inner datagram is not the one sent");
	return 0;
}

/* A datagram of size bytes to the peer, received there through the tunnel. */
static int datagram_out(int port, size_t size, int sealed, const char *tag)
{
	static uint8_t payload[MAX_PKT];
	struct expect e = { port, payload, size, sealed, tag };
	struct peer pr;

	fill_payload(payload, size);
	if (peer_start(&pr, peer_expect, &e))
		return fail("the peer did not start");
	if (send_udp(INNER_PEER, port, payload, size))
		return fail("sendto failed");
	return peer_wait(&pr);
}

static int plain_out(void)
{
	unsigned long long pk = stat_of("tx_packets"), by = stat_of("tx_bytes");
	unsigned long long rx = stat_of("rx_packets");
	const size_t size = 100;

	if (datagram_out(PORT_PLAIN_OUT, size, 0, ""))
		return 1;
	if (stat_of("tx_packets") != pk + 1 || stat_of("tx_bytes") != by + 24 + 28 + size)
		return fail("tx_packets/tx_bytes did not count the outer packet");
	if (stat_of("rx_packets") != rx)
		return fail("a packet in namespace peer moved ha_net0's rx counters");
	return 0;
}

struct gre_out {
	const char *dst;
	const uint8_t *payload;
	size_t len;
};

/* Peer: sends one GRE packet. */
static int peer_send(int ready, void *arg)
{
	const struct gre_out *g = arg;
	int s = gre_socket();

	if (s < 0)
		return fail("no raw GRE socket");
	say_ready(ready);
	return peer_send_gre(s, g->dst, g->payload, g->len) ? fail("GRE send failed") : 0;
}

/* The peer sends a GRE packet holding a datagram to inner_dst:port; gives
 * whether a socket bound to bind_addr:port received its payload. */
static int datagram_in(const char *gre_dst, const char *inner_dst, const char *bind_addr,
		       int port, int *received)
{
	static const uint8_t text[] = "through-the-tunnel";
	uint8_t inner[MAX_PKT], got[256];
	struct gre_out g = { gre_dst, inner, 0 };
	struct peer pr;
	int s = udp_socket(bind_addr, port, 1500);
	ssize_t n;

	if (s < 0)
		return fail("cannot bind the receiving socket");
	g.len = build_udp(INNER_PEER, inner_dst, port, text, sizeof(text) - 1, inner);
	if (peer_start(&pr, peer_send, &g) || peer_wait(&pr))
		return fail("the peer could not send");
	n = recv(s, got, sizeof(got), 0);
	close(s);
	*received = n == (ssize_t)sizeof(text) - 1 && !memcmp(got, text, n);
	return 0;
}

static int plain_in(void)
{
	unsigned long long pk = stat_of("rx_packets"), by = stat_of("rx_bytes");
	int got = 0;

	if (datagram_in(LOCAL, INNER_LOCAL, INNER_LOCAL, PORT_PLAIN_IN, &got))
		return 1;
	if (!got)
		return fail("the datagram did not arrive on 10.9.0.1");
	if (stat_of("rx_packets") != pk + 1 || stat_of("rx_bytes") != by + 4 + 28 + 18)
		return fail("rx_packets/rx_bytes did not count the GRE packet");
	return 0;
}

static int own_namespace(void)
{
	unsigned long long pk = stat_of("rx_packets"), dr = stat_of("rx_dropped");
	int got = 1;

	if (datagram_in(REMOTE, INNER_LOCAL, INNER_LOCAL, PORT_OWN_NS, &got))
		return 1;
	if (got)
		return fail("a GRE packet inside namespace peer was delivered on ha_net0");
	if (stat_of("rx_packets") != pk || stat_of("rx_dropped") != dr)
		return fail("a GRE packet inside namespace peer moved ha_net0's counters");
	return 0;
}

static int not_local(void)
{
	unsigned long long pk = stat_of("rx_packets");
	int got = 1;

	if (datagram_in(LOCAL, "10.9.0.99", "0.0.0.0", PORT_NOT_LOCAL, &got))
		return 1;
	if (stat_of("rx_packets") != pk + 1)
		return fail("the GRE packet was not received");
	return got ? fail("a datagram to 10.9.0.99 reached a local socket") : 0;
}

static int sealed_out(const char *tag, int argc, char **argv)
{
	int i;

	for (i = 0; i < argc; i++)
		if (datagram_out(PORT_SEALED_OUT, strtoul(argv[i], NULL, 10), 1, tag))
			return 1;
	return 0;
}

struct frame {
	char name[32], fate[16], text[32];
	uint8_t bytes[MAX_PKT];
	int len;
};

/* Peer: sends the frames one at a time, each after a byte on the pipe. */
struct frames {
	struct frame *f;
	int n;
	int go;         /* read end */
};

static int peer_frames(int ready, void *arg)
{
	struct frames *fr = arg;
	int s = gre_socket(), i;
	char c;

	if (s < 0)
		return fail("no raw GRE socket");
	say_ready(ready);
	for (i = 0; i < fr->n; i++) {
		if (read(fr->go, &c, 1) != 1)
			return fail("no go from the guest side");
		if (peer_send_gre(s, LOCAL, fr->f[i].bytes, fr->f[i].len))
			return fail("GRE send failed");
	}
	return 0;
}

static int read_frames(const char *data, struct frame *f, int max)
{
	static char line[8192];
	char hex[2 * MAX_PKT + 1];
	FILE *in = fopen(data, "r");
	int n = 0;

	if (!in)
		return -1;
	while (n < max && fgets(line, sizeof(line), in)) {
		if (strncmp(line, "frame ", 6))
			continue;
		if (sscanf(line + 6, "%31s %15s %31s %4096s", f[n].name, f[n].fate, f[n].text,
			   hex) != 4)
			continue;
		f[n].len = unhex(hex, f[n].bytes, sizeof(f[n].bytes));
		n++;
	}
	fclose(in);
	return n;
}

/* A packet socket on veth0 that keeps what arrives (no ring buffer); it
 * reads from the IPv4 header on. */
static int tap_veth0(void)
{
	struct sockaddr_ll a = { .sll_family = AF_PACKET, .sll_protocol = htons(ETH_P_IP) };
	int s = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));

	a.sll_ifindex = if_nametoindex("veth0");
	if (s < 0 || !a.sll_ifindex || bind(s, (struct sockaddr *)&a, sizeof(a)))
		return -1;
	return s;
}

/* The frames the tap saw arrive from the peer, in order, against those sent. */
static int tap_matches(int tap, struct frame *f, int n)
{
	struct sockaddr_ll from;
	socklen_t fl;
	uint8_t pkt[MAX_PKT + 64];
	uint32_t remote;
	ssize_t len;
	int i = 0;

	inet_pton(AF_INET, REMOTE, &remote);
	while (i < n) {
		fl = sizeof(from);
		len = recvfrom(tap, pkt, sizeof(pkt), MSG_DONTWAIT, (struct sockaddr *)&from, &fl);
		if (len < 0)
			return fail("the packet socket holds fewer frames than were sent");
		if (from.sll_pkttype != PACKET_HOST || len < 24 || pkt[9] != 47 ||
		    memcmp(pkt + 12, &remote, 4))
			continue;
		if (len != 24 + f[i].len || memcmp(pkt + 24, f[i].bytes, f[i].len)) {
			fprintf(stderr, "frame %s: ", f[i].name);
			return fail("the packet socket's copy differs from the bytes sent");
		}
		i++;
	}
	return 0;
}

static int sealed_in(const char *data)
{
	static struct frame f[16];
	struct frames fr = { f, 0, -1 };
	struct peer pr;
	int go[2], sock, tap, i, r = 0;
	char got[64];
	ssize_t len;

	fr.n = read_frames(data, f, 16);
	if (fr.n <= 0 || pipe(go))
		return fail("no frames in the data file");
	sock = udp_socket(INNER_LOCAL, PORT_SEALED_IN, 3000);
	tap = tap_veth0();
	if (sock < 0 || tap < 0)
		return fail("cannot open the sockets");
	fr.go = go[0];
	if (peer_start(&pr, peer_frames, &fr))
		return fail("the peer did not start");
	close(go[0]);
	for (i = 0; i < fr.n && !r; i++) {
		unsigned long long pk = stat_of("rx_packets"), dr = stat_of("rx_dropped");
		int deliver = !strcmp(f[i].fate, "deliver");

		if (write(go[1], "g", 1) != 1 || wait_stat("rx_packets", pk + 1)) {
			r = fail("a frame did not reach ha_net0");
			break;
		}
		if (deliver) {
			len = recv(sock, got, sizeof(got), 0);
			if (len != (ssize_t)strlen(f[i].text) || memcmp(got, f[i].text, len))
				r = fail("a frame to deliver did not deliver its datagram");
			else if (stat_of("rx_dropped") != dr)
				r = fail("a delivered frame counted rx_dropped");
		} else if (wait_stat("rx_dropped", dr + 1) || stat_of("rx_dropped") != dr + 1 ||
			   recv(sock, got, sizeof(got), MSG_DONTWAIT) >= 0) {
			r = fail("a frame to refuse was delivered or not counted once");
		}
		if (r)
			fprintf(stderr, "frame %s: ", f[i].name);
	}
	close(go[1]);
	if (peer_wait(&pr) && !r)
		r = fail("the peer failed");
	if (!r)
		r = tap_matches(tap, f, fr.n);
	close(tap);
	close(sock);
	return r;
}

static int rollover(const char *data)
{
	char *early[] = { "100", "300" }, *late[] = { "100", "300" };

	if (install_keys(data, "keys2") || sealed_out("early", 2, early))
		return 1;
	pause_ms(2000);
	return sealed_out("late", 2, late);
}

static int tx_dropped(void)
{
	unsigned long long dr = stat_of("tx_dropped"), pk = stat_of("tx_packets");
	uint8_t payload[32] = { 0 };

	if (send_udp(INNER_PEER, PORT_PLAIN_OUT, payload, sizeof(payload)))
		return fail("sendto failed");
	if (wait_stat("tx_dropped", dr + 1))
		return fail("tx_dropped did not count the frame");
	return stat_of("tx_packets") == pk ? 0 : fail("tx_packets counted a frame that went nowhere");
}

static int no_cap(void)
{
	static const uint8_t k[16];
	struct ferrel_kova_keys rec = { (uintptr_t)k, 16, 0, (uintptr_t)k, 16, 0 };
	int fd = node(), status = 0, mtu;
	pid_t pid;

	if (fd < 0)
		return 1;
	pid = fork();
	if (pid == 0) {
		/* A user other than root has no capabilities. */
		if (setresuid(65534, 65534, 65534))
			_exit(fail("setresuid failed"));
		if (ioctl(fd, FERREL_IOCTL_KOVA_KEYS, &rec) != -1 || errno != EPERM)
			_exit(fail("the key command did not give EPERM"));
		mtu = ioctl(fd, FERREL_IOCTL_MTU_INFO, 0);
		_exit(mtu == 1396 ? 0 : fail("the MTU query did not give 1396"));
	}
	close(fd);
	return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char **argv)
{
	const char *cmd = argc > 1 ? argv[1] : "";

	setvbuf(stdout, NULL, _IONBF, 0);
	if (!strcmp(cmd, "keys") && argc == 4)
		return install_keys(argv[2], argv[3]);
	if (!strcmp(cmd, "chassis") && argc == 4) {
		struct ferrel_system_info_rec rec = { atoi(argv[2]), atoi(argv[3]) };

		return simple_ioctl(FERREL_IOCTL_SYSTEM_INFO, &rec);
	}
	if (!strcmp(cmd, "mode") && argc == 3) {
		struct ferrel_kova_mode rec = { atoi(argv[2]), 1 };

		return simple_ioctl(FERREL_IOCTL_KOVA_MODE, &rec);
	}
	if (!strcmp(cmd, "plain-out"))
		return plain_out();
	if (!strcmp(cmd, "plain-in"))
		return plain_in();
	if (!strcmp(cmd, "own-namespace"))
		return own_namespace();
	if (!strcmp(cmd, "not-local"))
		return not_local();
	if (!strcmp(cmd, "sealed-out") && argc > 3)
		return sealed_out(argv[2], argc - 3, argv + 3);
	if (!strcmp(cmd, "sealed-in") && argc == 3)
		return sealed_in(argv[2]);
	if (!strcmp(cmd, "rollover") && argc == 3)
		return rollover(argv[2]);
	if (!strcmp(cmd, "tx-dropped"))
		return tx_dropped();
	if (!strcmp(cmd, "no-cap"))
		return no_cap();
	fprintf(stderr, "usage: see the head of ferrel_guest.c\n");
	return 2;
}
