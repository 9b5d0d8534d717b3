/*
 * Functions of the uknet test module, called by the stand-in's networking
 * tests through uk_module_symbol.  Plain C types only (the C++ test reads
 * this header too).
 */
#ifndef UKNET_H
#define UKNET_H

struct uknet_skb_info {
	int ret;                /* result of the last step */
	unsigned int len, data_len, headlen, headroom, tailroom;
	int cloned, nr_frags;
	int first, last;        /* first and last data byte, -1 when empty */
};

struct uknet_rx_record {
	int calls;
	int in_softirq;
	int pulled;             /* data - network header */
	int ip_proto;
	int has_dst, dst_is_input, has_ct;
	unsigned int len;
	int ns;
	int errors;             /* error handler calls */
	unsigned int err_info;
};

/* Runs a script of buffer steps ("alloc 100;reserve 16;put 40;..."). */
typedef int (*uknet_skb_run_t)(const char *script, struct uknet_skb_info *out);
/* Registers the module's IPv4 handler (or a second one) for a protocol. */
typedef int (*uknet_proto_add_t)(int proto, int second);
typedef int (*uknet_proto_del_t)(int proto);
/* What the handler does: 0 record and free, 1 deliver as it came,
 * 2 scrub and reset the headers, then deliver; 3 pull 4 bytes keeping the
 * complete checksum, then as 2 without dropping the checksum; 4 as 3, then
 * change a byte behind the checksum's back. */
typedef void (*uknet_set_mode_t)(int mode);
typedef void (*uknet_last_rx_t)(struct uknet_rx_record *out);
typedef int (*uknet_netdev_add_t)(const char *name_template, char *name_out);
typedef int (*uknet_dev_hold_t)(const char *name);
typedef void (*uknet_dev_put_all_t)(void);
typedef int (*uknet_set_mtu_t)(const char *name, int mtu, int with_rtnl);
typedef int (*uknet_send_ip_t)(const unsigned char *pkt, unsigned int len, unsigned int headroom,
			       int oif, unsigned int saddr, unsigned int daddr);
typedef int (*uknet_cbc_t)(const unsigned char *key, unsigned int keylen, const unsigned char *iv,
			   unsigned char *buf, unsigned int len, int encrypt, int bh_off);
typedef int (*uknet_hmac_t)(const unsigned char *key, unsigned int keylen,
			    const unsigned char *data, unsigned int len, unsigned char *out,
			    int bh_off);
typedef int (*uknet_alloc_name_t)(const char *name);
typedef void (*uknet_key_t)(const unsigned char *key, unsigned int len, int how);
typedef int (*uknet_keep_t)(const unsigned char *aes_key, unsigned int aes_len,
			    const unsigned char *mac_key, unsigned int mac_len);
typedef int (*uknet_kept_cbc_t)(const unsigned char *iv, unsigned char *buf, unsigned int len,
				int encrypt);
typedef int (*uknet_kept_hmac_t)(const unsigned char *data, unsigned int len, unsigned int cut,
				 unsigned char *out);
typedef void (*uknet_drop_t)(void);
typedef unsigned short (*uknet_csum_t)(const unsigned char *buf, int len, int split);

#endif
