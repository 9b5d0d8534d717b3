/* MTD devices (stand-in): the core checks bounds before calling a driver. */
#ifndef __MTD_MTD_H__
#define __MTD_MTD_H__
#include <linux/types.h>
#include <linux/device.h>
#include <linux/module.h>

#define MTD_ABSENT 0
#define MTD_RAM 1
#define MTD_ROM 2
#define MTD_NORFLASH 3
#define MTD_NANDFLASH 4
#define MTD_WRITEABLE 0x400
#define MTD_BIT_WRITEABLE 0x800
#define MTD_NO_ERASE 0x1000
#define MTD_POWERUP_LOCK 0x2000
#define MTD_CAP_ROM 0
/* RAM sets all three bits, 0x400 | 0x800 | 0x1000 = 0x1c00: single bits can be written and no
   erase is needed first. NOR flash has 0xc00, without the no-erase bit, and ROM has none. */
#define MTD_CAP_RAM (MTD_WRITEABLE | MTD_BIT_WRITEABLE | MTD_NO_ERASE)
#define MTD_CAP_NORFLASH (MTD_WRITEABLE | MTD_BIT_WRITEABLE)
/* Stored in the unsigned fail_addr, this becomes the value with all 64 bits set, which no real
   device address reaches. */
#define MTD_FAIL_ADDR_UNKNOWN -1LL

struct mtd_info;
struct erase_info {
	uint64_t addr;
	uint64_t len;
	uint64_t fail_addr;
};
struct mtd_info {
	u_char type;
	uint32_t flags;
	uint64_t size;
	uint32_t erasesize;
	uint32_t writesize;
	uint32_t writebufsize;
	uint32_t oobsize;
	const char *name;
	int index;
	/* The hooks with a leading underscore belong to the driver. Other code should go through
	   mtd_erase, mtd_read and the like, since calling a hook directly skips the core's bounds
	   check. */
	int (*_erase)(struct mtd_info *mtd, struct erase_info *instr);
	/* The number of bytes moved comes back through retlen; the return value carries only the
	   status. */
	int (*_read)(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
		     u_char *buf);
	int (*_write)(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
		      const u_char *buf);
	void (*_sync)(struct mtd_info *mtd);
	int (*_suspend)(struct mtd_info *mtd);
	void (*_resume)(struct mtd_info *mtd);
	struct module *owner;
	struct device dev;
	void *priv;
	struct mtd_info *uk_master;
	uint64_t uk_offset;
};
int mtd_erase(struct mtd_info *mtd, struct erase_info *instr);
int mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u_char *buf);
int mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
	      const u_char *buf);
void mtd_sync(struct mtd_info *mtd);
struct mtd_partition;
struct mtd_part_parser_data;
int mtd_device_parse_register(struct mtd_info *mtd, const char * const *part_probe_types,
			      struct mtd_part_parser_data *parser_data,
			      const struct mtd_partition *defparts, int defnr_parts);
/* Passes no parser types and no parser data, so the parts array is the only partition description
   supplied. */
#define mtd_device_register(master, parts, nr_parts) \
	mtd_device_parse_register(master, NULL, NULL, parts, nr_parts)
int mtd_device_unregister(struct mtd_info *master);
#endif
