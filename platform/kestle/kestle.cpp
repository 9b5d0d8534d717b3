// The system-hardware library's board subtype query: an ordinary board.
#include "kestle.h"

extern "C" int kestle_cpld_determine_rp_board_subtype(void) noexcept { return 0; }
