/*
 * Guest side of wirelet's checks in the real kernel, with the dual-stack
 * stub loaded:
 *   wirelet_guest tx DST PORT PAYLOAD [refused]
 *       sends a UDP datagram routed through wirelet and checks the stub's
 *       record (protocol 17, the bytes from the IP header on) and the
 *       device's counters (tx_packets and tx_bytes, or tx_errors);
 *   wirelet_guest inject4|inject6 PORT PAYLOAD [clone]
 *       binds a UDP socket on the local address, has the stub inject a
 *       datagram to it through the receive hook, and checks that it
 *       arrives intact and that rx_packets and rx_bytes move.
 * Exits 0 when all holds, 1 otherwise (with a line saying what differed).
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "guest_util.h"

#define STUB "/proc/dualstack_stub"
#define LOCAL4 "10.7.0.1"
#define PEER4 "10.7.0.2"
#define LOCAL6 "fd00:7::1"
#define PEER6 "fd00:7::2"

static unsigned long long stat_of(const char *name)
{
	return netdev_stat("wirelet", name);
}

static int stub_field(const char *key, char *out, size_t size)
{
	static char text[8192];
	char *line;
	ssize_t n;
	int fd = open(STUB, O_RDONLY);

	if (fd < 0)
		return -1;
	n = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (n < 0)
		return -1;
	text[n] = '\0';
	for (line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
		size_t k = strlen(key);

		if (!strncmp(line, key, k) && line[k] == ' ') {
			snprintf(out, size, "%s", line + k + 1);
			return 0;
		}
	}
	return -1;
}

static int stub_write(const char *cmd)
{
	int fd = open(STUB, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, cmd, strlen(cmd));
	close(fd);
	return n == (ssize_t)strlen(cmd) ? 0 : -1;
}

static int check_tx(const char *dst, int port, const char *payload, int refused)
{
	unsigned long long pk = stat_of("tx_packets"), by = stat_of("tx_bytes"),
			   er = stat_of("tx_errors");
	size_t plen = strlen(payload), iplen = 28 + plen;
	struct sockaddr_in to = { .sin_family = AF_INET, .sin_port = htons(port) };
	char proto[16], hex[8192];
	uint8_t ip[4096];
	int s, n, i;

	inet_pton(AF_INET, dst, &to.sin_addr);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	if (s < 0 || sendto(s, payload, plen, 0, (struct sockaddr *)&to, sizeof(to)) != (ssize_t)plen)
		return fail("sendto failed");
	close(s);
	for (i = 0; i < 100; i++) {
		if (stat_of(refused ? "tx_errors" : "tx_packets") != (refused ? er : pk))
			break;
		pause_ms(10);
	}
	if (refused)
		return stat_of("tx_errors") == er + 1 && stat_of("tx_packets") == pk ? 0 :
			fail("tx_errors did not count the refusal");
	if (stat_of("tx_packets") != pk + 1 || stat_of("tx_bytes") != by + iplen)
		return fail("tx_packets/tx_bytes did not count one datagram of the IP length");
	if (stub_field("proto", proto, sizeof(proto)) || strcmp(proto, "17"))
		return fail("the stub did not see protocol 17");
	if (stub_field("data", hex, sizeof(hex)))
		return fail("no data recorded");
	n = unhex(hex, ip, sizeof(ip));
	if (n != (int)iplen || ip[0] != 0x45 || ip[9] != 17 || ((ip[2] << 8) | ip[3]) != n ||
	    memcmp(ip + 16, &to.sin_addr, 4) || ((ip[22] << 8) | ip[23]) != port ||
	    memcmp(ip + 28, payload, plen))
		return fail("the recorded bytes are not the datagram from its IP header on");
	return 0;
}

/* An IPv4 or IPv6 UDP datagram from the peer to the local address. */
static size_t build(int v6, int port, const char *payload, uint8_t *p)
{
	size_t plen = strlen(payload), ulen = 8 + plen, hl = v6 ? 40 : 20;
	uint8_t *u = p + hl;
	uint32_t sum;

	memset(p, 0, hl + ulen);
	if (v6) {
		p[0] = 0x60;
		p[4] = ulen >> 8;
		p[5] = ulen & 0xff;
		p[6] = 17;
		p[7] = 64;
		inet_pton(AF_INET6, PEER6, p + 8);
		inet_pton(AF_INET6, LOCAL6, p + 24);
	} else {
		p[0] = 0x45;
		p[2] = (hl + ulen) >> 8;
		p[3] = (hl + ulen) & 0xff;
		p[8] = 64;
		p[9] = 17;
		inet_pton(AF_INET, PEER4, p + 12);
		inet_pton(AF_INET, LOCAL4, p + 16);
		sum = fold(sum16(p, 20, 0));
		p[10] = sum >> 8;
		p[11] = sum & 0xff;
	}
	u[0] = 0x30;
	u[1] = 0x39;
	u[2] = port >> 8;
	u[3] = port & 0xff;
	u[4] = ulen >> 8;
	u[5] = ulen & 0xff;
	memcpy(u + 8, payload, plen);
	/* Pseudo header: addresses, protocol, UDP length. */
	sum = v6 ? sum16(p + 8, 32, 0) : sum16(p + 12, 8, 0);
	sum += 17 + ulen;
	sum = fold(sum16(u, ulen, sum));
	if (!sum)
		sum = 0xffff;
	u[6] = sum >> 8;
	u[7] = sum & 0xff;
	return hl + ulen;
}

