/* The MTD core: device registration with partitions, and the checks the
 * core makes before a driver sees a request. */
#include "internal.h"
#include <linux/mtd/mtd.h>
#include <linux/mtd/partitions.h>

/* Registered devices sit in one fixed table guarded by mtd_lock, and a device's slot number is the
   index the ukk_ functions use. A registration enters either the device itself or, when partitions
   are given, just the partitions, each an allocated mtd_info that points back to its master. Read,
   write and erase check a request against the size and flags of the device they were given, shift
   it by uk_offset, and call the master's driver callback. The lock covers table access and not the
   driver calls. */
#define MAX_MTD 32
static DEFINE_MUTEX(mtd_lock);
static struct mtd_info *mtd_table[MAX_MTD];

/* A device registered whole has a NULL uk_master and is its own master, so callers need no
   separate case for partitions. */
static struct mtd_info *master_of(struct mtd_info *mtd)
{
	return mtd->uk_master ? mtd->uk_master : mtd;
}

/* The caller holds mtd_lock. The lowest free slot is taken, so an index is used again after its
   device is unregistered. */
static int add_mtd(struct mtd_info *mtd)
{
	int i;

	for (i = 0; i < MAX_MTD; i++) {
		if (!mtd_table[i]) {
			mtd_table[i] = mtd;
			mtd->index = i;
			return 0;
		}
	}
	return -ENOSPC;
}

static struct mtd_info *alloc_partition(struct mtd_info *master, const struct mtd_partition *p,
					uint64_t cur_offset)
{
	struct mtd_info *part = ukk_zalloc(sizeof(*part));
	uint64_t offset = p->offset;

	if (p->offset == (uint64_t)MTDPART_OFS_APPEND || p->offset == (uint64_t)MTDPART_OFS_NXTBLK)
		offset = cur_offset;
	/* With an erase size of 0x20000 and the previous partition ending at 0x30000, the next one
	   starts at 0x40000. */
	if (p->offset == (uint64_t)MTDPART_OFS_NXTBLK && master->erasesize)
		offset = roundup(offset, (uint64_t)master->erasesize);
	part->type = master->type;
	/* Masking comes first, so a flag present in both masks ends up set. Masking out MTD_WRITEABLE
	   makes writes and erases on this partition return -EROFS. */
	part->flags = (master->flags & ~p->mask_flags) | p->add_flags;
	part->erasesize = master->erasesize;
	part->writesize = master->writesize;
	part->writebufsize = master->writebufsize;
	part->name = p->name;
	part->owner = master->owner;
	part->priv = master->priv;
	part->uk_master = master;
	part->uk_offset = offset;
	/* For an offset past the end this subtraction wraps, but the check below then sets the size to
	   0. */
	part->size = p->size == MTDPART_SIZ_FULL ? master->size - offset : p->size;
	if (offset >= master->size) {
		printk(KERN_ERR "mtd: partition \"%s\" is out of reach -- disabled\n", p->name);
		/* The empty partition is still registered, so the partitions after it keep their numbers;
		   its size of 0 makes each read and write fail the range check. */
		part->size = 0;
	} else if (offset + part->size > master->size) {
		part->size = master->size - offset;
		printk(KERN_WARNING "mtd: partition \"%s\" extends beyond the end of device \"%s\" -- size truncated to %#llx\n",
		       p->name, master->name, (unsigned long long)part->size);
	}
	return part;
}

int mtd_device_parse_register(struct mtd_info *mtd, const char * const *types,
			      struct mtd_part_parser_data *parser_data,
			      const struct mtd_partition *parts, int nr_parts)
{
	uint64_t cur = 0;
	int i, err = 0;

	(void)types;
	(void)parser_data;
	might_sleep();
	mtd->uk_master = NULL;
	mtd->uk_offset = 0;
	mutex_lock(&mtd_lock);
	if (nr_parts <= 0) {
		err = add_mtd(mtd);
	} else {
		mtd->index = -1; /* the master itself gets no device node */
		for (i = 0; i < nr_parts && !err; i++) {
			struct mtd_info *part = alloc_partition(mtd, &parts[i], cur);

			/* The end position is read before add_mtd because a failed add frees the partition. */
			cur = part->uk_offset + part->size;
			err = add_mtd(part);
			if (err)
				ukk_free(part);
		}
	}
	mutex_unlock(&mtd_lock);
	/* This runs after the unlock because mtd_device_unregister takes mtd_lock itself. It removes
	   the partitions entered before the failure, and its own result is ignored so that err
	   survives. */
	if (err)
		mtd_device_unregister(mtd);
	return err;
}

