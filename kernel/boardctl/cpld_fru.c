// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the blocks of the companion boards the RP manages as
 * field-replaceable units: the virtual FRU interrupt ioctls over the CC
 * (0x400) and FP (0x600) interrupt registers, and the FP family over the FP
 * reset, LED, ECSR, control, trigger-map and packet-processor registers.
 * None tests the board class.
 */
#include <linux/kernel.h>

#include "boardctl.h"
#include "cpld_bitmap.h"
#include "cpld_handlers.h"

/* ---- virtual FRU interrupts ---- */

/* Byte 1 holds bits 8-9 as a state: 1 gives 0, 2 gives 1, 0 and 3 none. */
static void cpld_fru_state(u8 *rec)
{
	static const u8 states[4] = { 0xFF, 0, 1, 0xFF };

	// Masking keeps the index inside the four entries whatever the byte holds.
	rec[1] = states[rec[1] & 3];
}

// The order of the entries is the byte order of the record that user space receives. { 8, 2 } has
// to stay second, because cpld_fru_state() rewrites byte 1; inserting or moving an entry shifts
// the bytes after it.
static const struct cpld_rec_field cpld_fru_int_fields[] = {
	CPLD_REC_FLAG(0), { 8, 2 }, CPLD_REC_FLAG(17), CPLD_REC_FLAG(1), CPLD_REC_LINK(10),
	CPLD_REC_FLAG(3), CPLD_REC_FLAG(5), CPLD_REC_FLAG(4), CPLD_REC_FLAG(6),
	CPLD_REC_FLAG(7), CPLD_REC_FLAG(14), CPLD_REC_FLAG(15), CPLD_REC_FLAG(16),
};

/* The register is the caller's: the CC or the FP interrupt status. */
static const struct cpld_rec_map cpld_fru_int_rec = {
	.fields = cpld_fru_int_fields,
	.n = ARRAY_SIZE(cpld_fru_int_fields),
	.finish = cpld_fru_state,
};

// Pairs of argument bit and register bit. Argument 0x5 names bits 0 and 2, which are register bits
// 0 and 3, so the clear writes 0x9.
static const struct cpld_ctl_bit cpld_fru_clear_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 3),
};

// The argument follows the order of the flags in the status record, not that of the register, so
// bits 3 and 4 cross over: argument 0x08 names register bit 5 and 0x10 names register bit 4.
static const struct cpld_ctl_bit cpld_fru_enable_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 3), CPLD_CTL_FLAG(3, 5),
	CPLD_CTL_FLAG(4, 4), CPLD_CTL_FLAG(5, 6), CPLD_CTL_FLAG(6, 7),
};

// Reads the register once and builds the whole record from that word, so its bytes belong to the
// same moment. The result is that of the copy to user space; reading acknowledges nothing by
// itself, as that is left to the clear command.
int cpld_virtual_fru_int_status(unsigned long arg, unsigned int reg)
{
	return cpld_rec_copy_word(&cpld_fru_int_rec, cpld_read_locked(reg), arg);
}

/* Acknowledges the causes the argument names (ones clear them); no read. */
int cpld_virtual_fru_int_clear(unsigned long arg, unsigned int reg)
{
	// Built on each call because the register is a parameter; the bit table is shared by the CC
	// and FP blocks.
	const struct cpld_ctl_map map = {
		.reg = reg,
		.bits = cpld_fru_clear_bits,
		.n = ARRAY_SIZE(cpld_fru_clear_bits),
	};

	// Starts from 0 and not from the register's contents: writing back causes that read as pending
	// would acknowledge them too, and an event the caller never named would be lost.
	cpld_write_locked(reg, cpld_ctl_apply(&map, 0, arg, true));
	return 0;
}

