// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: board identity from cp_board_type, the platform type, the
 * version record and the identity attributes.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/bcd.h>
#include <linux/uaccess.h>

#include "boardctl.h"
#include "cpld_identity.h"

/**
 * DOC: brxp_bdtype
 *
 * The board class (cp_board_type & 0xF0), set once at probe unless the register
 * reads 0xBADDACE5; RP until then; read without a lock.
 */
int brxp_bdtype = CPLD_CLASS_RP;
EXPORT_SYMBOL(brxp_bdtype);

/**
 * DOC: brxp_gbdtype
 *
 * The board class the driver's checks use, set at probe with brxp_bdtype; read
 * without a lock.
 */
int brxp_gbdtype = CPLD_CLASS_RP;
EXPORT_SYMBOL(brxp_gbdtype);

/**
 * DOC: brxp_subtype
 *
 * The board subtype, (bits 24-31 << 4) | bits 0-3 of cp_board_type, set at
 * probe with brxp_bdtype (2 until then); read without a lock.
 */
int brxp_subtype = 2;
EXPORT_SYMBOL(brxp_subtype);

/**
 * DOC: brxp_fp_subtype
 *
 * The FP subtype, 9; nothing in this driver changes it; read without a lock.
 */
int brxp_fp_subtype = 9;
EXPORT_SYMBOL(brxp_fp_subtype);

/**
 * DOC: brxp_board_vtype
 *
 * The board's variant type, 0; nothing in this driver changes it; read without
 * a lock.
 */
int brxp_board_vtype;
EXPORT_SYMBOL(brxp_board_vtype);

// Values above 15 need the top byte of cp_board_type: 257 is 0x101, made from 0x10 in bits 24-31
// and 1 in bits 0-3.
#define CPLD_SUBTYPE_TRQ_A 257
#define CPLD_SUBTYPE_TRQ_B 258

void cpld_core_read_board_identity(void)
{
	u32 v = cpld_read(CPLD_REG(CPLD_CP_BOARD_TYPE));

	printk(KERN_INFO "cpld_driver: cp_board_type = %X\n", v);
	// An unreadable register leaves all three variables at their initial values, so the driver
	// goes on as an RP of subtype 2.
	if (v != CPLD_BOARD_TYPE_UNREADABLE) {
		brxp_bdtype = v & 0xF0;
		brxp_gbdtype = v & 0xF0;
		// A top byte of 0x02 and a low nibble of 3 give (2 << 4) | 3 = 35, which on an RP belongs
		// to the nuvek family.
		brxp_subtype = ((v >> 24) << 4) | (v & 0xF);
	}
	printk(KERN_INFO "cpld_driver: brxp_subtype = %X\n", brxp_subtype);
	printk(KERN_INFO "cpld_driver: brxp_bdtype = %X\n", brxp_bdtype);
}

static bool is_trq_subtype(int subtype)
{
	return subtype == CPLD_SUBTYPE_TRQ_A || subtype == CPLD_SUBTYPE_TRQ_B;
}

/* ---- platform type ---- */

struct cpld_range {
	// Both ends belong to the range.
	u16 lo, hi;
};

#define R(a, b) { a, b }
#define ONE(a) { a, a }
// These tables hold RP subtypes. No subtype appears in two families; if one did, the family listed
// first in cpld_families would win.
static const struct cpld_range fam_korvel[] = { ONE(11) };
static const struct cpld_range fam_nuvek[] = {
	ONE(7), ONE(9), R(16, 20), R(26, 28), ONE(30), ONE(31), ONE(35), ONE(36), ONE(68), ONE(71),
};
static const struct cpld_range fam_frimbo[] = {
	ONE(8), ONE(12), R(21, 25), ONE(29), ONE(49), ONE(61), ONE(66), R(74, 81), ONE(84),
	R(86, 88), ONE(92), ONE(93), ONE(95), ONE(96), ONE(102), R(105, 107), R(113, 115),
	ONE(119), ONE(145),
};
static const struct cpld_range fam_pxrv[] = {
	ONE(34), ONE(37), ONE(40), ONE(41), ONE(64), ONE(94), ONE(103), ONE(104),
};
static const struct cpld_range fam_lunic[] = { ONE(43) };
static const struct cpld_range fam_dravos[] = { ONE(69) };
static const struct cpld_range fam_quelm[] = { ONE(111) };
static const struct cpld_range fam_tindle[] = { ONE(65) };
static const struct cpld_range fam_zelnor[] = { ONE(70), ONE(89), R(98, 101), ONE(118), ONE(146) };
static const struct cpld_range fam_maquet[] = {
	ONE(161), ONE(163), ONE(164), R(169, 171), R(173, 175),
};
static const struct cpld_range fam_obrisk[] = { R(45, 47), ONE(56), ONE(63) };
static const struct cpld_range fam_oskel[] = { ONE(62) };
#undef R
#undef ONE