/* Partitions are freed here because alloc_partition made them; the master's memory stays with the
   caller. The result is -ENODEV when no slot held the master or one of its partitions. */
int mtd_device_unregister(struct mtd_info *master)
{
	int i, found = 0;

	mutex_lock(&mtd_lock);
	for (i = 0; i < MAX_MTD; i++) {
		struct mtd_info *m = mtd_table[i];

		if (!m)
			continue;
		if (m == master) {
			mtd_table[i] = NULL;
			found = 1;
		} else if (m->uk_master == master) {
			mtd_table[i] = NULL;
			ukk_free(m);
			found = 1;
		}
	}
	mutex_unlock(&mtd_lock);
	return found ? 0 : -ENODEV;
}

int mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u_char *buf)
{
	struct mtd_info *master = master_of(mtd);

	*retlen = 0;
	/* Checking from first keeps the subtraction from wrapping, and comparing len with the space
	   left avoids overflow in from + len. With size 0x1000 and from 0xF00, len may be at most
	   0x100. A zero-length read at the very end is still -EINVAL. */
	if (from < 0 || (uint64_t)from >= mtd->size || len > mtd->size - from)
		return -EINVAL;
	if (!len)
		return 0;
	if (!master->_read)
		return -EOPNOTSUPP;
	return master->_read(master, from + mtd->uk_offset, len, retlen, buf);
}

int mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	struct mtd_info *master = master_of(mtd);

	*retlen = 0;
	if (to < 0 || (uint64_t)to >= mtd->size || len > mtd->size - to)
		return -EINVAL;
	/* The callback is the master's but the flag is the partition's. This precedes the length test,
	   so even an empty write to a read-only partition gives -EROFS. */
	if (!master->_write || !(mtd->flags & MTD_WRITEABLE))
		return -EROFS;
	if (!len)
		return 0;
	return master->_write(master, to + mtd->uk_offset, len, retlen, buf);
}

int mtd_erase(struct mtd_info *mtd, struct erase_info *instr)
{
	struct mtd_info *master = master_of(mtd);
	int ret;

	/* Set before any check, so a caller that reads fail_addr after an early error finds a defined
	   value. */
	instr->fail_addr = MTD_FAIL_ADDR_UNKNOWN;
	if (!mtd->erasesize || !master->_erase)
		return -ENOTSUPP;
	if (instr->addr >= mtd->size || instr->len > mtd->size - instr->addr)
		return -EINVAL;
	if (!(mtd->flags & MTD_WRITEABLE))
		return -EROFS;
	if (!instr->len)
		return 0;
	/* The driver works in master addresses, so the address is shifted for the call and put back
	   for the caller. */
	instr->addr += mtd->uk_offset;
	ret = master->_erase(master, instr);
	instr->addr -= mtd->uk_offset;
	/* The unknown marker is no address and must not be shifted. With uk_offset 0x40000, a failure
	   at 0x60000 is reported as 0x20000. */
	if (instr->fail_addr != (uint64_t)MTD_FAIL_ADDR_UNKNOWN)
		instr->fail_addr -= mtd->uk_offset;
	return ret;
}

void mtd_sync(struct mtd_info *mtd)
{
	struct mtd_info *master = master_of(mtd);

	if (master->_sync)
		master->_sync(master);
}

/* The lock covers just the lookup and no reference is taken, so the device has to stay registered
   while the caller uses the pointer. */
static struct mtd_info *get_mtd(int index)
{
	struct mtd_info *m = NULL;

