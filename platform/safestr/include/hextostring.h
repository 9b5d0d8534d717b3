/*
 * Stand-in for the platform's hexadecimal formatter.
 *
 * hextostring writes the 2 * COUNT lower-case hexadecimal digits of the COUNT
 * bytes at DATA, then a NUL, into TEXT, which must hold 2 * COUNT + 1 bytes.
 * FLAGS is accepted for the platform's callers and changes nothing.  Returns
 * 0, or -1 (nothing written) for a missing argument.
 */
#ifndef HEXTOSTRING_H
#define HEXTOSTRING_H

#include <stddef.h>
#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

int hextostring(const uint8_t *data, char *text, size_t count, int flags) C_NOEXCEPT;

C_API_END

#endif /* HEXTOSTRING_H */
