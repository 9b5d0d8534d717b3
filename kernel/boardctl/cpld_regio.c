// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the register window and its primitives (cpld_iomem, mapped by
 * probe; cpld_read and cpld_write, through which every register access
 * goes; cpld_lock), register access under cpld_lock shared by the ioctl
 * handlers, and the bit maps that turn an argument into register bits and
 * a register into a status record.
 */
#include <linux/kernel.h>
#include <linux/io.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/bug.h>

#include "boardctl.h"
#include "cpld_bitmap.h"

// Funnels register access through one pair of accessors and builds locked reads, writes and
// read-modify-writes on top of them. Two kinds of map drive the rest: a control map turns argument
// bits into register fields, and a record map turns a register word into bytes for user space. The
// command wrappers add a trace and an optional board check. The window must be mapped before any
// of the register functions is called.
void __iomem *cpld_iomem;
// cpld_read and cpld_write do not take it, so a caller can hold it across several accesses. It is
// not recursive: calling a _locked helper while holding it deadlocks.
DEFINE_SPINLOCK(cpld_lock);

static u32 cpld_read_dev(void __iomem *addr)
{
	return readl(addr);
}

static void cpld_write_dev(void __iomem *addr, u32 value)
{
	writel(value, addr);
}

static const struct cpld_accessors cpld_file_ops = {
	.read = cpld_read_dev,
	.write = cpld_write_dev,
};

u32 cpld_read(void __iomem *addr)
{
	return cpld_file_ops.read(addr);
}

void cpld_write(void __iomem *addr, u32 value)
{
	cpld_file_ops.write(addr, value);
}

u32 cpld_read_locked(unsigned int off)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(off));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return v;
}

void cpld_modify_locked(unsigned int off, u32 clear, u32 set)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(off));
	// The set bits are applied last, so a bit in both masks ends up set: 0xF0 with clear 0x30 and
	// set 0x10 gives 0xD0.
	cpld_write(CPLD_REG(off), (v & ~clear) | set);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

void cpld_write_locked(unsigned int off, u32 value)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	cpld_write(CPLD_REG(off), value);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

int cpld_copy_record(unsigned long arg, const void *rec, size_t n)
{
	// copy_to_user returns the number of bytes it could not copy, so after -EFAULT part of the
	// record may already be written.
	return copy_to_user((void __user *)arg, rec, n) ? -EFAULT : 0;
}

int cpld_copy_reason_code(unsigned long arg, const struct cpld_reason_code *codes, size_t n)
{
	u32 v = cpld_read(CPLD_REG(CPLD_CP_RESET_REASON));
	// Stays 0 when none of the listed bits is set.
	int code = 0;
	size_t i;

	for (i = 0; i < n; i++) {
		if (v & BIT(codes[i].bit)) {
			code = codes[i].code;
			break;
		}
	}
	return cpld_copy_record(arg, &code, sizeof(code));
}

static u32 field_mask(const struct cpld_ctl_bit *b)
{
	// Shift 4 and width 3 give 0x70; the width must be at least 1.
	return (u32)GENMASK(b->shift + b->width - 1, b->shift);
}

u32 cpld_ctl_apply(const struct cpld_ctl_map *map, u32 word, unsigned long arg, bool enable)
{
	unsigned int i;

	for (i = 0; i < map->n; i++) {
		const struct cpld_ctl_bit *b = &map->bits[i];

		if (!(arg & BIT(b->arg_bit)))
			continue;
		// The field is cleared in both directions, so disabling leaves it 0. For shift 4, width 2
		// and value 1, 0xFF becomes 0xDF when enabled and 0xCF when disabled.
		word &= ~field_mask(b);
		if (enable)
			word |= ((u32)b->value << b->shift) & field_mask(b);
	}
	if (map->finish)
		word = map->finish(word, arg);
	return word;
}

void cpld_ctl_update(const struct cpld_ctl_map *map, unsigned long arg, bool enable)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_read(CPLD_REG(map->reg));
	// The map's finish hook runs in here, under cpld_lock with interrupts off, so it must not
	// sleep or take that lock.
	cpld_write(CPLD_REG(map->reg), cpld_ctl_apply(map, v, arg, enable));
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/* Rows 2-5 and 10-13 are link states; the rest mean none. */
const s8 link_state_tbl[16][3] = {
	[0] = { -1, -1, -1 },  [1] = { -1, -1, -1 },
	[2] = { 0, 0, 0 },     [3] = { 0, 0, 1 },
	[4] = { 1, 0, 0 },     [5] = { 1, 0, 1 },
	[6] = { -1, -1, -1 },  [7] = { -1, -1, -1 },
	[8] = { -1, -1, -1 },  [9] = { -1, -1, -1 },
	[10] = { 0, 1, 0 },    [11] = { 0, 1, 1 },
	[12] = { 1, 1, 0 },    [13] = { 1, 1, 1 },
	[14] = { -1, -1, -1 }, [15] = { -1, -1, -1 },
};

void cpld_rec_decode(const struct cpld_rec_map *map, u32 word, u8 *rec)
{
	unsigned int i;

	for (i = 0; i < map->n; i++) {
		const struct cpld_rec_field *f = &map->fields[i];

		// For a link byte, four bits of the word pick the table row and the low two bits of width
		// the column, which must be 0 to 2. Row 5, column 2 gives 1; a -1 entry is stored as 0xFF.
		if (f->width & CPLD_REC_LINK_BYTE)
			rec[i] = (u8)link_state_tbl[(word >> f->shift) & 0xF][f->width & 3];
		else
			rec[i] = (word >> f->shift) & (u32)GENMASK(f->width - 1, 0);
	}
	if (map->finish)
		map->finish(rec);
}

int cpld_rec_copy_word(const struct cpld_rec_map *map, u32 word, unsigned long arg)
{
	u8 rec[CPLD_REC_MAX];

	// Must precede the decode, which writes map->n bytes into the stack buffer.
	if (WARN_ON(map->n > CPLD_REC_MAX))
		return -EINVAL;
	cpld_rec_decode(map, word, rec);
	return cpld_copy_record(arg, rec, map->n);
}

int cpld_rec_copy(const struct cpld_rec_map *map, unsigned long arg)
{
	// The lock covers the register read alone: copying to user space may sleep, so it happens
	// after the release.
	return cpld_rec_copy_word(map, cpld_read_locked(map->reg), arg);
}

int cpld_ctl_command(const char *fn, const char *trace, const struct cpld_ctl_map *map,
		     unsigned long arg, bool enable, bool rp_only)
{
	pelvo_trace_as(fn, "%s\n", trace);
	// Checked before the update, so a refused command leaves the register untouched.
	if (rp_only && !cpld_is_rp())
		return -EINVAL;
	cpld_ctl_update(map, arg, enable);
	return 0;
}

int cpld_rec_command(const char *fn, const char *trace, const struct cpld_rec_map *map,
		     unsigned long arg, bool rp_only)
{
	if (trace)
		pelvo_trace_as(fn, "%s\n", trace);
	if (rp_only && !cpld_is_rp())
		return -EINVAL;
	return cpld_rec_copy(map, arg);
}
