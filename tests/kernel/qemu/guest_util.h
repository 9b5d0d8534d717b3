/*
 * Small helpers of the statically linked programs the guest suites run:
 * failure lines, pauses, a network device's counters, hexadecimal text and
 * the RFC 1071 Internet checksum.  Header-only; include once per program.
 */
#ifndef GUEST_UTIL_H
#define GUEST_UTIL_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Prints what differed and gives the exit status of a failed check. */
static inline int fail(const char *what)
{
	fprintf(stderr, "%s\n", what);
	return 1;
}

static inline void pause_ms(long ms)
{
	struct timespec t = { ms / 1000, (ms % 1000) * 1000000 };

	nanosleep(&t, NULL);
}

/* A counter of /sys/class/net/DEV/statistics, or ~0 when unreadable. */
static inline unsigned long long netdev_stat(const char *dev, const char *name)
{
	char path[128], buf[64] = "";
	FILE *f;

	snprintf(path, sizeof(path), "/sys/class/net/%s/statistics/%s", dev, name);
	f = fopen(path, "r");
	if (!f)
		return ~0ULL;
	if (!fgets(buf, sizeof(buf), f)) {
		fclose(f);
		return ~0ULL;
	}
	fclose(f);
	return strtoull(buf, NULL, 10);
}

/* Bytes from hexadecimal text, at most max; gives how many were read. */
static inline int unhex(const char *h, uint8_t *out, size_t max)
{
	size_t n = 0;
	unsigned int v;

	while (h[0] && h[1] && n < max && sscanf(h, "%2x", &v) == 1) {
		out[n++] = v;
		h += 2;
	}
	return (int)n;
}

/* The big-endian 16-bit words of p (an odd last byte padded with zero)
 * added to sum, not folded. */
static inline uint32_t sum16(const uint8_t *p, size_t n, uint32_t sum)
{
	size_t i;

	for (i = 0; i + 1 < n; i += 2)
		sum += (p[i] << 8) | p[i + 1];
	if (n & 1)
		sum += p[n - 1] << 8;
	return sum;
}

/* A sum folded to 16 bits and complemented: the checksum field, or 0 when
 * the summed bytes already hold a correct checksum. */
static inline uint16_t fold(uint32_t sum)
{
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return (uint16_t)~sum;
}

#endif
