/*
 * Describes one partition of an MTD device, with special offset and size values for placements
 * that are not given as plain numbers.
 */
#ifndef MTD_PARTITIONS_H
#define MTD_PARTITIONS_H
#include <linux/types.h>
struct mtd_partition {
	const char *name;
	const char *const *types;
	uint64_t size;
	uint64_t offset;
	uint32_t mask_flags;
	uint32_t add_flags;
};
/* The offset field is unsigned, so -3 is held there as 2^64 - 3. */
#define MTDPART_OFS_RETAIN (-3)
#define MTDPART_OFS_NXTBLK (-2)
#define MTDPART_OFS_APPEND (-1)
#define MTDPART_SIZ_FULL (0)
struct mtd_part_parser_data {
	unsigned long long origin;
};
#endif
