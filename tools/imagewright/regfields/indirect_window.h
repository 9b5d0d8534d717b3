/* The four register accessors of the indirect register window (MAC registers
 * 0x4400 command and status, 0x4404 write data, 0x4408 read data) that the
 * register access core uses.  They belong to the generated accessor family of
 * module 0x4000 and carry role names instead of the family's rule names. */
#ifndef INDIRECT_WINDOW_H
#define INDIRECT_WINDOW_H

#include <stdint.h>

#include "reg_context.h"

C_API_BEGIN

/* Bit 12 of 0x4400: 1 while the window is busy. */
uint32_t indirectWindowBusyGet(MacRegisterContext *context) C_NOEXCEPT;
/* 0x4404, the data word of an indirect write. */
void indirectWindowWriteDataSet(MacRegisterContext *context, uint32_t value) C_NOEXCEPT;
/* 0x4408, the data word of an indirect read. */
uint32_t indirectWindowReadDataGet(MacRegisterContext *context) C_NOEXCEPT;
/* 0x4400: bits 7:0 word index, bit 8 write command, bit 9 read command. */
void indirectWindowCommandSet(MacRegisterContext *context, uint32_t value) C_NOEXCEPT;

C_API_END

#endif /* INDIRECT_WINDOW_H */