/* Unmasks the sources the argument names. */
int cpld_virtual_fru_int_enable(unsigned long arg, unsigned int reg)
{
	const struct cpld_ctl_map map = {
		.reg = reg,
		.bits = cpld_fru_enable_bits,
		.n = ARRAY_SIZE(cpld_fru_enable_bits),
	};

	// The false clears the named mask bits, since a set bit holds its source back. Sources the
	// argument does not name keep their state.
	cpld_ctl_update(&map, arg, false);
	return 0;
}

int cpld_virtual_cc_int_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPINTERRUPTSTATUS_CC\n");
	return cpld_virtual_fru_int_status(arg, CPLD_CC_CP_INT_STATUS);
}

int cpld_virtual_fp_int_status(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGCPINTERRUPTSTATUS_FP\n");
	return cpld_virtual_fru_int_status(arg, CPLD_FP_CP_INT_STATUS);
}

// Writes the same register that the status command reads; the enable command goes to the mask
// register instead.
int cpld_virtual_cc_int_clear(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPINTERRUPTCLEAR_CC\n");
	return cpld_virtual_fru_int_clear(arg, CPLD_CC_CP_INT_STATUS);
}

int cpld_virtual_fp_int_clear(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPINTERRUPTCLEAR_FP\n");
	return cpld_virtual_fru_int_clear(arg, CPLD_FP_CP_INT_STATUS);
}

int cpld_virtual_cc_int_enable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPINTERRUPTENABLE_CC\n");
	return cpld_virtual_fru_int_enable(arg, CPLD_CC_CP_INT_MASK);
}

int cpld_virtual_fp_int_enable(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTCPINTERRUPTENABLE_FP\n");
	return cpld_virtual_fru_int_enable(arg, CPLD_FP_CP_INT_MASK);
}

/* ---- the FP family ---- */

/* Names of the 3-bit ECSR command code (bits 12-14 of the ECSR register). */
const char *const cpld_qpe_ecsr_cmd_strs[8] = {
	"32-bit read cmd", "64-bit read cmd", "32-bit write cmd", "64-bit write cmd",
	"Address cmd", "Data being written on bus by CPLD", "Reserved",
	"Response occuring on bus from QPE",
};

// Register bits 2, 5 and 15 are left out and the bytes close up behind them: bit 3 is byte 2 and
// bit 17 is byte 14. Bits 16 and 17 can be read here, but the control table has no entry for them.
static const struct cpld_rec_field cpld_fp_reset_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(3), CPLD_REC_FLAG(4),
	CPLD_REC_FLAG(6), CPLD_REC_FLAG(7), CPLD_REC_FLAG(8), CPLD_REC_FLAG(9),
	CPLD_REC_FLAG(10), CPLD_REC_FLAG(11), CPLD_REC_FLAG(12), CPLD_REC_FLAG(13),
	CPLD_REC_FLAG(14), CPLD_REC_FLAG(16), CPLD_REC_FLAG(17),
};

static const struct cpld_rec_map cpld_fp_reset_rec = {
	.reg = CPLD_FP_RESET,
	.fields = cpld_fp_reset_fields,
	.n = ARRAY_SIZE(cpld_fp_reset_fields),
};

/* Argument bits 10 and 11 name no reset. */
static const struct cpld_ctl_bit cpld_fp_reset_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 3), CPLD_CTL_FLAG(3, 4),
	CPLD_CTL_FLAG(4, 6), CPLD_CTL_FLAG(5, 7), CPLD_CTL_FLAG(6, 8), CPLD_CTL_FLAG(7, 9),
	CPLD_CTL_FLAG(8, 10), CPLD_CTL_FLAG(9, 11), CPLD_CTL_FLAG(12, 12), CPLD_CTL_FLAG(13, 13),
	CPLD_CTL_FLAG(14, 14),
};

// Serves both enable and disable. Argument 0x1004 names bits 2 and 12, which are register bits 3
// and 12, so the register bits affected are 0x1008.
static const struct cpld_ctl_map cpld_fp_reset_ctl = {
	.reg = CPLD_FP_RESET,
	.bits = cpld_fp_reset_bits,
	.n = ARRAY_SIZE(cpld_fp_reset_bits),
};

