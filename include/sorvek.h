/* Per-thread handle block. */
#ifndef SORVEK_H
#define SORVEK_H

#include "c_api.h"

C_API_BEGIN

/* Marks the calling thread's 32-byte handle block as initialised on its first
 * call and returns the block's address; later calls in the same thread change
 * nothing.  Takes no lock, allocates nothing: safe in a signal handler. */
void *sorv_init(void) C_NOEXCEPT;

C_API_END

#endif /* SORVEK_H */
