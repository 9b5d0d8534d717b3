// A library function that asks the system-hardware library for the board
// subtype, the way the code-signing library does.
#pragma once

extern "C" int kestle_caller_board_subtype(void);
