/* A C function over the generated accessors, for the C++ test that calls it. */
#ifndef HEADER_C_CHECK_H
#define HEADER_C_CHECK_H

#include <stdint.h>

#include "reg_context.h"

C_API_BEGIN

/* Writes value through four accessors of each naming and space, then returns
 * the exclusive or of four getters' results. */
uint32_t regfields_c_round_trip(MacRegisterContext *context, uint32_t value) C_NOEXCEPT;

C_API_END

#endif /* HEADER_C_CHECK_H */
