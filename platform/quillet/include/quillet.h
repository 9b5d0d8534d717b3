/*
 * Stand-in for the platform's memory-tracking allocator.
 *
 * The appliance's user-space code allocates through this library and passes a
 * type tag with each request so the platform can account memory by type.  The
 * platform library is not on this machine; this stand-in keeps the same entry
 * points over the C allocator and counts live blocks and bytes per tag, so
 * tests can assert that nothing leaks (quillet_outstanding, quillet_report_leaks)
 * and can make the Nth allocation fail (quillet_fail_nth).
 */
#ifndef QUILLET_H
#define QUILLET_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "c_api.h"

C_API_BEGIN

/* Type tags used by this system's code. */
enum {
	QUILLET_TAG_BYTES = 1,   /* plain byte buffers */
	QUILLET_TAG_TEXT = 2,    /* strings */
	QUILLET_TAG_RECORD = 3,  /* parsed records */
	QUILLET_TAG_PROCBAND_BYTE = 4,      /* launcher strings ("BYTE") */
	QUILLET_TAG_PROCBAND_BYTE_VEC = 5,  /* launcher string vectors ("BYTE*") */
};

void *__quillet_malloc(size_t size, uint32_t tag) C_NOEXCEPT;
void *__quillet_calloc(size_t count, size_t size, uint32_t tag) C_NOEXCEPT;
char *__quillet_strdup(const char *s, uint32_t tag) C_NOEXCEPT;
void __quillet_free(void *p) C_NOEXCEPT;
/* Per-thread set-up, called once at the start of a program's main. */
void __quillet_init_tls_var_for_memory_tracking(void) C_NOEXCEPT;

/* ---- accounting, for tests ------------------------------------------- */

/* Live blocks (not yet freed) with this tag. */
size_t quillet_outstanding(uint32_t tag) C_NOEXCEPT;
/* Live bytes with this tag. */
size_t quillet_outstanding_bytes(uint32_t tag) C_NOEXCEPT;
/* Live blocks of every tag. */
size_t quillet_outstanding_total(void) C_NOEXCEPT;
/* Writes one line per tag with live blocks to OUT (if not NULL) and returns
 * the number of live blocks. */
size_t quillet_report_leaks(FILE *out) C_NOEXCEPT;
/* Makes the Nth allocation from now fail (1 = the next one); 0 turns it off. */
void quillet_fail_nth(unsigned n) C_NOEXCEPT;
/* Number of allocations made (successful or not) since the program started. */
size_t quillet_allocation_count(void) C_NOEXCEPT;

C_API_END

#endif /* QUILLET_H */