// Bit 1 comes first here, while the on and off commands map argument bit 0 to register bit 0. The
// LED named by argument bit 0 therefore shows up in byte 1 of the record.
static const struct cpld_rec_field cpld_fp_led_fields[] = { CPLD_REC_FLAG(1), CPLD_REC_FLAG(0) };

static const struct cpld_rec_map cpld_fp_led_rec = {
	.reg = CPLD_FP_LED,
	.fields = cpld_fp_led_fields,
	.n = ARRAY_SIZE(cpld_fp_led_fields),
};

static const struct cpld_ctl_bit cpld_fp_two_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1),
};

static const struct cpld_ctl_map cpld_fp_led_ctl = {
	.reg = CPLD_FP_LED,
	.bits = cpld_fp_two_bits,
	.n = ARRAY_SIZE(cpld_fp_two_bits),
};

// Byte 0 is the low eight bits, bytes 1 to 4 are single flags and byte 5 is the command code. A
// register value of 0x2105 gives 5, 1, 0, 0, 0, 2, and code 2 is "32-bit write cmd" in
// cpld_qpe_ecsr_cmd_strs.
static const struct cpld_rec_field cpld_fp_ecsr_fields[] = {
	{ 0, 8 }, CPLD_REC_FLAG(8), CPLD_REC_FLAG(9), CPLD_REC_FLAG(10), CPLD_REC_FLAG(11),
	{ 12, 3 },
};

static const struct cpld_rec_map cpld_fp_ecsr_rec = {
	.reg = CPLD_FP_ECSR,
	.fields = cpld_fp_ecsr_fields,
	.n = ARRAY_SIZE(cpld_fp_ecsr_fields),
};

// The record skips bits 3 to 15 and bit 23, so register bit 16 is byte 3 and bit 24 is byte 10.
static const struct cpld_rec_field cpld_fp_control_fields[] = {
	CPLD_REC_FLAG(0), CPLD_REC_FLAG(1), CPLD_REC_FLAG(2), CPLD_REC_FLAG(16),
	CPLD_REC_FLAG(17), CPLD_REC_FLAG(18), CPLD_REC_FLAG(19), CPLD_REC_FLAG(20),
	CPLD_REC_FLAG(21), CPLD_REC_FLAG(22), CPLD_REC_FLAG(24), CPLD_REC_FLAG(25),
	CPLD_REC_FLAG(26), CPLD_REC_FLAG(27), CPLD_REC_FLAG(28),
};

static const struct cpld_rec_map cpld_fp_control_rec = {
	.reg = CPLD_FP_CONTROL,
	.fields = cpld_fp_control_fields,
	.n = ARRAY_SIZE(cpld_fp_control_fields),
};

// Bits 0 to 2 are the ones the enable and disable commands can change; the status record's flags
// from bit 16 up have no entry here.
static const struct cpld_ctl_bit cpld_fp_control_bits[] = {
	CPLD_CTL_FLAG(0, 0), CPLD_CTL_FLAG(1, 1), CPLD_CTL_FLAG(2, 2),
};

static const struct cpld_ctl_map cpld_fp_control_ctl = {
	.reg = CPLD_FP_CONTROL,
	.bits = cpld_fp_control_bits,
	.n = ARRAY_SIZE(cpld_fp_control_bits),
};

/* The trigger map's bits as read and as written. */
#define CPLD_FP_TRIGGER_READ_MASK 0xF00FFFFFU
// Leaves bits 1-4, 6-9, 11-14 and 16-19 writable: an argument of 0xFFFFF is stored as 0xF7BDE. The
// read mask is wider, passing bits 0-19 and 28-31, so a word read back can hold bits that no write
// through this command sets.
#define CPLD_FP_TRIGGER_WRITE_MASK 0xF7BDEU

