/* Internet checksums (RFC 1071): 16-bit one's complement sums. */
#include "net_internal.h"
#include <net/checksum.h>
#include <linux/ip.h>

/* Adds with the carry brought back in: one's complement over 64 bits, which
 * folds to the same 16-bit sum as adding the little-endian 16-bit words. */
static inline u64 add_carry(u64 acc, u64 v)
{
	acc += v;
	return acc + (acc < v);
}

__wsum csum_partial(const void *buff, int len, __wsum sum)
{
	const unsigned char *p = buff;
	u64 acc = sum, w8 = 0;
	u32 w4 = 0;
	u16 w2 = 0;

	for (; len >= 8; len -= 8, p += 8) {
		__builtin_memcpy(&w8, p, 8);
		acc = add_carry(acc, w8);
	}
	if (len >= 4) {
		__builtin_memcpy(&w4, p, 4);
		acc = add_carry(acc, w4);
		len -= 4;
		p += 4;
	}
	if (len >= 2) {
		__builtin_memcpy(&w2, p, 2);
		acc = add_carry(acc, w2);
		len -= 2;
		p += 2;
	}
	if (len > 0)
		acc = add_carry(acc, *p);   /* the low byte of a little-endian word */
	acc = (acc & 0xffffffffULL) + (acc >> 32);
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
