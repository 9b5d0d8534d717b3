/* Internet checksums (RFC 1071): 16-bit one's complement sums. */
#include "net_internal.h"
#include <net/checksum.h>
#include <linux/ip.h>

__wsum csum_partial(const void *buff, int len, __wsum sum)
{
	const unsigned char *p = buff;
	u64 acc = sum;
	u16 w;

	for (; len > 1; len -= 2, p += 2) {
		memcpy(&w, p, 2);
		acc += w;
	}
	if (len > 0)
		acc += *p;   /* the low byte of a little-endian word */
	while (acc >> 32)
		acc = (acc & 0xffffffffULL) + (acc >> 32);
	return (__wsum)acc;
}

__sum16 csum_fold(__wsum sum)
{
	u32 s = sum;

	s = (s & 0xffff) + (s >> 16);
	s = (s & 0xffff) + (s >> 16);
	return (__sum16)~s;
}

__sum16 ip_compute_csum(const void *buff, int len) { return csum_fold(csum_partial(buff, len, 0)); }
__sum16 ip_fast_csum(const void *iph, unsigned int ihl) { return csum_fold(csum_partial(iph, ihl * 4, 0)); }
