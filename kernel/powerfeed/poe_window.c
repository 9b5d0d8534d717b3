// SPDX-License-Identifier: GPL-2.0
/* powerfeed: the board window construction, under the poe_ names. */
#define BOARDWIN_FN(name) poe_##name
#include "../boardwin/boardwin.c"
