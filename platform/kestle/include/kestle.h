/*
 * Stand-in for the platform's system-hardware library.
 *
 * On the appliance this library reads the board CPLD and reports which route
 * processor board the software runs on.  Only the board subtype query is
 * used by this system, and only its code 80 is told apart (boards whose boot
 * loader hands its hash-based envelope over in /tmp/ldwm_envelope).  This
 * stand-in reports 0, an ordinary board.  A test that needs another board
 * defines kestle_cpld_determine_rp_board_subtype in its own executable:
 * the executable's definition comes first in symbol lookup, so every library
 * of the process calls it instead.
 */
#ifndef KESTLE_H
#define KESTLE_H

#include "c_api.h"

C_API_BEGIN

/* The route processor board's subtype code; 0 here. */
int kestle_cpld_determine_rp_board_subtype(void) C_NOEXCEPT;

C_API_END

#endif /* KESTLE_H */
