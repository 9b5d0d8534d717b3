/*
 * Simulated board register windows.  A window sits at a physical address
 * where the kernel stand-in's ioremap finds it; each 32-bit register has its
 * own behaviour, and interrupt lines follow cause and mask registers.  The
 * CPLD register file and the SPI PROM are built on it.
 *
 * A driver access the model does not expect (an undefined offset, a width
 * other than 32 bits, a write to a read-only register) is reported through
 * the stand-in and fails the test.
 */
#ifndef SIM_BOARD_H
#define SIM_BOARD_H

#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

struct sim_board_window;

enum sim_reg_kind {
	SIM_REG_RO = 0,   /* a write is counted, ignored and reported */
	SIM_REG_RW = 1,
	SIM_REG_W1C = 2,  /* a written one clears the bit; the hardware sets bits */
	SIM_REG_MIXED = 3, /* per bit, as sim_board_reg_mixed says */
};

/* A window of size bytes at phys, with no registers yet; NULL when it
 * overlaps another window. */
struct sim_board_window *sim_board_window_create(uint64_t phys, uint32_t size) C_NOEXCEPT;
void sim_board_window_destroy(struct sim_board_window *w) C_NOEXCEPT;
/* Defines the 32-bit register at offset (4-byte aligned, inside the window). */
int sim_board_reg(struct sim_board_window *w, uint32_t offset, enum sim_reg_kind kind,
		  uint32_t reset_value) C_NOEXCEPT;
/* A register whose bits behave differently: a written one clears a bit of
 * w1c_mask, the bits of rw_mask take the written value, every other bit is
 * read-only (the hardware sets it). */
int sim_board_reg_mixed(struct sim_board_window *w, uint32_t offset, uint32_t reset_value,
			uint32_t w1c_mask, uint32_t rw_mask) C_NOEXCEPT;
/* The hardware side: reads and sets a register without the driver-side
 * semantics, raises cause bits (OR) in a register, and changes bits
 * (reg = (reg & ~clear) | set) in one step. */
uint32_t sim_board_peek(struct sim_board_window *w, uint32_t offset) C_NOEXCEPT;
void sim_board_poke(struct sim_board_window *w, uint32_t offset, uint32_t value) C_NOEXCEPT;
void sim_board_raise(struct sim_board_window *w, uint32_t offset, uint32_t bits) C_NOEXCEPT;
void sim_board_update(struct sim_board_window *w, uint32_t offset, uint32_t clear,
		      uint32_t set) C_NOEXCEPT;

/* One driver access of a register, as a hook sees it. */
struct sim_board_access {
	uint32_t offset;
	int write;         /* 0 for a read */
	uint32_t before;   /* the register before the access */
	uint32_t written;  /* the driver's word (writes only) */
};
/* Called after each driver access of a register, with *value the register
 * as the access left it (for a read: what the driver is about to get).  The
 * hook may change *value: that is the hardware acting on the access, and a
 * read returns the changed value.  It runs under the window's lock and must
 * not call the window's functions. */
typedef void (*sim_board_hook_fn)(void *ctx, const struct sim_board_access *access,
				  uint32_t *value);
/* One hook per register; fn NULL removes it. */
int sim_board_hook(struct sim_board_window *w, uint32_t offset, sim_board_hook_fn fn,
		   void *ctx) C_NOEXCEPT;
/* A model's own state, owned by the window: release(data) runs when the
 * window is destroyed. */
void sim_board_attach(struct sim_board_window *w, void *data,
		      void (*release)(void *data)) C_NOEXCEPT;
void *sim_board_attached(struct sim_board_window *w) C_NOEXCEPT;
/* An interrupt line on gsi, asserted while (status & ~mask & causes) != 0;
 * mask_offset UINT32_MAX means no mask register. */
int sim_board_line(struct sim_board_window *w, unsigned int gsi, uint32_t status_offset,
		   uint32_t mask_offset, uint32_t causes) C_NOEXCEPT;
/* Driver accesses of a register so far. */
unsigned long sim_board_reads(struct sim_board_window *w, uint32_t offset) C_NOEXCEPT;
unsigned long sim_board_writes(struct sim_board_window *w, uint32_t offset) C_NOEXCEPT;

C_API_END

#endif /* SIM_BOARD_H */
