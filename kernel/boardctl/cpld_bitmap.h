/* SPDX-License-Identifier: GPL-2.0 */
/*
 * boardctl: bit maps of the handler families.  A control map turns the
 * argument bits of an enable or disable command into register fields; a
 * record map turns a register into the bytes of a status record.  Each
 * family's enable, disable and status handlers share its two maps.
 */
#ifndef CPLD_BITMAP_H
#define CPLD_BITMAP_H

#include <linux/types.h>

/* The longest status record (the RP reset status). */
#define CPLD_REC_MAX 21

/* Argument bit arg_bit: enable writes value into the field of width bits at
 * shift, disable clears the field. */
struct cpld_ctl_bit {
	u8 arg_bit;
	u8 shift;
	u8 width;
	u8 value;
};

struct cpld_ctl_map {
	unsigned int reg;
	const struct cpld_ctl_bit *bits;
	unsigned int n;
	/* Last touch to the word about to be written (may be NULL). */
	u32 (*finish)(u32 word, unsigned long arg);
};

/* Record byte i holds the field of width bits at shift. */
struct cpld_rec_field {
	u8 shift;
	u8 width;
};

struct cpld_rec_map {
	unsigned int reg;
	const struct cpld_rec_field *fields;
	unsigned int n;
	/* Last touch to the decoded record (may be NULL). */
	void (*finish)(u8 *rec);
};

/*
 * Three record bytes from the link-state table: the row chosen by the
 * 4-bit link-state code at shift (a field whose width has
 * CPLD_REC_LINK_BYTE set is byte width & 3 of that row).
 */
#define CPLD_REC_LINK_BYTE 0x80
#define CPLD_REC_LINK(shift)						\
	{ (shift), CPLD_REC_LINK_BYTE | 0 }, { (shift), CPLD_REC_LINK_BYTE | 1 },	\
	{ (shift), CPLD_REC_LINK_BYTE | 2 }

/* The three link flags of each 4-bit link-state code; -1 where a code
 * means no link state. */
extern const s8 link_state_tbl[16][3];

/* Argument bit arg sets or clears register bit bit. */
#define CPLD_CTL_FLAG(arg, bit) { (arg), (bit), 1, 1 }
/* A one-bit record byte. */
#define CPLD_REC_FLAG(bit) { (bit), 1 }

/* The word after the map's fields for the set bits of arg are written. */
u32 cpld_ctl_apply(const struct cpld_ctl_map *map, u32 word, unsigned long arg, bool enable);
/* The same as a read-modify-write of the map's register under cpld_lock. */
void cpld_ctl_update(const struct cpld_ctl_map *map, unsigned long arg, bool enable);
void cpld_rec_decode(const struct cpld_rec_map *map, u32 word, u8 *rec);
/* Decodes word and copies the record to user space. */
int cpld_rec_copy_word(const struct cpld_rec_map *map, u32 word, unsigned long arg);
/* Reads the register under cpld_lock and copies the record to user space. */
int cpld_rec_copy(const struct cpld_rec_map *map, unsigned long arg);

/* A control or status command: the trace under the handler's name fn (none
 * when trace is NULL), -EINVAL off an RP when rp_only, then the update or
 * the record. */
int cpld_ctl_command(const char *fn, const char *trace, const struct cpld_ctl_map *map,
		     unsigned long arg, bool enable, bool rp_only);
int cpld_rec_command(const char *fn, const char *trace, const struct cpld_rec_map *map,
		     unsigned long arg, bool rp_only);

#endif /* CPLD_BITMAP_H */
