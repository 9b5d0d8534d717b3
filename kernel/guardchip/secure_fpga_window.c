// SPDX-License-Identifier: GPL-2.0
/* guardchip: the board window construction, under the secure_fpga_ names. */
#define BOARDWIN_FN(name) secure_fpga_##name
#include "../boardwin/boardwin.c"
