/*
 * libmerrowxcvr: the PHY programming interface library.
 *
 * The library owns no device.  Every function is told which PHY to work on by
 * a caller-owned ZQ_PortHandle and reaches that PHY only through the three
 * hooks below, which the program that loads the library must define under
 * exactly these names (the library leaves them unresolved).  For a handle
 * whose kind is above 4 every register access is skipped: a skipped read
 * yields 0, a skipped write does nothing, and waits are still made.
 *
 * The library keeps no state between calls, takes no lock and prints nothing.
 * Results are ZQ_ReturnCode values (zq_types.h): 0 for success.
 */
#ifndef MERROWXCVR_H
#define MERROWXCVR_H

#include <stdint.h>

#include "c_api.h"
#include "zq_types.h"

/* Marks the library's own definitions as exported (the library builds with
 * hidden visibility and an explicit export list). */
#if defined(__GNUC__)
#define ZQ_EXPORT __attribute__((visibility("default")))
#else
#define ZQ_EXPORT
#endif

C_API_BEGIN

/* ---- Hooks supplied by the host program --------------------------------- */

/* Reads register `reg` of MMD `mmd` of the PHY at MDIO address `phyAddress`.
 * Only the 16-bit value is used; a failure cannot be reported. */
uint16_t ZQ_API_MDIO_Read(uint32_t phyAddress, uint32_t mmd, uint32_t reg) C_NOEXCEPT;

/* Writes `value` to register `reg` of MMD `mmd`.  This library always passes
 * the 16-bit register value zero-extended.  The write must have taken effect
 * before the next hook call for the same PHY. */
void ZQ_API_MDIO_Write(uint32_t phyAddress, uint32_t mmd, uint32_t reg,
		       uint32_t value) C_NOEXCEPT;

/* Gives the PHY `duration` units of time (relative amounts; the host chooses
 * the unit).  `port` is the handle the wait is for; the host only reads it. */
void ZQ_API_Wait(uint32_t duration, const ZQ_PortHandle *port) C_NOEXCEPT;

/* ---- CRC-16 ------------------------------------------------------------- */

/* CRC-16/XMODEM (polynomial 0x1021, initial value 0, most significant bit
 * first, no final inversion), one entry per byte value. */
ZQ_EXPORT extern const uint16_t ZQ_CRC16Table[256];

/* CRC-16 of data[start] .. data[end - 1]; 0 when start >= end. */
ZQ_EXPORT uint16_t calculateCRC(const uint8_t *data, uint32_t start, uint32_t end) C_NOEXCEPT;

/* ---- PHY processor memory ----------------------------------------------- */

/* Copies `length` bytes of the PHY processor's memory, from `address` on, into
 * `buffer` (any alignment, any length).  Always returns 0.  For a kind above 4
 * the buffer is filled with zeros. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MemoryRead(const ZQ_PortHandle *port, uint8_t *buffer,
					  uint32_t length, uint32_t address) C_NOEXCEPT;

/* Writes `length` bytes to the PHY processor's memory from `address` on,
 * keeping every other byte of the words it touches.  Always returns 0.  For a
 * kind above 4 nothing is written. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MemoryWrite(const ZQ_PortHandle *port, const uint8_t *data,
					   uint32_t length, uint32_t address) C_NOEXCEPT;

C_API_END

#endif /* MERROWXCVR_H */