	if (index < 0 || index >= MAX_MTD)
		return NULL;
	mutex_lock(&mtd_lock);
	m = mtd_table[index];
	mutex_unlock(&mtd_lock);
	return m;
}

int ukk_mtd_count(void)
{
	int i, n = 0;

	mutex_lock(&mtd_lock);
	for (i = 0; i < MAX_MTD; i++)
		n += mtd_table[i] != NULL;
	mutex_unlock(&mtd_lock);
	return n;
}

int ukk_mtd_info(int index, char *name, uk_size_t name_size, unsigned long long *size,
		 unsigned int *erasesize)
{
	struct mtd_info *m = get_mtd(index);

	if (!m)
		return -ENODEV;
	if (name_size)
		strscpy(name, m->name ? m->name : "", name_size);
	*size = m->size;
	*erasesize = m->erasesize;
	return 0;
}

int ukk_mtd_read(int index, unsigned long long from, uk_size_t len, uk_size_t *retlen,
		 unsigned char *buf)
{
	struct mtd_info *m = get_mtd(index);
	size_t r = 0;
	int ret;

	if (!m)
		return -ENODEV;
	ret = mtd_read(m, from, len, &r, buf);
	if (retlen)
		*retlen = r;
	return ret;
}

int ukk_mtd_write(int index, unsigned long long to, uk_size_t len, uk_size_t *retlen,
		  const unsigned char *buf)
{
	struct mtd_info *m = get_mtd(index);
	size_t r = 0;
	int ret;

	if (!m)
		return -ENODEV;
	ret = mtd_write(m, to, len, &r, buf);
	if (retlen)
		*retlen = r;
	return ret;
}

int ukk_mtd_erase(int index, unsigned long long addr, unsigned long long len,
		  unsigned long long *fail_addr)
{
	struct mtd_info *m = get_mtd(index);
	struct erase_info ei = { .addr = addr, .len = len };
	int ret;

	if (!m)
		return -ENODEV;
	ret = mtd_erase(m, &ei);
	*fail_addr = ei.fail_addr;
	return ret;
}

/* The write loop of the kernel's MTD character device. */
long ukk_mtdchar_write(int index, unsigned long long pos, const unsigned char *buf,
		       uk_size_t count, unsigned int max_calls)
{
	struct mtd_info *m = get_mtd(index);
	long total = 0;
	unsigned int calls = 0;

	if (!m)
		return -ENODEV;
	if (pos == m->size)
		return -ENOSPC;
	/* A write crossing the end is shortened: size 0x1000, pos 0xF00 and count 0x200 leave 0x100
	   bytes to write. */
	if (pos + count > m->size)
		count = m->size - pos;
	while (count) {
		size_t len = min_t(size_t, count, PAGE_SIZE), retlen = 0;
		int ret;

		/* Each driver call counts, including those that make progress, so max_calls must cover at
		   least one call per page of data. */
		if (calls++ >= max_calls)
			return -40; /* ELOOP: the driver keeps reporting nothing written */
		ret = mtd_write(m, pos, len, &retlen, buf);
		/* An error discards the running total, so the caller does not learn how much was written
		   before it. */
		if (ret)
			return ret;
		/* The position advances by what the driver reported, so a short write resumes where it
		   stopped. */
		pos += retlen;
		total += retlen;
		count -= retlen;
		buf += retlen;
	}
	return total;
}

void ukk_mtd_leftovers(struct ukk_scan *s)
{
	int i;

	mutex_lock(&mtd_lock);
	for (i = 0; i < MAX_MTD; i++) {
		struct mtd_info *m = mtd_table[i];

		/* Ownership is judged by the address of the master's read callback, so partitions are
		   matched through their master. A match is reported and its slot cleared, but the mtd_info
		   is not freed. */
		if (m && ukk_owned(s, (const void *)master_of(m)->_read)) {
			ukk_scan_emit(s, "MTD device %d (%s) still registered", i, m->name);
			mtd_table[i] = NULL;
		}
	}
	mutex_unlock(&mtd_lock);
}