static int check_inject(int v6, int port, const char *payload, int clone)
{
	unsigned long long pk = stat_of("rx_packets"), by = stat_of("rx_bytes");
	struct sockaddr_in6 a6 = { .sin6_family = AF_INET6, .sin6_port = htons(port) };
	struct sockaddr_in a4 = { .sin_family = AF_INET, .sin_port = htons(port) };
	struct timeval tv = { 3, 0 };
	char cmd[8192], got[2048], orig[64];
	uint8_t pkt[2048];
	size_t len, i, o;
	ssize_t n;
	int s;

	s = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
	inet_pton(AF_INET6, LOCAL6, &a6.sin6_addr);
	inet_pton(AF_INET, LOCAL4, &a4.sin_addr);
	if (s < 0 || bind(s, v6 ? (struct sockaddr *)&a6 : (struct sockaddr *)&a4,
			  v6 ? sizeof(a6) : sizeof(a4)))
		return fail("cannot bind the receiving socket");
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	len = build(v6, port, payload, pkt);
	o = snprintf(cmd, sizeof(cmd), "%s ", clone ? "inject-clone" : "inject");
	for (i = 0; i < len; i++)
		o += snprintf(cmd + o, sizeof(cmd) - o, "%02x", pkt[i]);
	if (stub_write(cmd))
		return fail("the stub refused the injection");
	n = recv(s, got, sizeof(got), 0);
	close(s);
	if (n != (ssize_t)strlen(payload) || memcmp(got, payload, n))
		return fail("the datagram did not arrive intact");
	if (stat_of("rx_packets") != pk + 1 || stat_of("rx_bytes") != by + len)
		return fail("rx_packets/rx_bytes did not count the packet");
	if (clone && (stub_field("inject", orig, sizeof(orig)) || !strstr(orig, "original unchanged")))
		return fail("the stub's original changed");
	return 0;
}

int main(int argc, char **argv)
{
	if (argc >= 5 && !strcmp(argv[1], "tx"))
		return check_tx(argv[2], atoi(argv[3]), argv[4], argc > 5 && !strcmp(argv[5], "refused"));
	if (argc >= 4 && (!strcmp(argv[1], "inject4") || !strcmp(argv[1], "inject6")))
		return check_inject(argv[1][6] == '6', atoi(argv[2]), argv[3],
				    argc > 4 && !strcmp(argv[4], "clone"));
	fprintf(stderr, "usage: wirelet_guest tx DST PORT PAYLOAD [refused] | "
			"inject4|inject6 PORT PAYLOAD [clone]\n");
	return 2;
}