#define FAMILY(n, t) { n, t, ARRAY_SIZE(t) }
// A new range table takes effect once it has a FAMILY() row here; the count follows the table's
// size.
static const struct cpld_family {
	const char *name;
	const struct cpld_range *ranges;
	size_t count;
} cpld_families[] = {
	FAMILY("korvel", fam_korvel), FAMILY("nuvek", fam_nuvek), FAMILY("frimbo", fam_frimbo),
	FAMILY("pxrv", fam_pxrv), FAMILY("lunic", fam_lunic), FAMILY("dravos", fam_dravos),
	FAMILY("quelm", fam_quelm), FAMILY("tindle", fam_tindle), FAMILY("zelnor", fam_zelnor),
	FAMILY("maquet", fam_maquet), FAMILY("obrisk", fam_obrisk), FAMILY("oskel", fam_oskel),
};
#undef FAMILY

const char *cpld_platform_type_name(void)
{
	size_t f, r;

	// Tested before the class, so these two subtypes give "trq" on a board of any class. After
	// that, subtype 27 on an RP falls in 26-28 and gives "nuvek", while an RP subtype in no range,
	// such as 2, gives "pelvo".
	if (is_trq_subtype(brxp_subtype))
		return "trq";
	if (brxp_bdtype != CPLD_CLASS_RP)
		return "pelvo";
	for (f = 0; f < ARRAY_SIZE(cpld_families); f++)
		for (r = 0; r < cpld_families[f].count; r++)
			if (brxp_subtype >= cpld_families[f].ranges[r].lo &&
			    brxp_subtype <= cpld_families[f].ranges[r].hi)
				return cpld_families[f].name;
	return "pelvo";
}

/* ---- names ---- */

static const char *row(const char *const *table, size_t rows, long index)
{
	// The index is signed so that callers can pass a number less one: 0 becomes -1 and gives "UN",
	// as do an index past the end and a null entry in the table.
	if (index < 0 || index >= (long)rows || !table[index])
		return "UN";
	return table[index];
}

static const char *board_subtype_name(void)
{
	switch (brxp_gbdtype) {
	case CPLD_CLASS_RP:
		return row(cpld_rp_names, CPLD_RP_NAMES, brxp_subtype);
	case CPLD_CLASS_FP:
		// The FP names count from subtype 1, unlike the RP and CC tables, which are indexed by the
		// subtype itself.
		return row(cpld_fp_names, ARRAY_SIZE(cpld_fp_names), (long)brxp_subtype - 1);
	case CPLD_CLASS_CC:
		return row(cpld_cc_names, ARRAY_SIZE(cpld_cc_names), brxp_subtype);
	case CPLD_CLASS_LC:
		if (brxp_subtype == 1)
			return "VLK_40G";
		if (brxp_subtype == 2)
			return "VLK_100G";
		return "UN";
	default:
		return "UN";
	}
}

static ssize_t show_board_type(struct device *dev, struct device_attribute *attr, char *buf)
{
	const char *name;

	switch (brxp_gbdtype) {
	case CPLD_CLASS_RP:
		name = "RP";
		break;
	case CPLD_CLASS_FP:
		name = "FP";
		break;
	case CPLD_CLASS_CC:
	// An LC board reports "CC" here; board_subtype still tells the two apart.
	case CPLD_CLASS_LC:
		name = "CC";
		break;
	default:
		name = "UN";
		break;
	}
	scnprintf(buf, PAGE_SIZE, "%s", name);
	// Every name above is two characters long; a longer one would need its real length returned
	// here.
	return 2;
}

static ssize_t show_board_subtype(struct device *dev, struct device_attribute *attr, char *buf)
{
	return scnprintf(buf, PAGE_SIZE, "%s", board_subtype_name());
}

static ssize_t show_board_vtype(struct device *dev, struct device_attribute *attr, char *buf)
{
	// The variant counts from 1, so the initial value 0 becomes index -1 and reads as "UN".
	return scnprintf(buf, PAGE_SIZE, "%s",
			 row(cpld_virtual_names, ARRAY_SIZE(cpld_virtual_names),
			     (long)brxp_board_vtype - 1));
}

static ssize_t show_board_fp_subtype(struct device *dev, struct device_attribute *attr,
				     char *buf)
{
	const char *name = board_subtype_name();

	// On an RP with a TRQ subtype the name comes from the FP subtype, so the initial value 9 gives
	// "TRQ-60G". Other boards show the same text as board_subtype.
	if (brxp_gbdtype == CPLD_CLASS_RP && is_trq_subtype(brxp_subtype)) {
		switch (brxp_fp_subtype) {
		case 14:
			name = "TRQVE-160G";
			break;
		case 9:
			name = "TRQ-60G";
			break;
		case 13:
			name = "TRQVE-60G";
			break;
		default:
			name = "TRQ-160G";
			break;
		}
	}
	return scnprintf(buf, PAGE_SIZE, "%s", name);
}

