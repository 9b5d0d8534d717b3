// SPDX-License-Identifier: GPL-2.0
/* cagectl: the board window construction, under the sfp_ names. */
#define BOARDWIN_FN(name) sfp_##name
#include "../boardwin/boardwin.c"
