/*
 * Simulated board CPLD register file: the 0xD00-byte window at 0xFED40000
 * with the registers the board driver uses, their kinds (read-only,
 * read-write, write-one-to-clear causes), and the card (GSI 11) and local
 * (GSI 5) interrupt lines.  Built on the board register windows.
 */
#ifndef SIM_CPLD_H
#define SIM_CPLD_H

#include <stdint.h>

#include "c_api.h"
#include "sim_board.h"

C_API_BEGIN

#define SIM_CPLD_PHYS 0xFED40000ULL
#define SIM_CPLD_SIZE 0xD00u
#define SIM_CPLD_GSI_CARD 11u
#define SIM_CPLD_GSI_LOCAL 5u
#define SIM_CPLD_BOARD_TYPE 0x80u
#define SIM_CPLD_VERSION 0x84u

/* The CPLD of a board whose cp_board_type reads board_type, with every
 * interrupt source masked; NULL when the window is taken. */
struct sim_board_window *sim_cpld_create(uint32_t board_type) C_NOEXCEPT;

C_API_END

#endif /* SIM_CPLD_H */