static ssize_t show_platform_type(struct device *dev, struct device_attribute *attr, char *buf)
{
	return scnprintf(buf, PAGE_SIZE, "%s", cpld_platform_type_name());
}

DEVICE_ATTR(platform_type, 0444, show_platform_type, NULL);
DEVICE_ATTR(board_type, 0444, show_board_type, NULL);
DEVICE_ATTR(board_subtype, 0444, show_board_subtype, NULL);
DEVICE_ATTR(board_vtype, 0444, show_board_vtype, NULL);
DEVICE_ATTR(board_fp_subtype, 0444, show_board_fp_subtype, NULL);

/* ---- the version record ---- */

struct cpld_version_record {
	// This layout is copied to user space as it stands: the three words sit at offsets 4, 8 and
	// 12, class_40 at 16, and the reserved bytes fill the record up to 20.
	u8 version[4];
	u32 board_class;
	u32 board_code;
	u32 rp_board_code;
	u8 class_40;
	u8 reserved[3];
};

// Gives 0 for a subtype without an entry, which the record then reports as its code; with
// duplicate entries the first one counts.
static u32 lookup_code(const struct cpld_code_pair *pairs, size_t n, int subtype)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (pairs[i].subtype == subtype)
			return pairs[i].code;
	return 0;
}

int cpld_core_ioctl_get_version(int convert, void __user *uptr)
{
	struct cpld_version_record rec;
	u32 v = cpld_read(CPLD_REG(CPLD_CP_VERSION));
	int i;

	BUILD_BUG_ON(sizeof(rec) != 20);
	// Keeps stack contents from reaching user space and leaves 0 in the fields that the board's
	// class does not fill, such as board_code on an RP.
	memset(&rec, 0, sizeof(rec));
	for (i = 0; i < 4; i++)
		rec.version[i] = (v >> (8 * i)) & 0xFF;
	// Byte 0 stays raw. A register value of 0x12345678 gives the bytes 0x78, 0x56, 0x34, 0x12;
	// after conversion the last three are the decimal numbers 56, 34 and 12.
	if (convert)
		for (i = 1; i < 4; i++)
			rec.version[i] = bcd2bin(rec.version[i]);
	switch (brxp_bdtype) {
	case CPLD_CLASS_RP:
		rec.board_class = 1;
		rec.rp_board_code = lookup_code(cpld_rp_codes, cpld_rp_codes_count, brxp_subtype);
		break;
	case CPLD_CLASS_FP:
		rec.board_class = 2;
		rec.board_code = lookup_code(cpld_fp_codes, cpld_fp_codes_count, brxp_subtype);
		break;
	case CPLD_CLASS_CC:
		rec.board_class = 3;
		rec.board_code = lookup_code(cpld_cc_codes, cpld_cc_codes_count, brxp_subtype);
		break;
	case CPLD_CLASS_LC:
		rec.board_class = 5;
		rec.board_code = lookup_code(cpld_lc_codes, cpld_lc_codes_count, brxp_subtype);
		break;
	default:
		break;
	}
	rec.class_40 = brxp_bdtype == CPLD_CLASS_40;
	return copy_to_user(uptr, &rec, sizeof(rec)) ? -EFAULT : 0;
}

int cpld_validate_qpe_dev_subdev(const char *caller, u32 qpe_id, u32 subdev)
{
	u32 count = 1;

	// Device 0 is the one accepted; what varies between boards is the number of its subdevices,
	// worked out below.
	if (qpe_id) {
		pelvo_err("%s: Invalid qpe_id %u\n", caller, qpe_id);
		return -EINVAL;
	}
	// The order matters: an FP of subtype 7 or 8 is settled before brxp_fp_subtype is looked at,
	// and an FP subtype of 10 or 14 gives 4 before the class defaults apply. With the initial FP
	// subtype 9, an RP of subtype 48 gets 2, so subdevices 0 and 1 pass and 2 is refused.
	if (brxp_gbdtype == CPLD_CLASS_FP && brxp_subtype == 7)
		count = 2;
	else if (brxp_gbdtype == CPLD_CLASS_FP && brxp_subtype == 8)
		count = 4;
	else if (brxp_gbdtype == CPLD_CLASS_RP && brxp_subtype == 90)
		count = 4;
	else if (brxp_fp_subtype == 10 || brxp_fp_subtype == 14)
		count = 4;
	else if (brxp_gbdtype == CPLD_CLASS_FP)
		count = brxp_subtype == 11 ? 2 : 1;
	else if (brxp_gbdtype == CPLD_CLASS_RP)
		count = (brxp_subtype == 32 || brxp_subtype == 48) ? 2 : 1;
	if (subdev >= count) {
		pelvo_err("%s: Invalid qpe_subdev_id %u\n", caller, subdev);
		return -EINVAL;
	}
	return 0;
}