/* The FP family's commands act on every board. */
static int cpld_fp_ctl(const char *fn, const char *trace, const struct cpld_ctl_map *map,
		       unsigned long arg, bool enable)
{
	return cpld_ctl_command(fn, trace, map, arg, enable, false);
}

static int cpld_fp_rec(const char *fn, const char *trace, const struct cpld_rec_map *map,
		       unsigned long arg)
{
	return cpld_rec_command(fn, trace, map, arg, false);
}

/* A 32-bit word copied out. */
static int cpld_fp_word(unsigned long arg, u32 word)
{
	return cpld_copy_record(arg, &word, sizeof(word));
}

int cpld_ioctl_fp_reset_status(unsigned long arg)
{
	return cpld_fp_rec(__func__, "CPLD_IOCGFPRESETSTATUS", &cpld_fp_reset_rec, arg);
}

// Sets the register bits the argument names. A zero argument bit does not release a reset; that
// takes the disable command, which clears the named bits through the same table.
int cpld_ioctl_fp_reset_enable(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPRESETENABLE", &cpld_fp_reset_ctl, arg, true);
}

int cpld_ioctl_fp_reset_disable(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPRESETDISABLE", &cpld_fp_reset_ctl, arg, false);
}

int cpld_ioctl_fp_led_status(unsigned long arg)
{
	return cpld_fp_rec(__func__, "CPLD_IOCGFPLEDSTATUS", &cpld_fp_led_rec, arg);
}

int cpld_ioctl_fp_led_on(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPLEDON", &cpld_fp_led_ctl, arg, true);
}

int cpld_ioctl_fp_led_off(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPLEDOFF", &cpld_fp_led_ctl, arg, false);
}

int cpld_ioctl_fp_ecsr_status(unsigned long arg)
{
	return cpld_fp_rec(__func__, NULL, &cpld_fp_ecsr_rec, arg);
}

int cpld_ioctl_fp_control_status(unsigned long arg)
{
	return cpld_fp_rec(__func__, "CPLD_IOCGFPCONTROLSTATUS", &cpld_fp_control_rec, arg);
}

int cpld_ioctl_fp_control_enable(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPCONTROLENABLE", &cpld_fp_control_ctl, arg, true);
}

int cpld_ioctl_fp_control_disable(unsigned long arg)
{
	return cpld_fp_ctl(__func__, "CPLD_IOCTFPCONTROLDISABLE", &cpld_fp_control_ctl, arg,
			   false);
}

int cpld_ioctl_fp_get_trigger_map(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGFPTRIGGERMAP\n");
	return cpld_fp_word(arg, cpld_read_locked(CPLD_FP_TRIGGER_MAP) & CPLD_FP_TRIGGER_READ_MASK);
}

int cpld_ioctl_fp_set_trigger_map(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTFPTRIGGERMAP\n");
	// Replaces the whole word without merging, so a writable bit missing from the argument is
	// cleared. A caller changing one group has to pass the other groups' present bits as well.
	cpld_write_locked(CPLD_FP_TRIGGER_MAP, (u32)arg & CPLD_FP_TRIGGER_WRITE_MASK);
	return 0;
}

int cpld_ioctl_fp_get_qpe_base(unsigned long arg)
{
	pelvo_trace("CPLD_IOCGFPQPEBASE\n");
	return cpld_fp_word(arg, cpld_read_locked(CPLD_FP_QPE_BASE));
}

int cpld_ioctl_fp_set_qpe_base(unsigned long arg)
{
	pelvo_trace("CPLD_IOCTFPQPEBASE\n");
	// Written as a whole and unmasked, unlike the trigger map; on a 64-bit kernel the cast drops
	// the upper half of the argument.
	cpld_write_locked(CPLD_FP_QPE_BASE, (u32)arg);
	return 0;
}
