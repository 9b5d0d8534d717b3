/*
 * Simulated memory windows: a window of plain memory at a physical address
 * where the kernel stand-in's ioremap finds it (a chip's register ranges
 * behind a bus bridge, such as the trust-anchor chip's window).  Every
 * driver access is recorded with its offset and width; an access that does
 * not lie inside one of the window's allowed ranges is reported through the
 * stand-in and fails the test.
 */
#ifndef SIM_MEMWIN_H
#define SIM_MEMWIN_H

#include <stddef.h>
#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

struct sim_mem_window;

/* A window of size bytes (all zero) at phys, with no allowed range yet;
 * NULL when it overlaps another window. */
struct sim_mem_window *sim_mem_window_create(uint64_t phys, uint32_t size) C_NOEXCEPT;
void sim_mem_window_destroy(struct sim_mem_window *w) C_NOEXCEPT;
/* Allows driver accesses of [offset, offset + size); -EINVAL outside the
 * window. */
int sim_mem_window_allow(struct sim_mem_window *w, uint32_t offset, uint32_t size) C_NOEXCEPT;

/* The hardware side: the window's bytes, not recorded; -EINVAL outside. */
int sim_mem_window_fill(struct sim_mem_window *w, uint32_t offset, const void *data,
			uint32_t n) C_NOEXCEPT;
int sim_mem_window_peek(struct sim_mem_window *w, uint32_t offset, void *out,
			uint32_t n) C_NOEXCEPT;

/* One driver access. */
struct sim_mem_access {
	uint32_t offset;
	int width;   /* bytes */
	int write;   /* 0 for a read */
};
/* Copies up to max records (oldest first) into out; gives the number of
 * accesses since the last clear (the first 65,536 are kept). */
size_t sim_mem_window_accesses(struct sim_mem_window *w, struct sim_mem_access *out,
			       size_t max) C_NOEXCEPT;
void sim_mem_window_clear_record(struct sim_mem_window *w) C_NOEXCEPT;

C_API_END

#endif /* SIM_MEMWIN_H */
