/*
 * Forwards the board subtype query unchanged; symbol lookup picks whose definition answers.
 */
#include "kestle_caller.h"

#include "kestle.h"

extern "C" int kestle_caller_board_subtype(void) {
  return kestle_cpld_determine_rp_board_subtype();
}
