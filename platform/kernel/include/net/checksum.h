/* Internet checksums (RFC 1071). */
#ifndef _NET_CHECKSUM_H
#define _NET_CHECKSUM_H
#include <linux/types.h>
__wsum csum_partial(const void *buff, int len, __wsum sum);
__sum16 csum_fold(__wsum sum);
__sum16 ip_compute_csum(const void *buff, int len);
/* ihl counts 32-bit words, as the header field does, so 5 means 20 bytes. */
__sum16 ip_fast_csum(const void *iph, unsigned int ihl);
#endif
