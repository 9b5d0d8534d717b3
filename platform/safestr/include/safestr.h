/*
 * Stand-in for the platform's bounded-string library.
 *
 * Two copies that never write past the destination's size and always leave
 * a terminated text there:
 *  - strncpy_s follows the bounds-checked interface of the C library
 *    (C11 Annex K): it copies the whole text or nothing.  When the text
 *    (at most COUNT characters of SRC) does not fit in DESTSZ bytes with its
 *    terminator, or an argument is missing, the destination becomes the empty
 *    text (when it can be written at all) and the result is non-zero;
 *  - __strncpy_to_buf copies as much of the text as fits and cuts the rest.
 */
#ifndef SAFESTR_H
#define SAFESTR_H

#include <stddef.h>

#include "c_api.h"

C_API_BEGIN

/* Copies at most COUNT characters of SRC, stopping at its terminator, into
 * DEST (DESTSZ bytes) and terminates it.  0; EINVAL for a missing argument or
 * a DESTSZ of 0; ERANGE when the text does not fit (DEST is then ""). */
int strncpy_s(char *dest, size_t destsz, const char *src, size_t count) C_NOEXCEPT;

/* Copies at most LENGTH characters of SRC, stopping at its terminator and at
 * SIZE - 1 characters, into BUF (SIZE bytes) and terminates it.  Returns the
 * number of characters copied, or -1 (nothing written) for a missing
 * argument or a SIZE of 0. */
int __strncpy_to_buf(size_t size, char *buf, const char *src, size_t length) C_NOEXCEPT;

C_API_END

#endif /* SAFESTR_H */
