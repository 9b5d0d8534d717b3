/*
 * Simulated board CPLD register file: the 0xD00-byte window at 0xFED40000
 * with the registers the board driver uses, their kinds (read-only,
 * read-write, write-one-to-clear causes), and the card (GSI 11) and local
 * (GSI 5) interrupt lines.  Built on the board register windows.
 */
#ifndef SIM_CPLD_H
#define SIM_CPLD_H

#include <stddef.h>
#include <stdint.h>

#include "c_api.h"
#include "sim_board.h"
#include "sim_spi_prom.h"

C_API_BEGIN

#define SIM_CPLD_PHYS 0xFED40000ULL
#define SIM_CPLD_SIZE 0xD00u
#define SIM_CPLD_GSI_CARD 11u
#define SIM_CPLD_GSI_LOCAL 5u
#define SIM_CPLD_BOARD_TYPE 0x80u
#define SIM_CPLD_VERSION 0x84u

#define SIM_CPLD_CARDINT_STATUS 0x34u
#define SIM_CPLD_CARDINT_MASK 0x38u
/* The causes of rp_cardint_status that raise the card line. */
#define SIM_CPLD_CARD_CAUSES 0x7u
#define SIM_CPLD_DHRA_STATUS 0x3Cu
#define SIM_CPLD_CHASMGMT_CONTROL 0x44u
/* rp_dhraint_status: causes (a written one clears them), the bits the
 * driver sets, and the bits of the other RP, which ignore the driver. */
#define SIM_CPLD_DHRA_CAUSES 0x4000003Du  /* bits 0, 2-5, 30 */
#define SIM_CPLD_DHRA_RW 0x13000F00u      /* link state 8-11, state 24-25, our lock 28 */
#define SIM_CPLD_DHRA_PEER 0x00130000u    /* peer state 16-17, peer lock 20 */
#define SIM_CPLD_DHRA_PEER_LOCK 0x00100000u
#define SIM_CPLD_DHRA_OUR_LOCK 0x10000000u

/* The CPLD of a board whose cp_board_type reads board_type, with every
 * interrupt source masked; NULL when the window is taken. */
struct sim_board_window *sim_cpld_create(uint32_t board_type) C_NOEXCEPT;

/* ---- the other RP, as this CPLD sees it in rp_dhraint_status ---- */
/* Its DHRA state (bits 16-17). */
void sim_cpld_peer_state(struct sim_board_window *w, unsigned int state) C_NOEXCEPT;
/* Its backplane lock (bit 20): held or not; a held lock is let go after
 * release_after_reads further driver reads of the register (0: never). */
void sim_cpld_peer_lock(struct sim_board_window *w, int held,
			unsigned long release_after_reads) C_NOEXCEPT;
/* How it answers this RP's lock request (bit 28 written from 0 to 1): with
 * its own request (bit 20) at once (after_reads 0, the write itself), or
 * seen from the read after the next after_reads reads; -1: never. */
void sim_cpld_peer_answer(struct sim_board_window *w, long after_reads) C_NOEXCEPT;

/* ---- what the driver wrote to rp_dhraint_status ---- */
struct sim_cpld_dhra_write {
	uint32_t written;
	uint32_t causes_cleared;  /* pending causes this write acknowledged */
	int peer_bits_changed;    /* the word differs from the peer's bits */
};
/* Copies up to max records (oldest first) into out; gives the number of
 * writes recorded since the last clear. */
size_t sim_cpld_dhra_writes(struct sim_board_window *w, struct sim_cpld_dhra_write *out,
			    size_t max) C_NOEXCEPT;
void sim_cpld_dhra_clear_record(struct sim_board_window *w) C_NOEXCEPT;

/* Writes to rp_chasmgmt_control that carried the chassis-control guard in
 * bits 16-31. */
unsigned long sim_cpld_guarded_writes(struct sim_board_window *w) C_NOEXCEPT;

/* The SPI controller at 0xC00-0xC10 and its PROM (sim_spi_prom.h). */
struct sim_spi_prom *sim_cpld_prom(struct sim_board_window *w) C_NOEXCEPT;

C_API_END

#endif /* SIM_CPLD_H */
